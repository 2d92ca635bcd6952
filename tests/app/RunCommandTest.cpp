/*
 * Drives whole runs through RunCommand, as a command line would, and judges them by what they
 * leave behind: the exit status, the captured terminal output, the trace, the JSON summary and the
 * event files. The fixture gives each test its own scratch folder, where the data folder, log and
 * inputs are kept. Some tests start a Collector first as the gateway, or spoil the data folder
 * with a plain file, a full disk or another holder's lock. Statuses checked here are 0 for
 * success, 2 for a folder in use, 3 for undelivered events and 130 for an interrupt.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "IsoTime.h"
#include "RunCommand.h"
#include "analytics_common/ScratchDisk.h"
#include "collector/Collector.h"
#include "platform/Files.h"

namespace tether {
namespace {

struct RunFixture : ::testing::Test {
    // The process id and the test name keep test processes running side by side out of each
    // other's folders.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("tether-run-" + std::to_string(getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    RunFixture() { std::filesystem::create_directories(dir); }
    ~RunFixture() override { std::filesystem::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // The temporary stream closes at the end of the statement, so the text is on disk before a run
    // opens the file.
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name) << text;
    }
    // A file that cannot be opened reads as an empty string, so two missing files compare equal.
    // Tests that compare files need a separate check that there is content.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    // Adds the fixture's own data folder and log after the caller's arguments. Tests that need
    // another data folder, or the log on the terminal, call RunCommand directly instead.
    int Run(std::vector<std::string> args) const {
        args.insert(args.end(), {"--data", Path("data"), "--log", Path("log.txt")});
        return RunCommand(args);
    }
};

TEST_F(RunFixture, SameSceneAndInputGiveIdenticalTracesWhateverTheStartTime) {
    std::string scene =
        std::string(std::getenv("TETHER_SOURCE_DIR") ? std::getenv("TETHER_SOURCE_DIR") : ".") +
        "/scenes/demo.json";
    Write("input.txt", "0.3 down mouse0\n1.5 up mouse0\n2.0 tap space\n2.5 axis Horizontal 1\n");
    struct Case {
        const char* trace;
        std::vector<std::string> startTime;
    };
    // The first two runs take the real time, which differs between them, and the others take fixed
    // dates years apart. If any of these dates leaked into the simulation or the trace, the
    // comparison below would fail.
    const Case cases[] = {{"a.csv", {}},
                          {"b.csv", {}},
                          {"c.csv", {"--start-time", "2026-01-01T00:00:00Z"}},
                          {"d.csv", {"--start-time", "2031-06-15T12:34:56.5+02:00"}}};
    for (const auto& c : cases) {
        std::vector<std::string> args{"--scene",        scene,
                                      "--seconds",      "4",
                                      "--input",        Path("input.txt"),
                                      "--trace",        Path(c.trace),
                                      "--summary-json", Path(std::string(c.trace) + ".json")};
        args.insert(args.end(), c.startTime.begin(), c.startTime.end());
        ASSERT_EQ(Run(args), 0) << c.trace;
    }
    std::string first = Read(Path("a.csv"));
    // Four seconds give 240 frames, 60 to the second, so a full trace has a line for each and at
    // least one more. This also rules out a match between empty traces.
    EXPECT_GT(std::count(first.begin(), first.end(), '\n'), 240);
    for (const auto& c : cases) EXPECT_EQ(Read(Path(c.trace)), first) << c.trace;
    EXPECT_NE(Read(Path("a.csv.json")).find("\"frames\": 240"), std::string::npos);
}

TEST_F(RunFixture, EventsCarryTheRealTimeOrTheStartTimeAsked) {
    using namespace std::chrono;
    // The date of the first event of a run, and the name of its file.
    auto firstEvent = [&](const std::vector<std::string>& startTime) {
        // Clears what the previous call left, so the event file found below belongs to this run.
        std::filesystem::remove_all(dir / "data");
        // With uploads off the event file stays on disk, where it can be read.
        std::vector<std::string> args{"--seconds", "2", "--gateway", "off"};
        args.insert(args.end(), startTime.begin(), startTime.end());
        EXPECT_EQ(Run(args), 0);
        std::filesystem::path file;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "data")) {
            if (entry.path().extension() == ".jsonl") file = entry.path();
        }
        std::string line = Read(file.string()).substr(0, Read(file.string()).find('\n'));
        auto at = line.find("\"created_at\":\"");
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this
        // lambda has to return one.
        EXPECT_NE(at, std::string::npos) << line;
        std::string error;
        // The marker searched for is 14 characters long, and a time such as
        // 2031-06-15T10:34:56.500Z takes 24.
        auto created = ParseIsoTime(line.substr(at + 14, 24), error);
        EXPECT_TRUE(created) << error;
        // A date that did not parse becomes the epoch, which then fails the lower bounds checked
        // by the callers below.
        return std::pair{created.value_or(WallTime{}), file.filename().string()};
    };

    auto [fixed, fixedFile] = firstEvent({"--start-time", "2031-06-15T12:34:56.5+02:00"});
    std::string error;
    // The same instant as the start time asked for, written in UTC: 12:34:56.5 at +02:00 is
    // 10:34:56.5Z.
    WallTime start = *ParseIsoTime("2031-06-15T10:34:56.5Z", error);
    EXPECT_GE(fixed, start);
    // The run simulates two seconds, so its first event must fall within two seconds of the start.
    EXPECT_LT(fixed, start + seconds(2));
    // The file name carries the start in whole Unix seconds; the cast drops the half second.
    EXPECT_EQ(fixedFile,
              "events_" + std::to_string(duration_cast<seconds>(start.time_since_epoch()).count()) +
                  ".jsonl");

    // Rounded down to the millisecond, the precision of the event's date. Otherwise an event
    // created within the same millisecond could seem older than this reading.
    WallTime before = floor<milliseconds>(system_clock::now());
    auto [real, realFile] = firstEvent({});
    EXPECT_GE(real, before);
    // Simulated time runs ahead of the wall clock when the run is quick: the event can be as
    // late as the run's two simulated seconds.
    EXPECT_LE(real, system_clock::now() + seconds(2));
}

TEST_F(RunFixture, ANamedGatewayLeftWithoutTheRunsEventsEndsWithStatus3) {
    Collector gateway;
    std::string error;
    ASSERT_TRUE(gateway.Start(error)) << error;
    // A collector is started and destroyed just to obtain an address where nothing listens any
    // more.
    std::string down;
    {
        Collector gone;
        ASSERT_TRUE(gone.Start(error)) << error;
        down = gone.BaseUrl();
    }
    Write("a-file", "not a folder\n");
    struct Case {
        const char* what;
        std::string data;
        std::string gateway;
        int status;
        bool folderReported;
    };
    // Status 3 needs both a gateway named on the command line and events that did not reach it.
    // The same unusable folder ends with 0 when the run uses its own collector or has uploads off,
    // though the folder is still reported.
    const Case cases[] = {
        {"delivered", Path("data"), gateway.BaseUrl(), 0, false},
        {"gateway down", Path("data-down"), down, 3, false},
        {"data folder is a file", Path("a-file"), gateway.BaseUrl(), 3, true},
        {"the run's own collector", Path("a-file"), "", 0, true},
        {"uploads off", Path("a-file"), "off", 0, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--seconds", "2",    "--drain-seconds", "2",
                                      "--data",    c.data, "--log",           Path("log.txt")};
        // An empty gateway leaves the option out, which makes the run start its own collector.
        if (!c.gateway.empty()) args.insert(args.end(), {"--gateway", c.gateway});
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        // Called directly, because Run would add a second data folder to the arguments.
        int status = RunCommand(args);
        ::testing::internal::GetCapturedStdout();
        // Both captures are closed before the checks, so that failure messages reach the terminal
        // and the next case can start capturing anew.
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << c.what << ": " << said;
        std::size_t reports = 0;
        // Counts each occurrence by searching on from one character past the last, so a report
        // that is repeated fails the case as surely as one that is absent.
        for (std::size_t at = said.find("cannot hold events"); at != std::string::npos;
             at = said.find("cannot hold events", at + 1))
            ++reports;
        EXPECT_EQ(reports, c.folderReported ? 1u : 0u) << c.what << ": " << said;
        // The message and the status must agree in both directions: status 3 explains itself, and
        // a run that ends with 0 does not claim a failed delivery.
        EXPECT_EQ(said.find("were not delivered") != std::string::npos, c.status == 3)
            << c.what << ": " << said;
    }
    // Shows that the delivered case really reached this gateway and did not merely end with 0.
    EXPECT_GE(gateway.Stats().eventsAccepted, 1);
}

TEST_F(RunFixture, ADataFolderOnAFullOrReadOnlyDiskIsReportedAndEndsWithStatus3) {
    // A disk of 64 KiB can be filled quickly without touching the real one. Where it cannot be set
    // up, the test is skipped rather than failed.
    test::ScratchDisk disk(dir / "disk", "64k");
    if (!disk.Error().empty())
        GTEST_SKIP() << "needs a small tmpfs of its own (" << disk.Error() << ")";
    // This gateway is up, so the disk is what keeps the events from being delivered.
    Collector gateway;
    std::string error;
    ASSERT_TRUE(gateway.Start(error)) << error;
    // Read-only comes first, while the disk still has room, so each pass meets one kind of
    // trouble. The second pass makes the disk writable again before filling it.
    for (const char* what : {"read-only", "full"}) {
        if (std::string(what) == "read-only") {
            ASSERT_TRUE(disk.SetReadOnly(true)) << std::strerror(errno);
        } else {
            ASSERT_TRUE(disk.SetReadOnly(false)) << std::strerror(errno);
            std::ofstream filler(disk.Path() / "filler", std::ios::binary);
            std::string block(1024, 'f');
            // The stream turns false at the first write that fails, and that ends the loop. The
            // filler file stays in place during the run below.
            while (filler.write(block.data(), block.size())) {
            }
        }
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        // The log on the terminal: the preference store meets the same folder and must not
        // say it again.
        int status = RunCommand({"--seconds", "2", "--drain-seconds", "2", "--data",
                                 disk.Path().string(), "--gateway", gateway.BaseUrl()});
        ::testing::internal::GetCapturedStdout();
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 3) << what << ": " << said;
        auto first = said.find("cannot hold events");
        EXPECT_NE(first, std::string::npos) << what << ": " << said;
        // The search resumes just past the first report, so finding nothing proves there was one
        // report and no more.
        EXPECT_EQ(said.find("cannot hold events", first + 1), std::string::npos) << said;
        EXPECT_EQ(said.find("prefs:"), std::string::npos) << what << ": " << said;
    }
}

TEST_F(RunFixture, ADataFolderInUseByAnotherProcessEndsWithStatus2BeforeAnythingRuns) {
    std::filesystem::create_directories(dir / "data");
    // This test process holds the lock itself, which is why the message below must name its own
    // process id.
    FolderLock other;  // another run's hold on the folder
    ASSERT_EQ(other.Lock(Path("data")), FolderLock::Outcome::Locked) << other.Error();
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    int status = Run({"--seconds", "2"});
    std::string summary = ::testing::internal::GetCapturedStdout();
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2) << said;
    EXPECT_NE(said.find("tether run: the data folder " + Path("data") + " is in use by process " +
                        std::to_string(::getpid())),
              std::string::npos)
        << said;
    // An empty standard output, no event folder and no preference database together show that the
    // run stopped before it did any work in the folder.
    EXPECT_EQ(summary, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "QuorvaneAnalyticsSDK"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "prefs.sqlite3"));

    // Once the lock is released the same folder serves a run, so the refusal left nothing behind
    // that blocks it.
    other.Unlock();
    EXPECT_EQ(Run({"--seconds", "1", "--gateway", "off"}), 0);
}

TEST_F(RunFixture, AnInterruptedRunWritesWhatItHasSaysWhatWaitsAndEndsWithStatus130) {
    // Ignored until the run takes the signal over; then one arrives, as Ctrl-C would.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    sigaction(SIGINT, &ignore, &before);
    // Plays the user. It reads the current handler without changing it, and sends the signal once
    // the handler is no longer SIG_IGN; sent earlier, the signal would be discarded and the run
    // would go on for its ten minutes.
    std::thread user([] {
        // The bound lets the thread end, and the join below return, even if the run never installs
        // a handler.
        for (int i = 0; i < 2'000'000; ++i) {
            struct sigaction now {};
            sigaction(SIGINT, nullptr, &now);
            if (now.sa_handler != SIG_IGN) {
                ::kill(::getpid(), SIGINT);
                return;
            }
            std::this_thread::yield();
        }
    });
    ::testing::internal::CaptureStdout();
    // Ten minutes in real time, so in practice the signal is what ends the run. With uploads off,
    // everything written is still in the folder to be counted.
    int status = Run({"--seconds", "600", "--realtime", "--gateway", "off"});
    std::string summary = ::testing::internal::GetCapturedStdout();
    user.join();
    // Put back after the join: while the thread polls, any handler other than SIG_IGN would make
    // it send the signal, now to the test itself.
    sigaction(SIGINT, &before, nullptr);

    EXPECT_EQ(status, 130) << summary;
    std::string folder = Path("data") + "/QuorvaneAnalyticsSDK/";
    // The files on disk are the reference for the figures in the result line. Each event is one
    // line, so one file holding one line must be told as "interrupted: 1 event in 1 event file",
    // and two lines in it as "2 events in 1 event file".
    std::size_t files = 0;
    std::size_t lines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++files;
        std::string text = Read(entry.path().string());
        lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    ASSERT_GE(lines, 1u);  // the first game's start, at least
    std::string result = "result:";
    auto at = summary.find(result);
    ASSERT_NE(at, std::string::npos) << summary;
    // Cuts out the result line alone, without its line break, so that its ending can be checked as
    // well.
    std::string line = summary.substr(at, summary.find('\n', at) - at);
    EXPECT_NE(line.find("interrupted: " + std::to_string(lines) +
                        (lines == 1 ? " event in " : " events in ") + std::to_string(files) +
                        (files == 1 ? " event file " : " event files ")),
              std::string::npos)
        << line;
    EXPECT_TRUE(line.ends_with(" in " + folder + " for the next run")) << line;
}

TEST_F(RunFixture, TheSummaryKeepsThisRunsEventsApartFromTheFilesEarlierRunsLeft) {
    // With uploads off, this run leaves its event files for the next one to find in the same data
    // folder.
    ASSERT_EQ(Run({"--seconds", "50", "--gateway", "off", "--summary-json", Path("first.json")}),
              0);
    auto first = nlohmann::json::parse(Read(Path("first.json")));
    std::int64_t waiting = first["filesLeft"];
    ASSERT_GE(waiting, 1) << first;

    // Without a gateway option this run has its own collector, which receives the files left over
    // as well as its own. If the first run wrote 40 events and this one 5, the collector must
    // accept 45 while this run's own upload figure stays at 5.
    ASSERT_EQ(Run({"--seconds", "5", "--summary-json", Path("second.json")}), 0);
    auto second = nlohmann::json::parse(Read(Path("second.json")));
    EXPECT_EQ(second["earlierRuns"]["filesFound"], waiting) << second;
    EXPECT_EQ(second["earlierRuns"]["filesUploaded"], waiting) << second;
    EXPECT_EQ(second["earlierRuns"]["eventsUploaded"], first["eventsWritten"]) << second;
    EXPECT_EQ(second["earlierRuns"]["filesLeft"], 0) << second;
    // This run's own figures count this run's events only; the collector took both.
    EXPECT_EQ(second["eventsUploaded"], second["eventsWritten"]) << second;
    EXPECT_EQ(second["filesLeft"], 0) << second;
    EXPECT_EQ(second["eventsAccepted"], second["eventsWritten"].get<std::int64_t>() +
                                            first["eventsWritten"].get<std::int64_t>())
        << second;
}

// The demo has a goal: a run of no frame must say that nothing was played, not that the scene
// lacks one.
TEST_F(RunFixture, ARunOfNoFrameSaysSoInItsResult) {
    ::testing::internal::CaptureStdout();
    int status = Run({"--seconds", "0", "--gateway", "off"});
    std::string summary = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << summary;
    auto result = summary.find("result:");
    ASSERT_NE(result, std::string::npos) << summary;
    // The search starts at the result, so the same words earlier in the summary would not satisfy
    // it.
    EXPECT_NE(summary.find("ok: no frame played (--seconds 0 is less than one frame)", result),
              std::string::npos)
        << summary;
    EXPECT_EQ(summary.find("no goal"), std::string::npos) << summary;
}

TEST_F(RunFixture, ADataFolderThatIsAFileIsOneLineOnTheTerminal) {
    Write("a-file", "not a folder\n");
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // Given no log file, the run logs to the terminal, so the count below covers log lines as well
    // as the report itself.
    int status = RunCommand(std::vector<std::string>{"--seconds", "2", "--data", Path("a-file")});
    std::string summary = ::testing::internal::GetCapturedStdout();
    std::string said = ::testing::internal::GetCapturedStderr();
    // Still 0, as no gateway was named; the loss shows in the summary instead.
    EXPECT_EQ(status, 0) << said;
    // One line break in the whole of the error output: other parts that meet the same bad folder
    // must not report it again.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("cannot hold events (it is not a folder)"), std::string::npos) << said;
    EXPECT_NE(summary.find("lost (not written to the data folder)"), std::string::npos) << summary;
}

}  // namespace
}  // namespace tether
