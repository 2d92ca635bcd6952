// Plays the fixture level in a real window on a virtual X server with a recorded input script,
// and checks the screenshot that play saves of its last frame.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/render/Png.h"

namespace tether {
namespace {

std::string SourceDir() {
    const char* dir = std::getenv("TETHER_SOURCE_DIR");
    return dir ? dir : ".";
}

// Runs a shell command; its standard output and error together, and its exit status.
std::string Capture(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        status = -1;
        return output;
    }
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    status = pclose(pipe);
    return output;
}

// The numbers after "key:" in play's summary.
bool ReadNumbers(const std::string& text, const std::string& key, double* out, int count) {
    auto at = text.find("\n" + key + ":");
    if (at == std::string::npos) return false;
    std::istringstream values(text.substr(at + key.size() + 2));
    for (int i = 0; i < count; ++i) {
        if (!(values >> out[i])) return false;
    }
    return true;
}

TEST(PlayWindowTest, PlaysInAWindowAndSavesANonBlankScreenshot) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    auto dir = std::filesystem::temp_directory_path() / ("tether-play-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "input.txt") << "0.2 axis Horizontal 1\n"
                                        "0.5 down mouse0\n"
                                        "1.2 up mouse0\n"
                                        "1.4 tap space\n"
                                        "1.6 axis Horizontal 0\n";
    std::string screenshot = (dir / "screen.png").string();
    std::string command =
        "timeout 60 xvfb-run -a -s '-screen 0 1280x800x24' " TETHER_BINARY " play --scene " +
        SourceDir() + "/tests/play/scenes/drop.json --input " + (dir / "input.txt").string() +
        " --quit-after 2.5 --width 640 --height 400 --screenshot " + screenshot + " --data " +
        (dir / "data").string() + " --log " + (dir / "log.txt").string();
    int status = 0;
    std::string output = "\n" + Capture(command, status);
    ASSERT_EQ(status, 0) << output;

    double start[3], end[3], frames = 0;
    ASSERT_TRUE(ReadNumbers(output, "body start", start, 3)) << output;
    ASSERT_TRUE(ReadNumbers(output, "body end", end, 3)) << output;
    ASSERT_TRUE(ReadNumbers(output, "frames", &frames, 1)) << output;
    double moved = std::hypot(end[0] - start[0], end[1] - start[1]);
    EXPECT_GT(moved, 1.0) << output;
    EXPECT_EQ(frames, 150) << output;  // 2.5 s at the scene's 60 frames per second

    std::string error;
    auto image = ReadPng(screenshot, error);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->Width(), 640);
    EXPECT_EQ(image->Height(), 400);
    std::set<std::uint32_t> colours;
    for (int y = 0; y < image->Height(); y += 2) {
        for (int x = 0; x < image->Width(); x += 2) colours.insert(image->PixelAt(x, y));
    }
    EXPECT_GT(colours.size(), 4u);
    // The floor, in its scene colour.
    EXPECT_TRUE(colours.count(0x594D40FFu)) << "floor colour missing";
}

}  // namespace
}  // namespace tether
