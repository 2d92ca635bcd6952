// The command lines of tether run, play and collect: help, clear errors, and outputs checked before
// anything runs.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CollectCommand.h"
#include "PlayCommand.h"
#include "RunCommand.h"
#include "Summary.h"
#include "engine/window/Window.h"

namespace tether {
namespace {

// Gives each test a folder of its own under the system's temporary path, made before the test and
// removed after it. The process id and the test name are in the folder's name, so tests run side
// by side in several processes do not share files.
struct CommandLineFixture : ::testing::Test {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("tether-cli-" + std::to_string(getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    CommandLineFixture() { std::filesystem::create_directories(dir); }
    ~CommandLineFixture() override { std::filesystem::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    struct Result {
        int status = 0;
        std::string out;
        std::string err;
    };
    using Command = int (*)(const std::vector<std::string>&);
    // Calls the command in this process, with its two output streams captured apart, so a test can
    // tell what went to which. GoogleTest holds one capture per stream at a time, so calls must
    // not be nested.
    static Result Capture(Command command, const std::vector<std::string>& args) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        Result result;
        result.status = command(args);
        result.out = ::testing::internal::GetCapturedStdout();
        result.err = ::testing::internal::GetCapturedStderr();
        return result;
    }
    // Adds a data folder inside the test's own folder and turns the gateway off, after the case's
    // own arguments.
    Result Run(std::vector<std::string> args) const {
        args.insert(args.end(), {"--data", Path("data"), "--gateway", "off"});
        return Capture(RunCommand, args);
    }
};

TEST_F(CommandLineFixture, HelpListsEveryOptionWithItsDefault) {
    struct Case {
        Command command;
        std::vector<std::string> shown;
    };
    // The text after = is the default, so a changed default must be changed here too.
    const Case cases[] = {
        {RunCommand,
         {"Usage: tether run", "--seconds S=60", "--drain-seconds S=30", "--platform NAME=android",
          "--summary-json FILE", "--seed N"}},
        {PlayCommand,
         {"Usage: tether play", "--width W=1280", "--height H=720", "--autopilot",
          "--start-time ISO-8601"}},
        {CollectCommand, {"Usage: tether collect", "--port P=8787", "--bind ADDR=127.0.0.1"}},
    };
    for (const auto& c : cases) {
        for (const char* flag : {"-h", "--help"}) {
            Result result = Capture(c.command, {flag});
            EXPECT_EQ(result.status, 0);
            for (const auto& text : c.shown) {
                EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
            }
        }
    }
}

TEST_F(CommandLineFixture, BadArgumentsExitWithStatus2AndSayWhatIsWrong) {
    std::filesystem::create_directories(dir / "a-folder");
    // Valid JSON with a wrong type inside: mass is text where a number belongs, so the fault shows
    // only once the scene is read.
    std::ofstream(dir / "bad.json")
        << R"({"objects": [{"name": "Player", "components": [{"type": "Rigidbody", "mass": "heavy"}]}]})";
    // The bad line is the first one, hence the :1: in the expected message.
    std::ofstream(dir / "bad-input.txt") << "0.5 wiggle mouse0\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
        // Whether the run got as far as loading the scene, which makes the data folder.
        bool started = false;
    };
    // Messages are matched as parts of the error text. The second case, with nothing after
    // --seconds, meets the --data that Run adds, so its text stops before the remark about the
    // option found. Only the two scene faults come after the start; the bad input file is found
    // before it.
    const Case cases[] = {
        {{"--seconds", "--data", "X"}, "--seconds needs a value (found the option --data instead)"},
        {{"--seconds"}, "--seconds needs a value"},
        {{"--seconds", "soon"}, "--seconds: expected a number, got \"soon\""},
        {{"--seconds", "-1"}, "--seconds: expected a number from 0 to 1e+07, got -1"},
        {{"--seed", "1.5"}, "--seed: expected a whole number, got \"1.5\""},
        {{"--frobnicate"}, "--frobnicate"},
        {{"--locale", "zz_ZZ_bad"}, "--locale: ICU has no locale \"zz_ZZ_bad\""},
        {{"--platform", "amiga"}, "expected android, iphone, linux or editor, got \"amiga\""},
        {{"--start-time", "2026-01-01T09:30"}, "--start-time: the time needs its offset from UTC"},
        {{"--scene", Path("missing.json"), "--seconds", "0.1"}, "missing.json", true},
        {{"--scene", Path("bad.json"), "--seconds", "0.1"},
         "expected a number, got \"heavy\"",
         true},
        {{"--input", Path("bad-input.txt"), "--seconds", "0.1"}, "bad-input.txt:1:"},
        // Outputs that cannot be written are found before the run, not after it.
        {{"--summary-json", Path("no-such-folder/summary.json")},
         "--summary-json: " + Path("no-such-folder/summary.json") + ": cannot write"},
        {{"--snapshot", Path("a-folder")}, "--snapshot: " + Path("a-folder") + ": is a folder"},
        {{"--summary-json", "-", "--trace", "-"},
         "--summary-json and --trace cannot both write to standard output"},
    };
    for (const auto& c : cases) {
        Result result = Run(c.args);
        EXPECT_EQ(result.status, 2) << c.args[0];
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Standard output stays empty on an error, so a reader of piped results is not handed part
        // of one.
        EXPECT_EQ(result.out, "") << c.args[0];
        // The data folder is made when the run starts, so errors found before leave none.
        EXPECT_EQ(std::filesystem::exists(dir / "data"), c.started) << c.args[0];
        // The scene cases leave a data folder; without this the next case would find it and fail
        // its check.
        std::filesystem::remove_all(dir / "data");
    }

    // Called without Run, so no data folder is named: these arguments must be refused before the
    // game starts.
    Result clash = Capture(PlayCommand, {"--input", Path("in.txt"), "--autopilot"});
    EXPECT_EQ(clash.status, 2);
    EXPECT_NE(clash.err.find("tether play: --input cannot be used with --autopilot"),
              std::string::npos)
        << clash.err;
    Result screenshot = Capture(PlayCommand, {"--screenshot", Path("no-such-folder/a.png")});
    EXPECT_EQ(screenshot.status, 2);
    EXPECT_NE(screenshot.err.find("--screenshot: "), std::string::npos) << screenshot.err;
    EXPECT_EQ(Capture(CollectCommand, {"--port", "70000"}).status, 2);
}

// Slips of the keys get the nearest name, as git and cmake give it, and CLI11's own words are
// said as a person would say them.
TEST_F(CommandLineFixture, TyposGetTheNearestNameAndRepeatsSayWhatWasGiven) {
    struct Case {
        Command command;
        std::vector<std::string> args;
        std::string message;
    };
    // A near name is offered for option names and for values alike. A repeated option is reported
    // with the values given, however they were spelled: --seed=1 and --seed 2 give (1 and 2). A
    // flag has no value, so its spellings are shown when they differ.
    const Case cases[] = {
        {RunCommand,
         {"--secnds", "5"},
         R"(tether run: unknown option "--secnds" (did you mean "--seconds"?))"},
        {RunCommand,
         {"--seconds", "1", "--seconds", "2"},
         "tether run: --seconds given twice (1 and 2)"},
        {RunCommand, {"--seed=1", "--seed", "2"}, "tether run: --seed given twice (1 and 2)"},
        {RunCommand,
         {"--realtime", "--realtime"},
         "tether run: --realtime given twice; give it once"},
        {PlayCommand,
         {"--autopilot", "--autopilot=true"},
         "tether play: --autopilot given twice (--autopilot and --autopilot=true); give it once"},
        // A list option takes one value each time: the fault here is the port alone.
        {CollectCommand,
         {"--allow-host", "a.test", "--allow-host", "b.test", "--port", "70000"},
         "tether collect: --port: expected a whole number from 0 to 65535, got 70000"},
        {RunCommand,
         {"--gateway", "127.0.0.1:8787"},
         R"(--gateway: expected a URL with its scheme or off, got "127.0.0.1:8787" (did you mean "http://127.0.0.1:8787"?))"},
        {RunCommand, {"--platform", "andriod"}, R"(got "andriod" (did you mean "android"?))"},
        {RunCommand, {"--log-level", "inf"}, R"(got "inf" (did you mean "info"?))"},
        {RunCommand,
         {"--realtime", "5"},
         R"(tether run: unexpected argument "5" (--realtime takes no value))"},
        {RunCommand, {"--frobnicate"}, R"(tether run: unknown option "--frobnicate")"},
        {PlayCommand,
         {"--widht", "640"},
         R"(tether play: unknown option "--widht" (did you mean "--width"?))"},
        {CollectCommand,
         {"--prot", "9000"},
         R"(tether collect: unknown option "--prot" (did you mean "--port"?))"},
    };
    for (const auto& c : cases) {
        // The case is const, so the extra option goes on a copy. Run is not used: it calls only
        // RunCommand, and its --gateway off would be a second --gateway in the case that gives its
        // own.
        std::vector<std::string> args = c.args;
        // Should a case run after all, it plays in a folder of its own.
        if (c.command != static_cast<Command>(CollectCommand))
            args.insert(args.end(), {"--data", Path("data")});
        Result result = Capture(c.command, args);
        EXPECT_EQ(result.status, 2) << c.args[0];
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "data")) << c.args[0];
    }
}

TEST_F(CommandLineFixture, ADashWritesToStandardOutputAndMovesTheSummaryToStandardError) {
    Result json = Run({"--seconds", "0.5", "--summary-json", "-"});
    ASSERT_EQ(json.status, 0) << json.err;
    // With exceptions off, a bad text gives a discarded value, which is_object() refuses. Extra
    // words around the object would also spoil the parse, so this shows that the readable summary
    // is not mixed in.
    auto summary = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(summary.is_object()) << json.out;
    // Half a second at 60 frames a second.
    EXPECT_EQ(summary["frames"], 30);
    EXPECT_NE(json.err.find("frames"), std::string::npos) << json.err;
    // The dash must not be taken as a file name in the working directory.
    EXPECT_FALSE(std::filesystem::exists("-"));

    Result trace = Run({"--seconds", "0.5", "--trace", "-"});
    ASSERT_EQ(trace.status, 0) << trace.err;
    EXPECT_EQ(trace.out.rfind("frame,t,x,y,z,vx,vy,vz,state\n", 0), 0u);
    // One header line and 30 frames.
    EXPECT_EQ(std::count(trace.out.begin(), trace.out.end(), '\n'), 31);
}

TEST_F(CommandLineFixture, TheTerminalShowsWarningsAndUpAndALogFileKeepsEverything) {
    // An information line of the social SDK stand-in, logged as the demo starts.
    const std::string info = "SocialSdk: Init";
    // Reads the whole file under the test's folder; a missing or empty one gives an empty text, so
    // the search below simply finds nothing.
    auto logFile = [&](const std::string& name) {
        std::stringstream text;
        text << std::ifstream(Path(name)).rdbuf();
        return text.str();
    };
    struct Case {
        std::vector<std::string> args;
        bool onTerminal;
        bool inFile;
    };
    // The default hides the information line from the terminal but not from a log file. An
    // explicit level rules the file as well: with error, the line is in neither.
    const Case cases[] = {
        {{}, false, false},
        {{"--log-level", "info"}, true, false},
        {{"--log-level", "debug"}, true, false},
        {{"--log", Path("all.txt")}, false, true},
        {{"--log", Path("errors.txt"), "--log-level", "error"}, false, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--seconds", "0.5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result result = Run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err.find(info) != std::string::npos, c.onTerminal) << result.err;
        if (c.args.size() >= 2 && c.args[0] == "--log") {
            // Drops the folder and its slash, as logFile adds them again: what is left of the
            // first path is all.txt.
            std::string file = c.args[1].substr(dir.string().size() + 1);
            EXPECT_EQ(logFile(file).find(info) != std::string::npos, c.inFile) << logFile(file);
        }
    }
    EXPECT_EQ(Run({"--log-level", "chatty"}).status, 2);

    // A locale that ICU keeps under another name says which one it took.
    Result locale = Run({"--seconds", "0.1", "--locale", "zh_CN", "--log-level", "info"});
    ASSERT_EQ(locale.status, 0) << locale.err;
    EXPECT_NE(locale.err.find("Text: locale zh_CN uses ICU's data for zh_Hans_CN"),
              std::string::npos)
        << locale.err;
}

TEST_F(CommandLineFixture, TheSummaryGivesUnitsTheFilesWrittenAndALastResultLine) {
    Result run = Run({"--seconds", "2", "--summary-json", Path("summary.json")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::string> shown;
    std::istringstream lines(run.out);
    std::string line, last;
    // Splits at the first colon only, so a value may hold colons of its own, and skips the padding
    // before the value. A line with nothing after its colon makes substr throw, which fails the
    // test.
    while (std::getline(lines, line)) {
        auto colon = line.find(':');
        ASSERT_NE(colon, std::string::npos) << line;
        shown[line.substr(0, colon)] = line.substr(line.find_first_not_of(' ', colon + 1));
        last = line;
    }
    EXPECT_EQ(shown["simulated time"], "2.0 s");
    EXPECT_EQ(shown["furthest x"].substr(shown["furthest x"].size() - 2), " m");
    // The micro sign takes two bytes in UTF-8, so with the s the unit is 3 bytes long.
    EXPECT_EQ(shown["frame time p50"].substr(shown["frame time p50"].size() - 3), "\u00b5s");
    EXPECT_EQ(shown["wall time"].substr(shown["wall time"].size() - 2), " s");
    EXPECT_EQ(shown["summary file"], Path("summary.json"));
    // The scene has a goal the two seconds do not reach, and no gateway takes the events.
    EXPECT_EQ(last.rfind("result:", 0), 0u) << last;
    EXPECT_NE(last.find("goal not reached"), std::string::npos) << last;
    EXPECT_NE(last.find("kept on disk"), std::string::npos) << last;

    std::stringstream text;
    text << std::ifstream(Path("summary.json")).rdbuf();
    auto json = nlohmann::json::parse(text.str());
    // Keys are letters and digits and start in lower case, like furthestXMetres, with no spaces as
    // in the text's labels.
    for (const auto& [key, value] : json.items()) {
        EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) { return std::isalnum(c); }) &&
                    std::islower(key[0]))
            << key;
    }
    EXPECT_EQ(json["succeeded"], false);
    // Exact in JSON, rounded in the text.
    double furthest = json["furthestXMetres"];
    EXPECT_EQ(shown["furthest x"], Summary::Rounded(furthest, 1) + " m");
    // stod stops at the space before the m. The two differ because the text keeps one decimal, so
    // the check needs a distance that is not a whole number of tenths.
    EXPECT_NE(furthest, std::stod(shown["furthest x"]));
}

// The program's output and exit status; environment sets variables for it ("env -u DISPLAY").
std::string Shell(const std::string& args, int& status, const std::string& environment = "") {
    std::string output;
    // The shell reads this line, so spaces and special characters in args need quoting. 2>&1 joins
    // the error stream to the output, so a test sees both in one text, unlike with Capture.
    FILE* pipe = popen((environment + " " + TETHER_BINARY + " " + args + " 2>&1").c_str(), "r");
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // Comes only after the loop has read to the end: pclose closes the pipe and waits, and a
    // program still writing would be cut off. WEXITSTATUS takes the exit code out of the wait
    // status.
    status = WEXITSTATUS(pclose(pipe));
    return output;
}

// The tether program itself: its version, its commands and the status when none is given.
TEST(TetherProgramTest, NamesItsVersionAndCommands) {
    // No exit code is -1, so a 0 below must come from the program.
    int status = -1;
    EXPECT_EQ(Shell("--version", status), "tether " TETHER_VERSION "\n");
    EXPECT_EQ(status, 0);
    std::string help = Shell("-h", status);
    EXPECT_EQ(status, 0);
    for (const char* command : {"run", "play", "collect", "load"}) {
        EXPECT_NE(help.find(command), std::string::npos) << help;
    }
    // The usage text alone does not mean success: with no command it comes with status 2, while -h
    // gives 0.
    EXPECT_NE(Shell("", status).find("Usage: tether"), std::string::npos);
    EXPECT_EQ(status, 2);
    EXPECT_NE(Shell("run --seconds", status).find("tether run: --seconds needs a value"),
              std::string::npos);
    EXPECT_EQ(status, 2);
    EXPECT_NE(Shell("play --help", status).find("Usage: tether play"), std::string::npos);
    // Compared whole, so the command list and the hint line must match exactly; no near name is
    // offered for a word this far off.
    EXPECT_EQ(
        Shell("frobnicate", status),
        "tether: unknown command \"frobnicate\" (the commands are run, play, collect and load)\n"
        "'tether --help' lists the options\n");
    EXPECT_EQ(status, 2);
    // A position of 0 means that the output opens with this message.
    EXPECT_EQ(Shell("rnu", status).find("tether: unknown command \"rnu\" (did you mean \"run\"?)"),
              0u);
    EXPECT_EQ(status, 2);
    // An option of a command, given before the command.
    EXPECT_NE(Shell("--seconds 5", status).find("tether run --seconds"), std::string::npos);
    EXPECT_EQ(status, 2);
}

// Without a display SDL would start a driver that draws nowhere and the game would play unseen:
// play says so and stops, before it makes the data folder or starts a collector.
TEST(TetherProgramTest, PlayWithoutADisplaySaysSoAndExitsWith1) {
    auto data =
        std::filesystem::temp_directory_path() / ("tether-no-display-" + std::to_string(getpid()));
    const std::string message =
        "tether play: no display: set DISPLAY or run `tether run` for a headless run";
    int status = -1;
    // env -u takes the variables away, so the result does not depend on the desktop the test runs
    // on. --quit-after bounds the run should the game start after all.
    EXPECT_EQ(Shell("play --quit-after 0.5 --data " + data.string(), status,
                    "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER"),
              message + "\n");
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(std::filesystem::exists(data));
    // A display named, but a driver that shows nothing.
    std::string dummy = Shell("play --quit-after 0.5 --data " + data.string(), status,
                              "env DISPLAY=:0 SDL_VIDEODRIVER=dummy");
    // Status 1 is expected either way; the driver's name in the message is checked only where
    // Window::Available() holds.
    EXPECT_EQ(status, 1) << dummy;
    if (Window::Available()) {
        EXPECT_NE(dummy.find(message + " (SDL's video driver is \"dummy\""), std::string::npos)
            << dummy;
    }
    // Does nothing when no folder was made, as expected; it clears up after a run that went ahead.
    std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace tether
