#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/Clocks.h"
#include "platform/World.h"

namespace tether {
namespace {

struct SceneFixture : ::testing::Test {
    ManualClock clock;
    Log log;
    World world{clock, log};
};

TEST_F(SceneFixture, WorldPoseGoesThroughParents) {
    GameObject& parent = world.CreateGameObject("parent");
    GameObject& child = world.CreateGameObject("child", &parent.GetTransform());
    parent.GetTransform().SetPosition({10, 0, 0});
    parent.GetTransform().SetRotation(Quaternion::AngleAxis(90, {0, 0, 1}));
    child.GetTransform().SetLocalPosition({1, 0, 0});
    Vector3 p = child.GetTransform().Position();
    EXPECT_NEAR(p.x, 10, 1e-5);
    EXPECT_NEAR(p.y, 1, 1e-5);
    child.GetTransform().SetPosition({0, 0, 0});
    EXPECT_NEAR(child.GetTransform().Position().x, 0, 1e-5);
    // Reparenting keeps the world pose.
    child.GetTransform().SetParent(nullptr);
    EXPECT_NEAR(child.GetTransform().LocalPosition().x, 0, 1e-5);
}

TEST_F(SceneFixture, LocalEulerAnglesReadBackAsWritten) {
    Transform& t = world.CreateGameObject("prop").GetTransform();
    t.SetLocalEulerAngles({100, 200, 30});
    EXPECT_EQ(t.LocalEulerAngles(), (Vector3{100, 200, 30}));
    t.SetRotation(Quaternion::Identity());
    EXPECT_EQ(t.LocalEulerAngles(), (Vector3{0, 0, 0}));
}

TEST_F(SceneFixture, FindByTagIsInSceneOrderAndSkipsInactive) {
    GameObject& a = world.CreateGameObject("a");
    GameObject& b = world.CreateGameObject("b");
    GameObject& aChild = world.CreateGameObject("a1", &a.GetTransform());
    GameObject& hidden = world.CreateGameObject("hidden");
    for (GameObject* o : {&a, &b, &aChild, &hidden}) o->SetTag("Tether Points");
    hidden.SetActive(false);
    auto found = world.FindGameObjectsWithTag("Tether Points");
    EXPECT_EQ(found, (std::vector<GameObject*>{&a, &aChild, &b}));
    EXPECT_EQ(world.Find("a/a1"), &aChild);
    EXPECT_EQ(world.Find("hidden"), nullptr);
    EXPECT_TRUE(world.FindGameObjectsWithTag("nothing").empty());
}

// The index by tag and the active flag are kept on change, not looked up: every kind of change
// must show in the next query.
TEST_F(SceneFixture, TagIndexAndActiveFlagFollowRetagsReparentingAndDestroys) {
    GameObject& a = world.CreateGameObject("a");
    GameObject& b = world.CreateGameObject("b");
    GameObject& c = world.CreateGameObject("c");
    for (GameObject* o : {&a, &b, &c}) o->SetTag("Goal");
    // Moving c under a puts it before b in scene order; b off deactivates its new child a.
    c.GetTransform().SetParent(&a.GetTransform());
    EXPECT_EQ(world.FindGameObjectsWithTag("Goal"), (std::vector<GameObject*>{&a, &c, &b}));
    b.SetActive(false);
    a.GetTransform().SetParent(&b.GetTransform());
    EXPECT_FALSE(a.ActiveInHierarchy());
    EXPECT_FALSE(c.ActiveInHierarchy());
    EXPECT_TRUE(world.FindGameObjectsWithTag("Goal").empty());
    b.SetActive(true);
    EXPECT_TRUE(c.ActiveInHierarchy());
    c.SetTag("Untagged");
    EXPECT_EQ(world.FindGameObjectsWithTag("Goal"), (std::vector<GameObject*>{&b, &a}));
    world.Destroy(a);
    world.Frame(0.02);
    EXPECT_EQ(world.FindGameObjectsWithTag("Goal"), (std::vector<GameObject*>{&b}));
    EXPECT_EQ(world.Find("c"), nullptr);
}

// A search by tag keeps its answer between searches: asked again after each kind of change,
// and again with no change between, it is what a search of the whole scene in its order finds.
TEST_F(SceneFixture, FindByTagAndNameAskedAgainFollowEveryKindOfChange) {
    std::vector<GameObject*> objects;
    for (int i = 0; i < 6; ++i) {
        objects.push_back(&world.CreateGameObject("o" + std::to_string(i)));
        if (i % 3 != 2) objects.back()->SetTag("Goal");
    }
    // Two of one name: the later made comes first in scene order, under an early root.
    world.CreateGameObject("twin");
    world.CreateGameObject("twin", &objects[5]->GetTransform());
    auto searched = [&] {
        std::vector<GameObject*> found;
        for (GameObject* object : world.AllObjects()) {
            if (object->CompareTag("Goal") && object->ActiveInHierarchy()) found.push_back(object);
        }
        return found;
    };
    struct Step {
        const char* change;
        std::function<void()> apply;
    } steps[] = {
        {"nothing", [] {}},
        {"a tagged object made inactive", [&] { objects[1]->SetActive(false); }},
        {"a tagged object moved under the first",
         [&] { objects[4]->GetTransform().SetParent(&objects[0]->GetTransform()); }},
        {"its new parent made inactive",
         [&] {
             objects[4]->GetTransform().SetParent(&objects[3]->GetTransform());
             objects[3]->SetActive(false);
         }},
        {"the parent active again", [&] { objects[3]->SetActive(true); }},
        {"an object retagged", [&] { objects[2]->SetTag("Goal"); }},
        {"an object untagged", [&] { objects[0]->SetTag("Untagged"); }},
        {"a tagged object made",
         [&] { world.CreateGameObject("made", &objects[2]->GetTransform()).SetTag("Goal"); }},
        {"a tagged object destroyed",
         [&] {
             world.Destroy(*objects[3]);
             world.Frame(0.02);
         }},
        {"the inactive one active again", [&] { objects[1]->SetActive(true); }},
        {"the earlier twin's parent made inactive", [&] { objects[5]->SetActive(false); }},
        {"a twin moved under the first object",
         [&] {
             objects[5]->SetActive(true);
             world.Find("twin")->GetTransform().SetParent(&objects[0]->GetTransform());
         }},
    };
    // A search by name right after a change walks the scene itself; asked again, it reads the
    // order counted since. Either finds the first active one of that name in scene order.
    auto byName = [&] {
        std::vector<GameObject*> found;
        for (const char* name : {"o0", "o1", "o2", "o3", "o4", "o5", "made", "twin", "none"})
            found.push_back(world.Find(name));
        return found;
    };
    auto searchedByName = [&] {
        std::vector<GameObject*> found;
        for (const char* name : {"o0", "o1", "o2", "o3", "o4", "o5", "made", "twin", "none"}) {
            GameObject* first = nullptr;
            for (GameObject* object : world.AllObjects()) {
                if (object->Name() == name && object->ActiveInHierarchy()) {
                    first = object;
                    break;
                }
            }
            found.push_back(first);
        }
        return found;
    };
    for (const Step& step : steps) {
        step.apply();
        std::vector<GameObject*> named = byName();
        EXPECT_EQ(world.FindGameObjectsWithTag("Goal"), searched()) << step.change;
        EXPECT_EQ(world.FindGameObjectsWithTag("Goal"), searched()) << step.change << ", again";
        EXPECT_EQ(named, searchedByName()) << step.change;
        EXPECT_EQ(byName(), searchedByName()) << step.change << ", again";
    }
}

// A parent's enabling step already sees its children as active.
TEST_F(SceneFixture, EnablingStepsSeeTheWholeSubtreeAsItNowIs) {
    struct Probe : Behaviour {
        GameObject* child = nullptr;
        bool childActiveAtEnable = false;
        void OnEnable() override { childActiveAtEnable = child && child->ActiveInHierarchy(); }
    };
    GameObject& parent = world.CreateGameObject("parent");
    GameObject& child = world.CreateGameObject("child", &parent.GetTransform());
    parent.SetActive(false);
    auto& probe = parent.AddComponent<Probe>();
    probe.child = &child;
    parent.SetActive(true);
    EXPECT_TRUE(probe.childActiveAtEnable);
}

TEST_F(SceneFixture, VersionChangesWithAncestors) {
    GameObject& parent = world.CreateGameObject("parent");
    GameObject& child = world.CreateGameObject("child", &parent.GetTransform());
    auto before = child.GetTransform().Version();
    parent.GetTransform().SetPosition({1, 0, 0});
    EXPECT_NE(child.GetTransform().Version(), before);
}

// Physics and packed position caches hear of moves instead of re-reading every transform.
TEST_F(SceneFixture, ObserversHearOfOwnAndAncestorMovesAndOfTheEnd) {
    struct Recorder : ITransformObserver {
        std::vector<std::string> heard;
        void OnTransformChanged(Transform& t) override {
            heard.push_back(t.GetGameObject().Name());
        }
        void OnTransformDestroyed(Transform& t) override {
            heard.push_back("gone " + t.GetGameObject().Name());
        }
    } recorder;
    GameObject& parent = world.CreateGameObject("parent");
    GameObject& child = world.CreateGameObject("child", &parent.GetTransform());
    GameObject& other = world.CreateGameObject("other");
    child.GetTransform().AddObserver(recorder);
    other.GetTransform().AddObserver(recorder);

    child.GetTransform().SetLocalPosition({1, 0, 0});
    parent.GetTransform().SetPositionAndRotation({2, 0, 0}, Quaternion::Euler(0, 0, 90));
    parent.GetTransform().SetLocalScale({2, 2, 2});
    EXPECT_EQ(recorder.heard, (std::vector<std::string>{"child", "child", "child"}));
    Vector3 p = child.GetTransform().Position();
    EXPECT_NEAR(p.x, 2.0f, 1e-5f);
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);

