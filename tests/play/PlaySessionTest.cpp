/*
 * Drives the play loop's timing and live input without a window or real time. In the session tests
 * the world runs on one hand-moved clock and the session reads another: a test moves the wall
 * clock, calls Advance, and checks how many fixed frames ran and where the engine clock ended. The
 * input tests feed key and button events to LiveInput and read them back, either from a direct
 * Sample or through world frames that use it as their input source.
 */
#include <gtest/gtest.h>

#include <vector>

#include "LiveInput.h"
#include "PlaySession.h"
#include "engine/Clocks.h"

namespace tether {
namespace {

class PauseRecorder : public Behaviour {
  public:
    std::vector<bool> pauses;
    int updates = 0;
    void Update() override { ++updates; }
    void OnApplicationPause(bool paused) override { pauses.push_back(paused); }
};

// Members are built in the order written, and that order matters: the world takes the engine clock
// and the log, and the session takes the world and the wall clock, so those must come first.
struct SessionFixture : ::testing::Test {
    ManualClock engineClock;
    ManualClock wallClock;
    Log log;
    World world{engineClock, log};
    PauseRecorder& recorder = world.CreateGameObject("Recorder").AddComponent<PauseRecorder>();
    PlaySession session{world, wallClock};
};

TEST_F(SessionFixture, FramesFollowTheWallClockInFixedSteps) {
    EXPECT_EQ(session.Advance(), 1);  // the first frame at once
    wallClock.Advance(0.5 / 60);
    EXPECT_EQ(session.Advance(), 0);
    EXPECT_NEAR(session.SecondsToNextFrame(), 0.5 / 60, 1e-9);
    wallClock.Advance(0.5 / 60);
    EXPECT_EQ(session.Advance(), 1);
    wallClock.Advance(2.5 / 60);
    // Two and a half steps are owed: two run and the half is kept. With the earlier frames that
    // makes 1 + 1 + 2 = 4, and the engine clock reads 4/60 although the wall clock has moved
    // 3.5/60, because the first frame was not waited for.
    EXPECT_EQ(session.Advance(), 2);
    EXPECT_EQ(world.GetTime().frameCount, 4);
    EXPECT_NEAR(world.GetTime().time, 4.0 / 60, 1e-9);
    EXPECT_NEAR(engineClock.Monotonic(), 4.0 / 60, 1e-9);
    EXPECT_FLOAT_EQ(world.GetTime().deltaTime, 1.0f / 60);

    // A stall runs a few frames and drops the rest instead of racing to catch up.
    wallClock.Advance(1.0);
    EXPECT_EQ(session.Advance(), PlaySession::MAX_FRAMES_PER_ADVANCE);
    // The wall clock has not moved since the last call, so a zero here shows that the rest of the
    // 60 owed frames was dropped, not put off.
    EXPECT_EQ(session.Advance(), 0);
    wallClock.Advance(1.0 / 60);
    EXPECT_EQ(session.Advance(), 1);
    // A caller's limit (play's --quit-after) holds even when more frames are owed.
    wallClock.Advance(3.0 / 60);
    EXPECT_EQ(session.Advance(1), 1);
}

TEST_F(SessionFixture, FrameRateComesFromTheApplicationThenTheSceneThenSixty) {
    EXPECT_EQ(session.TargetFrameRate(), 60);
    world.Settings().targetFrameRate = 50;
    EXPECT_EQ(session.TargetFrameRate(), 50);
    // The scene's 50 is still set, so a result of 30 shows that the application's rate wins.
    world.GetApplication().targetFrameRate = 30;
    EXPECT_EQ(session.TargetFrameRate(), 30);
    session.Advance();
    EXPECT_FLOAT_EQ(world.GetTime().deltaTime, 1.0f / 30);
    // At 30 frames per second a step is 2/60 s: the first 1/60 is half a step and runs nothing,
    // the second completes it.
    wallClock.Advance(1.0 / 60);
    EXPECT_EQ(session.Advance(), 0);
    wallClock.Advance(1.0 / 60);
    EXPECT_EQ(session.Advance(), 1);
}

TEST_F(SessionFixture, FocusLossPausesTheBehavioursAndStopsTime) {
    session.Advance();
    session.SetFocused(false);
    session.SetFocused(false);  // a repeated event is no second pause
    EXPECT_EQ(recorder.pauses, std::vector<bool>{true});
    EXPECT_TRUE(world.GetApplication().isPaused);
    EXPECT_FALSE(world.GetApplication().isFocused);
    wallClock.Advance(5.0);
    EXPECT_EQ(session.Advance(), 0);
    // The wait stays above zero while paused, so a loop that sleeps for it does not spin.
    EXPECT_GT(session.SecondsToNextFrame(), 0.0);

    session.SetFocused(true);
    EXPECT_EQ(recorder.pauses, (std::vector<bool>{true, false}));
    EXPECT_FALSE(world.GetApplication().isPaused);
    // The time away is not owed: play goes on from where it stopped.
    EXPECT_EQ(session.Advance(), 1);
    // One frame before the pause and one after it; the five seconds away added none.
    EXPECT_EQ(world.GetTime().frameCount, 2);
    EXPECT_EQ(recorder.updates, 2);
}

TEST(LiveInputTest, KeysMakeTheMovementAxes) {
    struct Case {
        std::vector<KeyCode> held;
        float horizontal, vertical;
    } cases[] = {
        {{}, 0, 0},
        {{KeyCode::D}, 1, 0},
        {{KeyCode::LeftArrow}, -1, 0},
        {{KeyCode::A, KeyCode::RightArrow}, 0, 0},
        {{KeyCode::W, KeyCode::UpArrow}, 0, 1},
        {{KeyCode::S, KeyCode::D}, 1, -1},
        {{KeyCode::DownArrow}, 0, -1},
    };
    ManualClock clock;
    Log log;
    World world(clock, log);
    for (const Case& c : cases) {
        // A new LiveInput for each case, so that no key stays held from the case before. Opposite
        // keys cancel to 0, and two keys for the same direction still give 1, not 2.
        LiveInput input;
        for (KeyCode key : c.held) input.KeyDown(key);
        InputSnapshot snapshot = input.Sample(0, world);
        EXPECT_EQ(snapshot.axes["Horizontal"], c.horizontal);
        EXPECT_EQ(snapshot.axes["Vertical"], c.vertical);
    }
}

TEST(LiveInputTest, APressBetweenFramesIsHeldForOneFrame) {
    ManualClock clock;
    Log log;
    World world(clock, log);
    LiveInput input;
    world.SetInputSource(&input);
    // Press and release both arrive before the first frame. The press must show in that frame and
    // the release in the next, or a quick tap would be lost.
    input.KeyDown(KeyCode::Space);
    input.KeyUp(KeyCode::Space);
    input.ButtonDown(0);
    input.ButtonUp(0);
    input.ButtonDown(7);  // no such button: ignored
    world.Frame(1.0 / 60);
    EXPECT_TRUE(world.GetInput().GetKeyDown(KeyCode::Space));
    EXPECT_TRUE(world.GetInput().GetMouseButtonDown(0));
    world.Frame(1.0 / 60);
    EXPECT_TRUE(world.GetInput().GetKeyUp(KeyCode::Space));
    EXPECT_TRUE(world.GetInput().GetMouseButtonUp(0));

    input.ButtonDown(0);
    input.KeyDown(KeyCode::D);
    world.Frame(1.0 / 60);
    EXPECT_TRUE(world.GetInput().GetMouseButton(0));
    input.ReleaseAll();  // the window lost focus with the button down
    world.Frame(1.0 / 60);
    EXPECT_FALSE(world.GetInput().GetMouseButton(0));
    // D was held as well, so ReleaseAll has to clear the keys and not just the mouse buttons.
    EXPECT_EQ(world.GetInput().GetAxis("Horizontal"), 0.0f);
}

}  // namespace
}  // namespace tether
