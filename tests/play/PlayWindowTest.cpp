// Plays the demo level in a real window on a virtual X server with recorded input scripts, and
// checks the screenshots that play saves of its last frame.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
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

// The numbers on the "key:" line of play's summary, between its labels and units.
bool ReadNumbers(const std::string& text, const std::string& key, double* out, int count) {
    auto at = text.find("\n" + key + ":");
    if (at == std::string::npos) return false;
    auto end = text.find('\n', at + 1);
    std::istringstream words(text.substr(at + key.size() + 2, end - at - key.size() - 2));
    int found = 0;
    for (std::string word; found < count && words >> word;) {
        char* rest = nullptr;
        double value = std::strtod(word.c_str(), &rest);
        if (rest != word.c_str() && *rest == '\0') out[found++] = value;
    }
    return found == count;
}

struct Played {
    std::string output;
    double moved = 0.0;
    std::optional<ImageCanvas> screen;
};

// Plays the demo level for 2.5 simulated seconds on a virtual X server with the given input.
Played PlayDemo(const std::filesystem::path& dir, const std::string& name,
                const std::string& input) {
    std::ofstream(dir / (name + ".txt")) << input;
    std::string screenshot = (dir / (name + ".png")).string();
    std::string command =
        TETHER_TIMEOUT " 60 " TETHER_XVFB_RUN " -a -s '-screen 0 1280x800x24' " TETHER_BINARY
                       " play --scene " +
        SourceDir() + "/scenes/demo.json --input " + (dir / (name + ".txt")).string() +
        " --quit-after 2.5 --width 640 --height 400 --screenshot " + screenshot + " --data " +
        (dir / "data").string() + " --log " + (dir / "log.txt").string();
    Played played;
    int status = 0;
    played.output = "\n" + Capture(command, status);
    EXPECT_EQ(status, 0) << played.output;
    double start[3], end[3], frames = 0;
    EXPECT_TRUE(ReadNumbers(played.output, "body start", start, 3)) << played.output;
    EXPECT_TRUE(ReadNumbers(played.output, "body end", end, 3)) << played.output;
    EXPECT_TRUE(ReadNumbers(played.output, "frames", &frames, 1)) << played.output;
    EXPECT_EQ(frames, 150) << played.output;  // 2.5 s at the scene's 60 frames per second
    // The summary says what became of the games and their events, and where the picture went.
    std::string compact = played.output;
    // The text aligns its values in a column.
    for (auto at = compact.find(":  "); at != std::string::npos; at = compact.find(":  "))
        compact.erase(at + 1, 1);
    const std::vector<std::string> lines{
        "\ngames started: ", "\nevents written: ", "\nscreenshot file: " + screenshot,
        "\nresult: ok: --quit-after 2.5 s reached"};
    for (const std::string& line : lines) {
        EXPECT_NE(compact.find(line), std::string::npos) << line << played.output;
    }
    played.moved = std::hypot(end[0] - start[0], end[1] - start[1]);
    std::string error;
    played.screen = ReadPng(screenshot, error);
    EXPECT_TRUE(played.screen) << error;
    return played;
}

// Why no virtual X server can be had here, or empty when one can. A missing program is a reason
// to skip; a server that fails to start for any other reason is a failure with its own words.
std::string VirtualScreenMissing() {
    if (access(TETHER_XVFB_RUN, X_OK) != 0) return "xvfb-run is not installed";
    // xvfb-run finds xauth on the PATH; Debian's xvfb only recommends it.
    if (std::system("command -v xauth >/dev/null 2>&1") != 0) {
        return "xauth is not installed, and xvfb-run needs it (scripts/install-deps.sh test "
               "installs both)";
    }
    return {};
}

TEST(PlayWindowTest, TheBodySwingsOnlyWhenTheInputSaysSo) {
    if (std::string missing = VirtualScreenMissing(); !missing.empty()) GTEST_SKIP() << missing;
    int status = 0;
    std::string probe = Capture(TETHER_TIMEOUT " 30 " TETHER_XVFB_RUN " -a true", status);
    ASSERT_EQ(status, 0) << "xvfb-run cannot start a virtual X server:\n" << probe;
    auto dir = std::filesystem::temp_directory_path() / ("tether-play-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    Played idle = PlayDemo(dir, "idle", "# nothing pressed\n");
    Played swing = PlayDemo(dir, "swing",
                            "0.1 axis Horizontal 1\n"
                            "0.3 tap space\n"
                            "0.6 down mouse0\n"
                            "1.8 up mouse0\n");
    std::filesystem::remove_all(dir);

    EXPECT_LT(idle.moved, 0.1) << idle.output;
    EXPECT_GT(swing.moved, 3.0) << swing.output;
    for (const Played* played : {&idle, &swing}) {
        if (!played->screen) continue;
        EXPECT_EQ(played->screen->Width(), 640);
        EXPECT_EQ(played->screen->Height(), 400);
        std::set<std::uint32_t> colours;
        for (int y = 0; y < played->screen->Height(); y += 2) {
            for (int x = 0; x < played->screen->Width(); x += 2) {
                colours.insert(played->screen->PixelAt(x, y));
            }
        }
        EXPECT_GT(colours.size(), 8u);
    }
    // The camera follows the body, so the two last frames differ.
    ASSERT_TRUE(idle.screen && swing.screen);
    EXPECT_NE(idle.screen->Pixels(), swing.screen->Pixels());
}

// Without DejaVu Sans (fontconfig told of no fonts at all) both pictures stop before anything
// runs, with exit status 1 and what to install, and no run without a picture needs it.
TEST(PlayWindowTest, WithoutTheTypefaceAPictureStopsBeforeTheRun) {
    auto dir =
        std::filesystem::temp_directory_path() / ("tether-nofont-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    std::string env = "FONTCONFIG_FILE=" + (dir / "fonts.conf").string() + " ";
    std::string common = " --scene " + SourceDir() + "/scenes/demo.json --data " +
                         (dir / "data").string() + " --log " + (dir / "log.txt").string();
    int status = 0;
    std::string run = Capture(env + TETHER_BINARY " run --seconds 1 --gateway off --snapshot " +
                                  (dir / "s.png").string() + common,
                              status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << run;
    EXPECT_NE(run.find("install the Debian package fonts-dejavu-core"), std::string::npos) << run;
    EXPECT_FALSE(std::filesystem::exists(dir / "s.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data"));
    std::string play = Capture(env + TETHER_BINARY " play --quit-after 1" + common, status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << play;
    EXPECT_NE(play.find("fonts-dejavu-core"), std::string::npos) << play;
    Capture(env + TETHER_BINARY " run --seconds 1 --gateway off" + common, status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tether