    other.GetTransform().RemoveObserver(recorder);
    other.GetTransform().SetPosition({5, 0, 0});
    world.Destroy(parent);
    world.Frame(0.02);
    EXPECT_EQ(recorder.heard.back(), "gone child");
    EXPECT_EQ(std::count(recorder.heard.begin(), recorder.heard.end(), "other"), 0);
}

// An object keeps its components in the order they joined, past the few it holds inside itself,
// as some leave from the middle and the end; each reads as gone once it has left.
TEST_F(SceneFixture, ComponentsKeepTheirOrderAsTheyComeAndGo) {
    struct Tagged : Component {
        explicit Tagged(std::vector<int>& gone, int number) : gone(gone), number(number) {}
        ~Tagged() override { gone.push_back(number); }
        std::vector<int>& gone;
        int number;
    };
    std::vector<int> gone;
    GameObject& object = world.CreateGameObject("object");
    std::vector<Ref<Tagged>> refs;
    for (int i = 0; i < 6; ++i) refs.emplace_back(&object.AddComponent<Tagged>(gone, i));
    auto numbers = [&] {
        std::vector<int> order;
        for (const auto& component : object.Components())
            order.push_back(static_cast<Tagged*>(component.get())->number);
        return order;
    };
    EXPECT_EQ(numbers(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    world.Destroy(*refs[1]);
    world.Destroy(*refs[5]);
    world.Destroy(*refs[3]);
    world.Frame(0.02);
    EXPECT_EQ(numbers(), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(gone, (std::vector<int>{1, 5, 3}));
    EXPECT_EQ(object.GetComponent<Tagged>(), refs[0].Get());
    EXPECT_FALSE(refs[1]);
    object.AddComponent<Tagged>(gone, 6);
    EXPECT_EQ(numbers(), (std::vector<int>{0, 2, 4, 6}));
    gone.clear();
    world.Destroy(object);
    world.Frame(0.02);
    // The last made goes first.
    EXPECT_EQ(gone, (std::vector<int>{6, 4, 2, 0}));
    EXPECT_FALSE(refs[0]);
}

// A transform with several observers tells each of them, in the order they came, whichever of
// them left in between.
TEST_F(SceneFixture, EveryObserverOfATransformHearsInTheOrderTheyCame) {
    std::vector<std::string> heard;
    struct Recorder : ITransformObserver {
        Recorder(std::vector<std::string>& heard, std::string name)
            : heard(&heard), name(std::move(name)) {}
        std::vector<std::string>* heard;
        std::string name;
        void OnTransformChanged(Transform&) override { heard->push_back(name); }
        void OnTransformDestroyed(Transform&) override { heard->push_back("gone " + name); }
    };
    Recorder a(heard, "a"), b(heard, "b"), c(heard, "c");
    GameObject& object = world.CreateGameObject("object");
    Transform& transform = object.GetTransform();
    auto moved = [&] {
        heard.clear();
        transform.SetLocalPosition(transform.LocalPosition() + Vector3{1, 0, 0});
        return heard;
    };
    using Heard = std::vector<std::string>;
    for (Recorder* recorder : {&a, &b, &c}) transform.AddObserver(*recorder);
    EXPECT_EQ(moved(), (Heard{"a", "b", "c"}));
    transform.RemoveObserver(a);
    EXPECT_EQ(moved(), (Heard{"b", "c"}));
    transform.AddObserver(a);
    EXPECT_EQ(moved(), (Heard{"b", "c", "a"}));
    transform.RemoveObserver(c);
    EXPECT_EQ(moved(), (Heard{"b", "a"}));
    transform.RemoveObserver(b);
    transform.RemoveObserver(b);  // no longer there: nothing changes
    EXPECT_EQ(moved(), (Heard{"a"}));
    transform.AddObserver(c);
    heard.clear();
    world.Destroy(object);
    world.Frame(0.02);
    EXPECT_EQ(heard, (Heard{"gone a", "gone c"}));
}

// A reference is a value: equal when it names the same target, gone or not; it reads as null
// after its target, and after its whole world, has gone.
TEST(RefTest, IsAValueThatOutlivesItsTargetAndItsWorld) {
    ManualClock clock;
    Log log;
    Ref<GameObject> first;
    Ref<GameObject> second;
    Ref<Transform> transform;
    {
        World world(clock, log);
        GameObject& a = world.CreateGameObject("a");
        GameObject& b = world.CreateGameObject("b");
        first = &a;
        second = &b;
        transform = &a.GetTransform();
        EXPECT_EQ(first, Ref<GameObject>(&a));
        EXPECT_FALSE(first == second);
        world.Destroy(a);
        world.Destroy(b);
        world.Frame(0.02);
        EXPECT_EQ(first.Get(), nullptr);
        EXPECT_EQ(second.Get(), nullptr);
        EXPECT_FALSE(first == second);  // two gone targets stay two
        // A slot used again by a new object is not the old one's.
        GameObject& c = world.CreateGameObject("c");
        EXPECT_EQ(first.Get(), nullptr);
        second = &c;
    }
    // The world has gone: nothing is read from it. A new world in its place is not it.
    World later(clock, log);
    GameObject& d = later.CreateGameObject("d");
    EXPECT_EQ(second.Get(), nullptr);
    EXPECT_EQ(transform.Get(), nullptr);
    EXPECT_FALSE(second == Ref<GameObject>(&d));
    EXPECT_TRUE(second == nullptr);
}

}  // namespace
}  // namespace tether
