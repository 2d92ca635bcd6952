#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <set>

#include "analytics_common/LocalServices.h"
#include "analytics_pipeline/PipelineFixture.h"

namespace tether {
namespace {

using Manager = QuorvaneAnalyticsManager;

class PipelineBurstTest : public test::PipelineFixture {
  protected:
    // Runs until every event file is gone (the clock moves a second at a time).
    void Drain(int maxSeconds) {
        for (int s = 0; s < maxSeconds && TheTracker().FilesLeft() > 0; ++s) RunFor(1.0);
    }
    std::set<std::int64_t> StoredSequenceNumbers(std::int64_t& duplicatesInStore) {
        std::set<std::int64_t> seen;
        duplicatesInStore = 0;
        for (const auto& event : Stored()) {
            std::int64_t seq = std::stoll(event["cvars"]["c0_val"].get<std::string>());
            if (!seen.insert(seq).second) ++duplicatesInStore;
        }
        return seen;
    }
};

TEST_F(PipelineBurstTest, BurstWithRotationsUnderFailuresStoresEveryEventOnce) {
    collector->SetFailRate(0.3);
    AnalyticsConfig config;
    Manager::Init(config);
    constexpr int EVENTS = 10'000;
    // 100 events a frame at 10 frames a second: passes rotate files all through the burst.
    for (int i = 0; i < EVENTS; ++i) {
        Manager::TrackCustomEvent("burst", AnalyticsDictionary{{"seq", std::int64_t{i}}});
        if (i % 100 == 99) {
            clock.Advance(0.1);
            loop.RunDue();
        }
    }
    Settle();
    Drain(2000);
    EXPECT_EQ(TheTracker().FilesLeft(), 0u);
    std::int64_t duplicatesInStore = 0;
    auto seen = StoredSequenceNumbers(duplicatesInStore);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(EVENTS));
    EXPECT_EQ(duplicatesInStore, 0);
    auto stats = collector->Stats();
    EXPECT_EQ(stats.eventsAccepted, EVENTS);
    EXPECT_EQ(stats.duplicates, 0);
    EXPECT_GT(stats.injectedFailures, 0);
    EXPECT_EQ(TheTracker().EventsWritten(), EVENTS);
}

std::size_t OpenDescriptors() {
    std::error_code ec;
    auto entries = std::filesystem::directory_iterator("/proc/self/fd", ec);
    return static_cast<std::size_t>(std::distance(entries, std::filesystem::directory_iterator()));
}

// Files finished between two passes wait for their sync; a burst must not keep one descriptor
// open for each of them, or a long one runs out of descriptors and appends start to fail.
TEST_F(PipelineBurstTest, FilesFinishedBetweenPassesKeepNoDescriptorOpen) {
    AnalyticsConfig config;
    config.maxNumberOfEventsPerFile = 1;
    Manager::Init(config);
    Settle();
    LearnAdvertisingId();
    std::size_t before = OpenDescriptors();
    constexpr int EVENTS = 600;  // 300 files, with no pass among them
    for (int i = 0; i < EVENTS; ++i) {
        Manager::TrackCustomEvent("burst", AnalyticsDictionary{{"seq", std::int64_t{i}}});
    }
    ASSERT_TRUE(TheTracker().WaitForAppends());
    EXPECT_EQ(TheTracker().EventsLost(), 0);
    EXPECT_GE(Files().size(), static_cast<std::size_t>(EVENTS / 2));
    EXPECT_LT(OpenDescriptors(), before + 8);
    Drain(600);
    EXPECT_EQ(collector->Stats().eventsAccepted, EVENTS);
}

// The child writes events as fast as it can and reports, through a pipe, the sequence number up to
// which every append has completed; the parent kills it mid-burst.
[[noreturn]] void BurstUntilKilled(const std::string& dataFolder, int reportFd) {
    ManualClock clock;
    MainLoop loop(clock);
    Log log;
    MemoryPreferenceStore prefs;
    AppServicesSettings settings = test::FixedAppSettings();
    settings.dataFolder = dataFolder;
    HostAppServices app(settings, loop);
    CurlHttpClient http(loop);
    AnalyticsServices services = test::LocalServices(clock, loop, log, prefs, app);
    services.http = &http;
    services.gatewayUrlTemplate =
        "http://127.0.0.1:9";  // nothing listens: uploads wait for the next run
    AnalyticsRuntime runtime(services);
    AnalyticsConfig config;
    config.maxNumberOfEventsPerFile = 20;
    Manager::Init(config);
    loop.RunDue();
    for (std::int64_t i = 0;; ++i) {
        Manager::TrackCustomEvent("burst", AnalyticsDictionary{{"seq", i}});
        loop.RunDue();
        if (i % 50 == 49) {
            TrackerObserver(Tracker::Instance()).WaitForAppends();
            (void)!write(reportFd, &i, sizeof i);
        }
    }
}

TEST_F(PipelineBurstTest, KilledMidBurstDeliversEveryCompletedAppendAfterRestart) {
    // The child must start with no other thread in this process: end this run's threads first.
    EndRun();
    collector->Stop();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        BurstUntilKilled(data.Path().string(), fds[1]);
    }
    close(fds[1]);
    std::int64_t completed = -1;
    for (std::int64_t report;
         completed < 3000 && read(fds[0], &report, sizeof report) == sizeof report;) {
        completed = report;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(completed, 3000);

    // Restart: a collector again, and a new run on the same data folder.
    StartCollector();
    StartRun();
    Manager::Init(AnalyticsConfig{});
    Settle();
    Drain(600);
    EXPECT_EQ(TheTracker().FilesLeft(), 0u);
    std::int64_t duplicatesInStore = 0;
    auto seen = StoredSequenceNumbers(duplicatesInStore);
    for (std::int64_t seq = 0; seq <= completed; ++seq) {
        ASSERT_TRUE(seen.count(seq)) << "event " << seq << " was on disk but never arrived";
    }
    EXPECT_EQ(duplicatesInStore, 0);
    // A torn line would have made a batch fail as a whole.
    EXPECT_EQ(collector->Stats().rejected, 0);
}

}  // namespace
}  // namespace tether
