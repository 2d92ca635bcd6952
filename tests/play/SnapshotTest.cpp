/*
 * Checks how played frames become a picture. The first two tests feed a SnapshotRecorder by hand,
 * one Record after each world frame, and examine its samples, hooks, releases and games, then the
 * drawn image. The others go through RunCommand with a real scene and read the written PNG back
 * from disk. Pixel checks compare packed colour numbers, and they treat the level and the bottom
 * 140 rows, where the state strip lies, as separate areas.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "RunCommand.h"
#include "engine/Clocks.h"
#include "engine/render/Png.h"
#include "engine/render/Snapshot.h"
#include "platform/Physics.h"

namespace tether {
namespace {

// Packs a colour as 0xRRGGBBAA, the layout PixelAt results are compared in. Each channel is
// rounded, not cut: 0.35 * 255 = 89.25 gives 89, and 0.25 * 255 = 63.75 gives 64. Channels must
// lie in 0 to 1, as nothing here clamps them and a larger one would spill into its neighbour.
std::uint32_t Rgba(Color c) {
    auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(v * 255.0f)); };
    return byte(c.r) << 24 | byte(c.g) << 16 | byte(c.b) << 8 | byte(c.a);
}

// Colours found in rows [top, bottom) of the picture.
std::set<std::uint32_t> ColoursIn(const ImageCanvas& image, int top, int bottom) {
    std::set<std::uint32_t> colours;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < image.Width(); ++x) colours.insert(image.PixelAt(x, y));
    }
    return colours;
}

// Stands in for a controller that reports its own state, so a test can put any word in front of
// the recorder.
class StateWord : public Behaviour {
  public:
    std::string word;
    std::string TraceState() const override { return word; }
};

TEST(SnapshotRecorderTest, AHingeOnTheBodyMarksAHookAndItsEndARelease) {
    ManualClock clock;
    Log log;
    World world(clock, log);
    // With no gravity the bodies stay where they are put, so positions can be compared exactly.
    world.Settings().gravity = {0, 0, 0};
    world.ApplySettings();
    GameObject& anchor = world.CreateGameObject("Anchor");
    anchor.GetTransform().SetPosition({2, 5, 0});
    Rigidbody& anchorBody = anchor.AddComponent<Rigidbody>();
    anchorBody.SetIsKinematic(true);
    GameObject& body = world.CreateGameObject("Player");
    body.SetTag("Player");
    body.GetTransform().SetPosition({-1, 2, 0});
    body.AddComponent<Rigidbody>().SetUseGravity(false);
    SnapshotRecorder recorder;
    // Records after the frame has run, so sample n shows the world at the end of frame n + 1.
    auto frame = [&] {
        world.Frame(1.0 / 60);
        recorder.Record(world);
    };

    frame();
    HingeJoint& joint = body.AddComponent<HingeJoint>();
    joint.connectedBody = &anchorBody;
    frame();
    frame();
    // The joint is gone by the end of the next frame, so the sample taken there, index 3, is
    // already free.
    world.Destroy(joint);
    frame();
    // A controller that names its own states is believed over the joints.
    StateWord& word = body.AddComponent<StateWord>();
    word.word = "pressed";
    frame();

    std::vector<std::string> states;
    for (const auto& sample : recorder.Samples()) states.push_back(sample.state);
    EXPECT_EQ(states, (std::vector<std::string>{"free", "hooked", "hooked", "free", "pressed"}));
    ASSERT_EQ(recorder.Hooks().size(), 1u);
    // The hook is marked where the anchor is, not at the player's (-1, 2, 0).
    EXPECT_EQ(recorder.Hooks()[0].position, (Vector3{2, 5, 0}));
    // The joint was added after frame 1, so frame 2 is the first to show it. The third frame is
    // still hooked and must not add another hook.
    EXPECT_NEAR(recorder.Hooks()[0].time, 2.0 / 60, 1e-9);
    ASSERT_EQ(recorder.Releases().size(), 1u);
    // A release is marked at the player's position in the first free sample after the hook.
    EXPECT_EQ(recorder.Releases()[0].position, recorder.Samples()[3].position);
}

TEST(SnapshotRecorderTest, EachRestartIsAGameDrawnInItsOwnColour) {
    ManualClock clock;
    Log log;
    World world(clock, log);
    world.Settings().gravity = {0, 0, 0};
    world.ApplySettings();
    GameObject& floor = world.CreateGameObject("Floor");
    floor.GetTransform().SetPosition({0, -1, 0});
    floor.AddComponent<Renderer>().size = {12, 0.5f, 1};
    GameObject& body = world.CreateGameObject("Player");
    body.SetTag("Player");
    SnapshotRecorder recorder;
    // Two games along different rows: a walk to the right, a jump back to the start, and a
    // walk along a higher row.
    for (int game = 0; game < 2; ++game) {
        // 41 steps of 0.25 take x from -5 to 5. The next game then begins 10 units back and 2 up,
        // and that single jump is what the recorder has to tell from the small steps of a walk.
        for (int step = 0; step <= 40; ++step) {
            body.GetTransform().SetPosition(
                {-5.0f + 0.25f * static_cast<float>(step), 2.0f * static_cast<float>(game), 0});
            world.Frame(1.0 / 60);
            recorder.Record(world);
        }
    }

    ASSERT_EQ(recorder.Games().size(), 2u);
    EXPECT_EQ(recorder.Games()[1].startPosition, (Vector3{-5, 2, 0}));
    EXPECT_EQ(recorder.Samples().front().game, 0);
    EXPECT_EQ(recorder.Samples().back().game, 1);
    // Neighbouring games must be distinguishable up to the pair 7 and 8, and a path must not be
    // mistaken for the colour of the free state.
    for (int game = 0; game < 8; ++game) {
        EXPECT_NE(Rgba(GameColor(game)), Rgba(GameColor(game + 1))) << game;
        EXPECT_NE(Rgba(GameColor(game)), Rgba(StateColor("free"))) << game;
    }
    ImageCanvas image = recorder.Draw(world);
    // Cropped to the level: a wide, low level gives a low picture.
    EXPECT_EQ(image.Width(), SnapshotRecorder::DEFAULT_WIDTH);
    EXPECT_LT(image.Height(), 600);
    // Leaves out the bottom 140 rows, so a colour found here was drawn in the level itself.
    std::set<std::uint32_t> level = ColoursIn(image, 0, image.Height() - 140);
    EXPECT_TRUE(level.count(Rgba(GameColor(0))));
    EXPECT_TRUE(level.count(Rgba(GameColor(1))));
    // The counter-check: only two games were played, so the colour of a third must not appear.
    EXPECT_FALSE(level.count(Rgba(GameColor(2))));
}

// Gives each test its own directory, named by process id and test name, so tests running side by
// side do not share files. Without TETHER_SOURCE_DIR the scene is looked up from the working
// directory, which then has to be the source root.
struct SnapshotRunFixture : ::testing::Test {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("tether-snapshot-" + std::to_string(getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string scene =
        std::string(std::getenv("TETHER_SOURCE_DIR") ? std::getenv("TETHER_SOURCE_DIR") : ".") +
        "/tests/play/scenes/drop.json";
    SnapshotRunFixture() { std::filesystem::create_directories(dir); }
    ~SnapshotRunFixture() override { std::filesystem::remove_all(dir); }
    int Run(const std::string& snapshot) const {
        // An empty input script: without one the autopilot plays and presses the button.
        std::string input = (dir / "idle.txt").string();
        // The unnamed stream is closed at the end of this statement, so the script is complete on
        // disk before RunCommand reads it.
        std::ofstream(input) << "# nothing pressed\n";
        return RunCommand({"--scene", scene, "--seconds", "2", "--snapshot", snapshot, "--data",
                           (dir / "data").string(), "--log", (dir / "log.txt").string(), "--input",
                           input});
    }
};

TEST_F(SnapshotRunFixture, RunWritesAPictureOfTheLevelAndAStateStrip) {
    std::string path = (dir / "snapshot.png").string();
    ASSERT_EQ(Run(path), 0);
    std::string error;
    auto image = ReadPng(path, error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->Width(), 1280);
    std::set<std::uint32_t> level = ColoursIn(*image, 0, image->Height() - 140);
    // More than eight colours rules out a blank or nearly blank picture before particular ones are
    // looked for.
    EXPECT_GT(level.size(), 8u);
    EXPECT_TRUE(level.count(Rgba({0.35f, 0.3f, 0.25f, 1})));  // the floor
    EXPECT_TRUE(level.count(Rgba({0.2f, 0.7f, 0.3f, 1})));    // the goal
    // Nothing pressed the button: the state band under the level is free all along.
    std::uint32_t free = Rgba(StateColor("free"));
    int band = -1;
    // Searches column 640, the middle of the picture, from the bottom row up and stops at the
    // first row in the free colour. If there is none, band stays -1 and the assertion below ends
    // the test before that value is used as a row.
    for (int y = image->Height() - 1; y >= image->Height() - 140 && band < 0; --y) {
        if (image->PixelAt(640, y) == free) band = y;
    }
    ASSERT_GE(band, 0);
    for (int x = 120; x < 1250; x += 10) EXPECT_EQ(image->PixelAt(x, band), free) << x;
}

TEST_F(SnapshotRunFixture, EqualRunsGiveEqualFiles) {
    std::string first = (dir / "first.png").string(), second = (dir / "second.png").string();
    ASSERT_EQ(Run(first), 0);
    // Clears what the first run kept in its data directory, so it cannot influence the second.
    std::filesystem::remove_all(dir / "data");
    ASSERT_EQ(Run(second), 0);
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Two empty strings would also be equal, so the first file must be shown to have content.
    EXPECT_FALSE(bytes(first).empty());
    EXPECT_TRUE(bytes(first) == bytes(second));
}

TEST_F(SnapshotRunFixture, AnUnwritableSnapshotFailsTheRunBeforeItStarts) {
    EXPECT_EQ(Run((dir / "no-such-dir" / "snapshot.png").string()), 2);
    // The fixture creates only the outer directory. If data is absent, the run stopped before it
    // set up its own storage.
    EXPECT_FALSE(std::filesystem::exists(dir / "data"));
}

}  // namespace
}  // namespace tether
