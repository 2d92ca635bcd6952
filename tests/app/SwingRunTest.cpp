/*
 * Plays the demo level with the autopilot through RunCommand and compares the traces and summaries
 * of repeated runs. Equal seeds must give byte-identical traces and different seeds different
 * ones, while the runs whose summaries are read must reach the goal.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "RunCommand.h"

namespace tether {
namespace {

// The demo level played by the autopilot, as `make run` plays it.
struct SwingRunFixture : ::testing::Test {
    // Named by process and test, so that tests running side by side do not share files.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("tether-swing-run-" + std::to_string(getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string scene =
        std::string(std::getenv("TETHER_SOURCE_DIR") ? std::getenv("TETHER_SOURCE_DIR") : ".") +
        "/scenes/demo.json";
    SwingRunFixture() { std::filesystem::create_directories(dir); }
    ~SwingRunFixture() override { std::filesystem::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // A missing file reads as empty, so equal traces alone do not prove that a run wrote one.
    static std::string Read(const std::string& path) {
        std::stringstream buffer;
        buffer << std::ifstream(path, std::ios::binary).rdbuf();
        return buffer.str();
    }
    // The name separates the trace and the summary of each run, while the data folder and the log
    // are shared by the runs of a test. A repeat therefore starts with whatever the earlier run
    // left there, and must still play the same way.
    int Run(const std::string& name, const std::string& seed = "1") const {
        return RunCommand({"--scene", scene, "--seconds", "25", "--trace", Path(name + ".csv"),
                           "--summary-json", Path(name + ".json"), "--data", Path("data"), "--log",
                           Path("log.txt"), "--seed", seed});
    }
};

TEST_F(SwingRunFixture, AutopilotCrossesTheLevelTheSameWayEveryTime) {
    ASSERT_EQ(Run("a"), 0);
    ASSERT_EQ(Run("b"), 0);
    EXPECT_EQ(Read(Path("a.csv")), Read(Path("b.csv")));

    auto summary = nlohmann::json::parse(Read(Path("a.json")));
    EXPECT_TRUE(summary["goalReached"].get<bool>());
    EXPECT_GT(summary["furthestXMetres"].get<double>(), 100.0);
    EXPECT_GE(summary["hooks"].get<int>(), 10);
    // Each hooked press plays the connect sound once; every release plays the release sound.
    EXPECT_EQ(summary["connectSoundPlays"], summary["hooks"]);
    // The counts are compared with each other and not with fixed numbers, so the level or the
    // autopilot can be tuned without touching these lines.
    EXPECT_EQ(summary["releaseSoundPlays"], summary["releases"]);
    std::string trace = Read(Path("a.csv"));
    // Both rope states must end some line of the trace. This also shows that the traces compared
    // above were not empty.
    EXPECT_NE(trace.find(",hooked\n"), std::string::npos);
    EXPECT_NE(trace.find(",free\n"), std::string::npos);
}

TEST_F(SwingRunFixture, TheSeedVariesTheAutopilotsSwingsAndRepeatsThem) {
    ASSERT_EQ(Run("seed7-a", "7"), 0);
    ASSERT_EQ(Run("seed7-b", "7"), 0);
    ASSERT_EQ(Run("seed8", "8"), 0);
    EXPECT_EQ(Read(Path("seed7-a.csv")), Read(Path("seed7-b.csv")));
    // Without this check, a seed that was ignored would pass the comparison of the two equal runs.
    EXPECT_NE(Read(Path("seed7-a.csv")), Read(Path("seed8.csv")));
    // Varied, the swings still cross the level.
    for (const char* name : {"seed7-a.json", "seed8.json"}) {
        EXPECT_TRUE(nlohmann::json::parse(Read(Path(name)))["goalReached"].get<bool>()) << name;
    }
}

}  // namespace
}  // namespace tether
