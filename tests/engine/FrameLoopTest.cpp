/*
 * Drives a World one frame at a time on a manual clock and pins down the order of behaviour
 * callbacks, physics steps, posted tasks and destruction. Recorder behaviours write a line per
 * callback into the fixture's journal, which the tests clear just before the part they check and
 * then compare with the expected lines. Key state comes from a manual input source that the tests
 * change between frames.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Clocks.h"
#include "platform/World.h"

namespace tether {
namespace {

// Writes every call it gets into a shared journal.
class Recorder : public Behaviour {
  public:
    Recorder(std::vector<std::string>* journalTo, std::string nameIn)
        : journal(journalTo), name(std::move(nameIn)) {}
    std::vector<std::string>* journal = nullptr;
    std::string name;
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void OnDisable() override { Note("OnDisable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void FixedUpdate() override {
        // The suffix shows whether this very step saw the key go down, so the journal tells steps
        // with the edge from steps without it.
        Note(std::string("FixedUpdate") +
             (GetWorld().GetInput().GetKeyDown(KeyCode::Space) ? "+space" : ""));
    }
    void OnApplicationPause(bool paused) override { Note(paused ? "Pause" : "Resume"); }
    void OnDestroy() override { Note("OnDestroy"); }

  private:
    // Lines have the form "a.Update"; the test of pass order splits them at the dot. Without a
    // journal the recorder stays silent.
    void Note(const std::string& what) {
        if (journal) journal->push_back(name + "." + what);
    }
};

struct WorldFixture : ::testing::Test {
    // The journal outlives the world, whose teardown still reports OnDisable and OnDestroy.
    std::vector<std::string> journal;
    // The world goes on using the input source and the clock after it is built. Members are
    // destroyed in reverse order, so world has to stay below them.
    ManualInputSource input;
    ManualClock clock;
    Log log;
    World world{clock, log};

    WorldFixture() { world.SetInputSource(&input); }
    // Outside a scene load, Awake and OnEnable have already run when this returns, so the journal
    // holds their two lines unless the test clears it.
    Recorder& AddRecorder(const std::string& name) {
        return world.CreateGameObject(name).AddComponent<Recorder>(&journal, name);
    }
    void Frame(double seconds) { world.Frame(seconds); }
};

TEST_F(WorldFixture, EachFrameMovesTheClockItWasBuiltWith) {
    double start = clock.Monotonic();
    std::int64_t ranInFrame = -1;
    // The clock gains 0.02, 0.04 and 0.06 over three frames, and 0.06 is the first to pass 0.05.
    // If tasks ran before the clock moved, the fourth frame would run it, which is why the loop
    // goes that far.
    world.GetMainLoop().PostAfter(0.05, [&] { ranInFrame = world.GetTime().frameCount; });
    for (int i = 0; i < 4; ++i) Frame(0.02);
    EXPECT_NEAR(clock.Monotonic() - start, 0.08, 1e-12);
    // The clock moves before the frame's due tasks run, so the task is due in the third frame.
    EXPECT_EQ(ranInFrame, 3);
}

TEST_F(WorldFixture, LifecycleRunsInOrder) {
    Recorder& a = AddRecorder("a");
    EXPECT_EQ(journal, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
    journal.clear();
    Frame(0.02);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"a.Start", "a.FixedUpdate", "a.Update", "a.LateUpdate"}));
    journal.clear();
    // The whole frame passes while the behaviour is disabled, so no update lines appear between
    // the two. Enabling it again repeats OnEnable but not Awake.
    a.SetEnabled(false);
    Frame(0.02);
    a.SetEnabled(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"a.OnDisable", "a.OnEnable"}));
}

TEST_F(WorldFixture, SceneLoadDefersAwakeUntilTheWholeSceneExists) {
    world.BeginSceneLoad();
    AddRecorder("a");
    AddRecorder("b").GetGameObject().SetActive(false);
    EXPECT_TRUE(journal.empty());
    // Only now do the callbacks run, and only for a. The inactive b gets its Awake later, on its
    // first activation.
    world.EndSceneLoad();
    EXPECT_EQ(journal, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
    journal.clear();
    world.Find("a");  // b is inactive: found only through AllObjects
    world.AllObjects()[1]->SetActive(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"b.Awake", "b.OnEnable"}));
}

TEST_F(WorldFixture, FixedStepsPerFrameFollowTheAccumulator) {
    AddRecorder("a");
    struct Case {
        double frame;
        std::vector<int> steps;
    };
    // 0.02 s steps: five 60 fps frames owe five steps after the first, 30 fps frames 1 or 2, 0.04 s
    // exactly 2.
    for (const Case& c : {Case{1.0 / 60.0, {0, 1, 1, 1, 1, 1}},
                          Case{1.0 / 30.0, {1, 2, 2, 1, 2, 2}}, Case{0.04, {2, 2, 2}}}) {
        // A clock and a world of its own for each case, so that no leftover time passes from one
        // frame rate to the next.
        ManualClock localClock;
        World local(localClock, log);
        local.CreateGameObject("x");
        std::vector<int> seen;
        // Unused time is carried forward: at 1/30 s the totals 0.033, 0.067, 0.1 and 0.133 hold 1,
        // 3, 5 and 6 whole steps, so the frames run 1, 2, 2 and 1.
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            local.Frame(c.frame);
            seen.push_back(local.Stats().physicsStepsLastFrame);
        }
        EXPECT_EQ(seen, c.steps) << "frame " << c.frame;
    }
}

TEST_F(WorldFixture, KeyDownIsSeenByEveryPhysicsStepOfItsFrameOnly) {
    AddRecorder("a");
    Frame(0.02);  // Start
    journal.clear();
    input.state.keysHeld = {KeyCode::Space};
    Frame(0.04);  // two steps, both see the edge
    EXPECT_EQ(journal, (std::vector<std::string>{"a.FixedUpdate+space", "a.FixedUpdate+space",
                                                 "a.Update", "a.LateUpdate"}));
    journal.clear();
    Frame(0.04);  // still held: no edge
    EXPECT_EQ(journal.front(), "a.FixedUpdate");

    input.state.keysHeld.clear();
    // The world needs one frame with the key up. Without it the next press would look like the
    // same hold and give no edge.
    Frame(0.02);
    journal.clear();
    input.state.keysHeld = {KeyCode::Space};
    Frame(0.005);  // a frame with no physics step: the edge reaches none
    EXPECT_EQ(journal, (std::vector<std::string>{"a.Update", "a.LateUpdate"}));
    EXPECT_TRUE(world.GetInput().GetKeyDown(KeyCode::Space));
}

TEST_F(WorldFixture, TimeScaleZeroStopsPhysicsAndScaledTime) {
    AddRecorder("a");
    // The frame below is five step lengths long, yet scaled time stands still and no step falls
    // due; only the unscaled delta moves.
    world.GetTime().timeScale = 0.0f;
    Frame(0.1);
    EXPECT_EQ(world.Stats().physicsSteps, 0);
    EXPECT_EQ(world.GetTime().deltaTime, 0.0f);
    EXPECT_GT(world.GetTime().unscaledDeltaTime, 0.0f);
}

TEST_F(WorldFixture, DestroyTakesEffectAtEndOfFrame) {
    Recorder& a = AddRecorder("a");
    AddRecorder("b");
    Frame(0.02);
    journal.clear();

    struct Destroyer : public Behaviour {
        GameObject* victim = nullptr;
        bool sawVictimAfterDestroy = false;
        void Update() override {
            if (!victim) return;
            GetWorld().Destroy(*victim);
            // The three are a, b and the destroyer, so the victim is still counted right after
            // Destroy.
            sawVictimAfterDestroy = GetWorld().FindGameObjectsWithTag("Untagged").size() == 3;
            victim = nullptr;
        }
    };
    auto& destroyer = world.CreateGameObject("destroyer").AddComponent<Destroyer>();
    destroyer.victim = &a.GetGameObject();
    Frame(0.02);                                   // destroyer starts and destroys in Update
    EXPECT_TRUE(destroyer.sawVictimAfterDestroy);  // still there for the rest of the frame
    EXPECT_EQ(world.Find("a"), nullptr);
    EXPECT_EQ(world.AllObjects().size(), 2u);
    // a's frame ran in full before it went; b carried on.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "a.LateUpdate"), journal.end());
    EXPECT_EQ(journal.back(), "a.OnDestroy");
}

// Each pass goes in object creation order, then component order, however behaviours came and
// went: added later to an older object, destroyed on their own or with their object, made
// during a pass (they join the next frame).
TEST_F(WorldFixture, PassesGoInCreationOrderAsBehavioursComeAndGo) {
    GameObject& bare = world.CreateGameObject("bare");  // gets its behaviour last
    Recorder& a = AddRecorder("a");
    Recorder& b = AddRecorder("b");
    AddRecorder("c");
    struct Maker : public Behaviour {
        std::vector<std::string>* journal = nullptr;
        bool make = false;
        void Update() override {
            // Clears the flag while testing it, so one request makes one object.
            if (!std::exchange(make, false)) return;
            GetWorld().CreateGameObject("made").AddComponent<Recorder>(journal, "made");
        }
    };
    auto& maker = world.CreateGameObject("maker").AddComponent<Maker>();
    maker.journal = &journal;
    // Runs one frame and returns the names in the order of their Update calls.
    auto updates = [&] {
        journal.clear();
        Frame(0.02);
        std::vector<std::string> order;
        for (const std::string& line : journal) {
            auto dot = line.find('.');
            // Comparing everything from the dot on keeps LateUpdate and FixedUpdate out.
            if (line.substr(dot) == ".Update") order.push_back(line.substr(0, dot));
        }
        return order;
    };
    using Order = std::vector<std::string>;
    // The steps share one world and build on each other, so their order matters. A destroyed
    // behaviour still updates in the frame of its step and is missing from the next: b is listed
    // in the step that destroys it and gone in the one after.
    struct Step {
        const char* change;
        std::function<void()> apply;
        Order expected;
    } steps[] = {
        {"as made", [] {}, {"a", "b", "c"}},
        {"a second one on a",
         [&] { a.GetGameObject().AddComponent<Recorder>(&journal, "a2"); },
         {"a", "a2", "b", "c"}},
        {"one on the oldest object",
         [&] { bare.AddComponent<Recorder>(&journal, "bare"); },
         {"bare", "a", "a2", "b", "c"}},
        {"b's destroyed on its own", [&] { world.Destroy(b); }, {"bare", "a", "a2", "b", "c"}},
        {"made during a pass", [&] { maker.make = true; }, {"bare", "a", "a2", "c"}},
        {"the made one next frame", [] {}, {"bare", "a", "a2", "c", "made"}},
        {"a's object destroyed",
         [&] { world.Destroy(a.GetGameObject()); },
         {"bare", "a", "a2", "c", "made"}},
        {"after it went", [] {}, {"bare", "c", "made"}},
    };
    for (const Step& step : steps) {
        step.apply();
        EXPECT_EQ(updates(), step.expected) << step.change;
    }
}

TEST_F(WorldFixture, PauseAndResumeReachActiveBehaviours) {
    AddRecorder("a");
    Recorder& b = AddRecorder("b");
    // Being inactive, b must get neither call, so only a's lines are expected.
    b.GetGameObject().SetActive(false);
    journal.clear();
    world.SetApplicationPaused(true);
    world.SetApplicationPaused(false);
    EXPECT_EQ(journal, (std::vector<std::string>{"a.Pause", "a.Resume"}));
    EXPECT_FALSE(world.GetApplication().isPaused);
}

TEST_F(WorldFixture, MainLoopTasksRunBeforeTheFrameSteps) {
    AddRecorder("a");
    Frame(0.02);
    journal.clear();
    // Two frames of 0.25 add up to the delay, so the first is too early and the second just
    // reaches it. The task must then come ahead of a's own callbacks.
    world.GetMainLoop().PostAfter(0.5, [&] { journal.push_back("task"); });
    Frame(0.25);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "task"), 0);
    journal.clear();
    Frame(0.25);
    EXPECT_EQ(journal.front(), "task");
}

}  // namespace
}  // namespace tether
