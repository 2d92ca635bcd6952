/*
 * Loads scene descriptions written as JSON into a World and checks what comes of them: the
 * objects, components and references made, or the wording of the refusal and a world left as it
 * was. A fixture gives each test its own world, component registry, loader and scratch directory;
 * tests pass text straight to the loader, or write files there and load them by path, through an
 * include or by scene name. Component types must be registered, and needed services added, before
 * the load that uses them. Some tests load the same files again after a change to the disk, the
 * settings or the services.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/Clocks.h"
#include "engine/SceneLoader.h"
#include "platform/Audio.h"
#include "platform/World.h"

namespace tether {
namespace {

// A component with one field for each kind of value the tests read: number, flag, vector,
// reference to a part of another object, and list of objects. A field the scene leaves out is not
// an error, so each has a usable default.
struct Mover : Behaviour {
    float speed = 1.5f;
    bool loop = false;
    Vector3 target;
    // Scene text names an object, by plain name or by path such as "Root/Arm", and the field's
    // type decides what is taken from it: here its transform, below its AudioSource.
    Transform* follow = nullptr;
    AudioSource* sound = nullptr;
    std::vector<GameObject*> stops;
};

// Members are built in the order they are declared, so the clock and log must stand before the
// world, and the registry before the loader. The loader keeps looking at this registry: a type
// that a test registers later is known to the next load.
struct LoaderFixture : ::testing::Test {
    ManualClock clock;
    Log log;
    World world{clock, log};
    ComponentRegistry registry;
    SceneLoader loader{registry};
    // The process id and the test's name keep tests that run at the same time in separate
    // processes from writing over each other's files.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("tether-loader-" + std::to_string(getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());

    LoaderFixture() {
        RegisterEngineComponents(registry);
        // These strings are what scene text must use, and near misses are suggested from them:
        // "sped" is answered with "speed".
        registry.Register<Mover>("Mover")
            .Field("speed", &Mover::speed)
            .Field("loop", &Mover::loop)
            .Field("target", &Mover::target)
            .Field("follow", &Mover::follow)
            .Field("sound", &Mover::sound)
            .Field("stops", &Mover::stops);
        // An ofstream does not make missing directories, so without this Write would fail
        // silently.
        std::filesystem::create_directories(dir);
    }
    ~LoaderFixture() override { std::filesystem::remove_all(dir); }
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the next load. Writing a name again replaces the whole file.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
    }
    // The name "scenes/test.json" is a label for messages and need not exist on disk; includes are
    // looked up in the scratch directory.
    SceneLoadResult Load(const std::string& text) {
        return loader.LoadText(world, text, "scenes/test.json", dir);
    }
};

TEST_F(LoaderFixture, BuildsObjectsComponentsAndReferences) {
    Write(
        "part.json",
        R"({"objects": [{"name": "Sfx", "components": [{"type": "AudioSource", "clip": "hook"}]}]})");
    // Body refers to Root/Arm, which comes after it in the list, and to Sfx, which comes from the
    // included file, so references can be settled only when all objects are known. Arm is inactive
    // and must be found all the same, though World::Find passes over inactive objects.
    auto result = Load(R"({
      "settings": {"tags": ["Tether Points"], "layers": {"8": "Player"}, "fixedTimestep": 0.01},
      "include": ["part.json"],
      "objects": [
        {"name": "Body", "tag": "Tether Points", "layer": "Player", "position": [1, 2, 3],
         "components": [{"type": "Mover", "speed": 4, "loop": true, "target": [0, 1, 0], "follow": "Root/Arm",
                         "sound": "Sfx", "stops": ["Root", "Body"]}]},
        {"name": "Root", "children": [{"name": "Arm", "active": false}]}
      ]})");
    ASSERT_TRUE(result.Ok()) << result.error;
    EXPECT_EQ(world.GetTime().fixedDeltaTime, 0.01f);
    GameObject* body = world.Find("Body");
    ASSERT_NE(body, nullptr);
    // The object gives the layer as "Player"; the settings map that name to 8.
    EXPECT_EQ(body->Layer(), 8);
    EXPECT_EQ(body->GetTransform().Position(), (Vector3{1, 2, 3}));
    auto* mover = body->GetComponent<Mover>();
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->speed, 4.0f);
    EXPECT_TRUE(mover->loop);
    ASSERT_NE(mover->follow, nullptr);
    EXPECT_EQ(mover->follow->GetGameObject().Path(), "Root/Arm");
    ASSERT_NE(mover->sound, nullptr);
    EXPECT_EQ(mover->sound->clip, "hook");
    ASSERT_EQ(mover->stops.size(), 2u);
    EXPECT_EQ(mover->stops[1], body);
    // Body, Root and Sfx; Arm is a child and does not count.
    EXPECT_EQ(result.roots.size(), 3u);  // the included object is a root of its own
}

TEST_F(LoaderFixture, ErrorsNameTheFileTheObjectAndTheField) {
    struct Case {
        const char* text;
        // Part of the expected message. It is searched for within the whole, so a case may leave
        // out the file name or the place when another case already covers it.
        const char* error;
    };
    const Case cases[] = {
        {R"({"objects": [{"name": "A"}, {"name": "Player", "components": [{"type": "Mover", "speed": "fast"}]}]})",
         R"(scenes/test.json: objects[1] "Player": Mover.speed: expected a number, got "fast")"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Wobble"}]}]})",
         R"(scenes/test.json: objects[0] "A": components[0]: unknown component type "Wobble")"},
        // A near name is suggested, letter case and all.
        {R"({"objects": [{"name": "A", "components": [{"type": "RigidBody"}]}]})",
         R"(components[0]: unknown component type "RigidBody" (did you mean "Rigidbody"?))"},
        {R"({"objects": [{"name": "A", "postion": [0, 0, 0]}]})",
         R"(objects[0] "A": unknown key "postion" (did you mean "position"?))"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Mover", "sped": 1}]}]})",
         R"(scenes/test.json: objects[0] "A": Mover has no field "sped" (did you mean "speed"?))"},
        {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Mover", "follow": "Nobody"}]}]}]})",
         R"(scenes/test.json: objects[0].children[0] "A/B": Mover.follow: no object named "Nobody")"},
        {R"({"objects": [{"name": "A", "tag": "Enemy"}]})",
         R"(scenes/test.json: objects[0] "A": tag "Enemy" is not defined; add it to settings.tags)"},
        {R"({"objects": [{"name": "A", "layer": "Water2"}]})",
         R"(objects[0] "A": layer "Water2" is not defined)"},
        {R"({"objects": [{"name": "A", "position": [1, 2]}]})",
         R"(objects[0] "A": position: expected [x, y, z])"},
        // Named values are checked against their sets, not dropped or drawn as something else.
        {R"({"objects": [{"name": "A", "components": [{"type": "Rigidbody", "constraints": ["FreezePositionZ", "FreezePositionQ"]}]}]})",
         R"(objects[0] "A": Rigidbody.constraints[1]: expected FreezePositionX, FreezePositionY, )"
         R"(FreezePositionZ, FreezeRotationX, FreezeRotationY, FreezeRotationZ, FreezePosition, )"
         R"(FreezeRotation or FreezeAll, got "FreezePositionQ")"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Camera", "depthTextureMode": ["DepthNormal"]}]}]})",
         R"(Camera.depthTextureMode[0]: expected Depth, DepthNormals or MotionVectors, got "DepthNormal")"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Renderer", "shape": "sphre"}]}]})",
         R"(objects[0] "A": Renderer.shape: expected box or sphere, got "sphre" (did you mean "sphere"?))"},
        // The parser's place and token, without its internal prefix.
        {R"({"objects": [{"name": "A",}]})",
         "scenes/test.json: not valid JSON: parse error at line 1, column 27: syntax error while "
         "parsing object key - unexpected '}'"},
        {R"({"include": ["missing.json"]})",
         "missing.json: cannot open the file (included from scenes/test.json)"},
        {R"([1, 2])", "scenes/test.json: expected a JSON object at the top"},
    };
    for (const Case& c : cases) {
        auto result = Load(c.text);
        EXPECT_NE(result.error.find(c.error), std::string::npos) << "got: " << result.error;
        // In the first case a sound object "A" stands ahead of the faulty one, so an empty world
        // also shows that no half of a scene is left behind. The cases share one world and rely on
        // this.
        EXPECT_TRUE(world.AllObjects().empty())
            << "a bad file must leave the world as it was: " << c.text;
    }
}

// Values no body could have are refused before the run, where a physics step would otherwise
// fling the body off at absurd speed or fill the world with infinities.
TEST_F(LoaderFixture, PhysicallyImpossibleValuesAreRefusedWithTheirPlace) {
    struct Case {
        const char* components;
        const char* error;  // empty: accepted
    };
    // Numbers are parsed as doubles and stored as floats, so the limit is checked in between:
    // 1e300 is a fine double but too large for a float, while 3.4e38 still fits below the largest
    // float, about 3.4028e38. For mass the lower limit depends on isKinematic: 0 is refused for an
    // ordinary body and accepted for a kinematic one, and a negative mass is refused for both.
    const Case cases[] = {
        {R"({"type": "Rigidbody", "mass": -1})",
         R"(objects[0] "A": Rigidbody.mass: expected a number above 0 for a body that is not )"
         R"(kinematic, got -1)"},
        {R"({"type": "Rigidbody", "mass": 0})", "Rigidbody.mass: expected a number above 0"},
        // Whichever order the two fields come in.
        {R"({"type": "Rigidbody", "mass": 0, "isKinematic": true})", ""},
        {R"({"type": "Rigidbody", "isKinematic": true, "mass": -2})",
         "Rigidbody.mass: expected a number of 0 or more, got -2"},
        {R"({"type": "Rigidbody", "mass": 1e300})",
         "Rigidbody.mass: expected a number within \u00b13.4e38 (a 32-bit float), got 1e+300"},
        {R"({"type": "Rigidbody", "mass": 3.4e38, "drag": 0, "angularDrag": 0})", ""},
        {R"({"type": "Rigidbody", "drag": -0.5})",
         "Rigidbody.drag: expected a number of 0 or more, got -0.5"},
        {R"({"type": "Rigidbody", "angularDrag": -1})",
         "Rigidbody.angularDrag: expected a number of 0"},
        {R"({"type": "SphereCollider", "radius": -3})",
         R"(objects[0] "A": SphereCollider.radius: expected a number above 0, got -3)"},
        {R"({"type": "BoxCollider", "size": [1, 0, 1]})",
         "BoxCollider.size: expected numbers above 0, got [1,0,1]"},
        {R"({"type": "Renderer", "size": [1, -2, 1]})", "Renderer.size: expected numbers above 0"},
        {R"({"type": "Camera", "orthographicSize": 0})",
         "Camera.orthographicSize: expected a number above 0"},
        {R"({"type": "Mover", "target": [0, -1e39, 0]})",
         "Mover.target: expected numbers within \u00b13.4e38 (a 32-bit float), got [0,-1e+39,0]"},
        {R"({"type": "LineRenderer", "color": [1, 1, 1, 1e200]})",
         "LineRenderer.color: expected numbers within"},
        {R"({"type": "Mover", "speed": -4})", ""},  // a behaviour's own settings are its own
    };
    for (const Case& c : cases) {
        // Each case is the sole component of the sole object, so every refusal must begin with the
        // same place, objects[0] "A".
        auto result = Load(std::string(R"({"objects": [{"name": "A", "components": [)") +
                           c.components + "]}]}");
        // Accepted cases are told apart first, because searching for an empty string succeeds in
        // any message and would hide a refusal.
        if (*c.error == '\0') {
            EXPECT_TRUE(result.Ok()) << c.components << ": " << result.error;
        } else {
            EXPECT_NE(result.error.find(std::string("scenes/test.json: objects[0] \"A\": ")),
                      std::string::npos)
                << result.error;
            EXPECT_NE(result.error.find(c.error), std::string::npos)
                << c.components << "\n got: " << result.error;
        }
        // An accepted case leaves its object in the shared world. It is destroyed, and a frame run
        // to carry that out, so that the next case starts with an empty world.
        for (GameObject* object : world.AllObjects()) world.Destroy(*object);
        world.Frame(0.02);
    }
}

// Faults of the text itself: each names its line and column, or the place of a key given twice
// as the other messages name places.
TEST_F(LoaderFixture, NumbersOutOfRangeAndKeysGivenTwiceAreFoundInTheText) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"{\"objects\": [{\"name\": \"A\",\n  \"position\": [0, 1e400, 0]}]}",
         "scenes/test.json: not valid JSON: parse error at line 2, column 19: number 1e400 is "
         "out of range"},
        {"{\"settings\": {\"gravity\": [0, -1E+999, 0]}}",
         "parse error at line 1, column 30: number -1E+999 is out of range"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Rigidbody", "mass": 1, "mass": 2}]}]})",
         R"(scenes/test.json: objects[0] "A": Rigidbody.mass: given twice (again at line 1, column 76))"},
        {"{\"objects\": [{\"name\": \"A\", \"children\": [{\"name\": \"B\",\n"
         "  \"position\": [0, 0, 0], \"position\": [1, 1, 1]}]}]}",
         R"(scenes/test.json: objects[0].children[0] "A/B": position: given twice (again at line 2, column 26))"},
        {R"({"settings": {"tags": [], "tags": ["Goal"]}})",
         "scenes/test.json: settings.tags: given twice (again at line 1, column 27)"},
        {R"({"objects": [], "objects": []})", "scenes/test.json: objects: given twice"},
        // An escaped quote in the key does not hide where the key starts.
        {R"({"objects": [{"name": "A", "components": [{"type": "Mover", "a\"b": 1, "a\"b": 2}]}]})",
         R"(objects[0] "A": Mover.a"b: given twice (again at line 1, column 72))"},
        {"{\"settings\": {\"fixedTimestep\": 1e-9}}",
         "settings.fixedTimestep: expected a positive number of seconds, at least 0.0001, got "
         "1e-09"},
        {"{\"settings\": {\"targetFrameRate\": 4294967356}}",
         "settings.targetFrameRate: expected a whole number from -2147483648 to 2147483647"},
    };
    for (const Case& c : cases) {
        auto result = Load(c.text);
        EXPECT_NE(result.error.find(c.error), std::string::npos) << "got: " << result.error;
        EXPECT_TRUE(world.AllObjects().empty()) << c.text;
    }
}

// Objects are read one by one as the text goes; the parts of a file may come in any order and
// the scene is the same, and a file with several faults names the one a reader of the whole
// file meets first (keys given twice, then unknown keys at the top, then settings, objects).
TEST_F(LoaderFixture, ThePartsOfAFileMayComeInAnyOrderAndTheFirstFaultIsNamed) {
    Write("part.json", R"({"objects": [{"name": "Included", "layer": "Water"}]})");
    // Two spellings of one scene. Both must give the same objects in the same order, though the
    // second names a tag and a layer before defining them.
    const char* const orders[] = {
        R"({"settings": {"tags": ["Goal"], "layers": {"9": "Deep"}}, "include": ["part.json"],
            "objects": [{"name": "A", "tag": "Goal", "layer": "Deep", "children": [{"name": "B"}]},
                        {"name": "C", "position": [1, 2, 3]}]})",
        // Settings after the objects that need them, and the include first.
        R"({"include": ["part.json"],
            "objects": [{"name": "A", "tag": "Goal", "layer": "Deep", "children": [{"name": "B"}]},
                        {"name": "C", "position": [1, 2, 3]}],
            "settings": {"layers": {"9": "Deep"}, "tags": ["Goal"]}})",
    };
    for (const char* text : orders) {
        // A new world for each text, so that nothing left by the first, neither objects nor tags
        // and layers, can stand in for what the second must read itself.
        ManualClock otherClock;
        World fresh(otherClock, log);
        auto result = loader.LoadText(fresh, text, "scenes/test.json", dir);
        ASSERT_TRUE(result.Ok()) << result.error;
        std::vector<std::string> paths;
        for (GameObject* object : fresh.AllObjects()) paths.push_back(object->Path());
        // Children follow their parent directly, and included objects come after the file's own,
        // even where the include is written first.
        EXPECT_EQ(paths, (std::vector<std::string>{"A", "A/B", "C", "Included"})) << text;
        EXPECT_EQ(fresh.Find("A")->Tag(), "Goal");
        EXPECT_EQ(fresh.Find("A")->Layer(), 9);
        // No text here defines "Water": the world knows it from the start as layer 4.
        EXPECT_EQ(fresh.Find("Included")->Layer(), 4);
        EXPECT_EQ(fresh.Find("C")->GetTransform().Position(), (Vector3{1, 2, 3}));
    }

    struct Case {
        const char* text;
        const char* error;
    };
    // In the first three cases the undefined tag "Enemy" comes earlier in the text than the fault
    // that is named. A tag cannot be judged until the settings are read, so faults in objects have
    // to wait for the end of the file. Among the objects themselves the order of the list decides:
    // the 7 at objects[1] is named before the bad tag at objects[2].
    const Case cases[] = {
        {R"({"objects": [{"name": "A", "tag": "Enemy"}], "extras": 1})",
         R"(scenes/test.json: unknown key "extras")"},
        {R"({"objects": [{"name": "A", "tag": "Enemy"}], "settings": {"tags": [], "tags": []}})",
         "scenes/test.json: settings.tags: given twice"},
        {R"({"objects": [{"name": "A", "tag": "Enemy"}], "settings": {"gravity": 1}})",
         "scenes/test.json: settings.gravity: expected [x, y, z], got 1"},
        {R"({"objects": [{"name": "A"}, 7, {"name": "B", "tag": "Enemy"}]})",
         "scenes/test.json: objects[1]: expected an object, got 7"},
        {R"({"objects": [{"name": "A"}], "include": [3]})",
         "scenes/test.json: include: expected a file name, got 3"},
        {R"({"objects": {"name": "A"}})", "scenes/test.json: objects: expected a list"},
        {R"("objects")", "scenes/test.json: expected a JSON object at the top"},
    };
    for (const Case& c : cases) {
        auto result = Load(c.text);
        EXPECT_NE(result.error.find(c.error), std::string::npos) << "got: " << result.error;
        EXPECT_TRUE(world.AllObjects().empty()) << c.text;
    }
}

// Three files deep, with the fault in the last: the message starts with the file that holds the
// fault, not the one that was asked for.
TEST_F(LoaderFixture, AnErrorInAnIncludedFileNamesTheIncludeChain) {
    Write("a.json", R"({"include": ["b.json"]})");
    Write("b.json", R"({"include": ["c.json"]})");
    Write("c.json", R"({"objects": [{"name": "A", "tag": "Enemy"}]})");
    auto result = loader.LoadFile(world, dir / "a.json");
    EXPECT_NE(result.error.find("c.json: objects[0] \"A\": tag \"Enemy\" is not defined"),
              std::string::npos)
        << result.error;
    // The chain runs outwards, nearest includer first: c.json was included from b.json, and that
    // from a.json.
    EXPECT_NE(result.error.find("(included from " + (dir / "b.json").string() + ", from " +
                                (dir / "a.json").string() + ")"),
              std::string::npos)
        << result.error;
}

// Stands for something the host lends to a world; it is found by its type alone, without a name or
// a base class.
struct Greeting {
    std::string text;
};

// Reads the service in Awake, which runs as part of the load, so the host must add it before
// loading. The text is kept so the test can see which service was reached.
struct Greeter : Behaviour {
    std::string heard;
    void Awake() override { heard = GetWorld().GetServices().Get<Greeting>().text; }
};

TEST_F(LoaderFixture, AComponentsNeededServiceIsCheckedBeforeAnythingIsMade) {
    // Needs states the dependency up front, which lets the loader refuse the scene by itself
    // instead of leaving Awake to find the service missing.
    registry.Register<Greeter>("Greeter").Needs<Greeting>();
    Write("greet.json", R"({"objects": [{"name": "Door"},
                                        {"name": "Host", "components": [{"type": "Greeter"}]}]})");
    auto refused = loader.LoadFile(world, dir / "greet.json");
    // Compared whole, unlike the other messages: it must name the file, the object, the component
    // and the very call the host has to make.
    EXPECT_EQ(refused.error, (dir / "greet.json").string() +
                                 ": objects[1] \"Host\": components[0]: Greeter needs the "
                                 "Greeting service, which this world was not given: the host "
                                 "adds it with GetServices().Add<Greeting>() before it loads "
                                 "the scene");
    // Door needs nothing and comes first, yet it is not made either.
    EXPECT_TRUE(world.AllObjects().empty());

    // The same parsed file, once the service is wired.
    Greeting greeting{"hello"};
    world.GetServices().Add(greeting);
    // Nothing on disk has changed since the refusal, so this passes only if services are checked
    // against the world at each load and the refusal is not remembered with the file.
    auto loaded = loader.LoadFile(world, dir / "greet.json");
    ASSERT_TRUE(loaded.Ok()) << loaded.error;
    EXPECT_EQ(world.Find("Host")->GetComponent<Greeter>()->heard, "hello");
}

TEST(ServicesTest, FindsByTypeAndRemovesOnlyTheOneWired) {
    Services services;
    Greeting first{"a"}, second{"b"};
    EXPECT_EQ(services.Find<Greeting>(), nullptr);
    services.Add(first);
    // The same address comes back, so Services refers to the host's object and makes no copy: the
    // host must keep it alive for as long as it is wired.
    EXPECT_EQ(&services.Get<Greeting>(), &first);
    services.Add(second);  // replaces
    // Remove goes by the object, not just its type. The first was already replaced, so a late
    // removal by its owner must not take out the second.
    services.Remove(first);
    EXPECT_EQ(services.Find<Greeting>(), &second);
    services.Remove(second);
    // Has and NameOf take a type_info, for callers that know the type only at run time. The name
    // comes without its namespaces, as it appears in the loader's message.
    EXPECT_FALSE(services.Has(typeid(Greeting)));
    EXPECT_EQ(Services::NameOf(typeid(Greeting)), "Greeting");
}

TEST_F(LoaderFixture, IncludeCyclesAreErrorsNotHangs) {
    Write("a.json", R"({"include": ["b.json"]})");
    Write("b.json", R"({"include": ["a.json"]})");
    auto result = loader.LoadFile(world, dir / "a.json");
    // a.json reaches itself by way of b.json, so the whole chain of open files must be checked and
    // not just the direct includer.
    EXPECT_NE(result.error.find("includes itself"), std::string::npos) << result.error;
}

TEST_F(LoaderFixture, LoadSceneByNameReplacesAllButPersistentObjects) {
    Write("Second.json", R"({"objects": [{"name": "Fresh"}]})");
    // From here on the world turns a scene name into a file of this directory: "Second" is read
    // from Second.json.
    world.SetSceneLoader(loader.ByName(dir));
    ASSERT_TRUE(Load(R"({"objects": [{"name": "Old"}, {"name": "Keeper"}]})").Ok());
    // Marked before the switch; Old is left unmarked to show the difference.
    world.DontDestroyOnLoad(*world.Find("Keeper"));
    world.LoadScene("Second");
    // LoadScene is a request, and its outcome is looked at after a frame has run.
    world.Frame(0.02);
    EXPECT_EQ(world.Find("Old"), nullptr);
    EXPECT_NE(world.Find("Keeper"), nullptr);
    EXPECT_NE(world.Find("Fresh"), nullptr);
    EXPECT_EQ(world.ActiveSceneName(), "Second");
    // A scene name may not hold a path, so this is refused for its form. The error does not come
    // back from the call; the world keeps it until asked.
    world.LoadScene("../etc/passwd");
    world.Frame(0.02);
    EXPECT_NE(world.LastSceneLoadError().find("plain name"), std::string::npos);
}

// A reload builds from the files parsed before, so it must notice every change that would make
// a new parse come out differently: a file on disk, an included one, the world's settings.
TEST_F(LoaderFixture, ReloadsReparseWhenAFileOrTheSettingsChanged) {
    Write("Level.json",
          R"({"include": ["part.json"], "objects": [{"name": "Floor", "tag": "Extra"}]})");
    Write("part.json", R"({"objects": [{"name": "Crate"}]})");
    // Level.json uses the tag "Extra" but no file defines it, so it is valid only while the
    // world's settings hold the tag. It must be added before the first load.
    world.Settings().tags.push_back("Extra");
    world.SetSceneLoader(loader.ByName(dir));
    // Loads the level anew and gives the error, empty when the load went well.
    auto reload = [&] {
        world.LoadScene("Level");
        world.Frame(0.02);
        return world.LastSceneLoadError();
    };
    ASSERT_EQ(reload(), "");
    // Nothing has changed since the first load, so this one takes the reuse path and must still
    // build the scene.
    ASSERT_EQ(reload(), "");
    EXPECT_NE(world.Find("Crate"), nullptr);

    // Only the included file changes. Checking Level.json alone would miss it and bring back the
    // old scene without Barrel.
    Write("part.json", R"({"objects": [{"name": "Barrel"}, {"name": "Crate"}]})");
    ASSERT_EQ(reload(), "");
    EXPECT_NE(world.Find("Barrel"), nullptr);

    // A tag must be a string. The good parse from before must not cover up a file that has since
    // become faulty.
    Write("part.json", R"({"objects": [{"name": "Barrel", "tag": 5}]})");
    EXPECT_NE(reload().find("part.json"), std::string::npos);

    // A failed reload must not stick: once the file is mended, the next one works again.
    Write("part.json", R"({"objects": []})");
    ASSERT_EQ(reload(), "");
    // This time no file changes, only the settings. "Extra" is still the last tag, since neither
    // file adds any, so pop_back removes just that one and Level.json becomes invalid.
    world.Settings().tags.pop_back();
    EXPECT_NE(reload().find("Extra"), std::string::npos) << "parsed against the old tags";
}

}  // namespace
}  // namespace tether
