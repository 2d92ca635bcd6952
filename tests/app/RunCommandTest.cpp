#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "RunCommand.h"

namespace tether {
namespace {

struct RunFixture : ::testing::Test {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("tether-run-" + std::to_string(getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    RunFixture() { std::filesystem::create_directories(dir); }
    ~RunFixture() override { std::filesystem::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name) << text;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    int Run(std::vector<std::string> args) const {
        args.insert(args.end(), {"--data", Path("data"), "--log", Path("log.txt")});
        return RunCommand(args);
    }
};

TEST_F(RunFixture, SameSceneAndInputGiveIdenticalTraces) {
    std::string scene =
        std::string(std::getenv("TETHER_SOURCE_DIR") ? std::getenv("TETHER_SOURCE_DIR") : ".") +
        "/scenes/demo.json";
    Write("input.txt", "0.3 down mouse0\n1.5 up mouse0\n2.0 tap space\n2.5 axis Horizontal 1\n");
    for (const char* trace : {"a.csv", "b.csv"}) {
        ASSERT_EQ(Run({"--scene", scene, "--seconds", "4", "--input", Path("input.txt"), "--trace",
                       Path(trace), "--summary-json", Path(std::string(trace) + ".json")}),
                  0);
    }
    std::string first = Read(Path("a.csv"));
    EXPECT_GT(std::count(first.begin(), first.end(), '\n'), 240);
    EXPECT_EQ(first, Read(Path("b.csv")));
    EXPECT_NE(Read(Path("a.csv.json")).find("\"frames\": 240"), std::string::npos);
}

}  // namespace
}  // namespace tether
