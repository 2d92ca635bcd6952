/*
 * Exercises AnalyticsUploads with a real analytics runtime, a hand-driven clock and local
 * collectors. A test starts the uploads with a gateway choice, builds the runtime on the HTTP
 * client and URL template they offer, tracks events and lets the main loop run its due work. Then
 * it drains, and reads the outcome from the summary or the collector's own counts. The choices
 * covered are the built-in collector, a named gateway, one that fails all requests, and uploads
 * switched off.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AnalyticsUploads.h"
#include "analytics/front/AnalyticsRuntime.h"
#include "analytics/pipeline/AnalyticsApi.h"
#include "analytics/pipeline/QuorvaneAnalyticsManager.h"
#include "analytics/storage/AnalyticsContext.h"
#include "analytics_common/AnalyticsFixture.h"
#include "analytics_common/TempDir.h"
#include "collector/Collector.h"
#include "engine/appservices/HostAppServices.h"
#include "engine/prefs/MemoryPreferenceStore.h"

namespace tether {
namespace {

class AnalyticsUploadsTest : public ::testing::Test {
  protected:
    // Builds a runtime on the given uploads, which must have been started already, since their
    // HTTP client and URL template are read here. The data folder, clock and preferences belong to
    // the fixture, so a second runtime in the same test continues with what the first one left.
    void StartContext(const AnalyticsUploads& uploads) {
        AppServicesSettings settings;
        settings.dataFolder = data.Path().string();
        app = std::make_unique<HostAppServices>(settings, loop);
        AnalyticsServices services = test::LocalServices(clock, loop, log, prefs, *app);
        services.http = uploads.Http();
        services.gatewayUrlTemplate = uploads.GatewayUrlTemplate();
        context = std::make_unique<AnalyticsRuntime>(services);
    }
    // The runtime goes first, while the services it was built on still exist.
    void TearDown() override { context.reset(); }

    test::TempDir data{"tether-uploads"};
    // Order matters from here on: the loop is built on the clock and the app services on the loop,
    // and members are destroyed in the reverse order.
    ManualClock clock;
    MainLoop loop{clock};
    Log log;
    MemoryPreferenceStore prefs;
    std::unique_ptr<HostAppServices> app;
    std::unique_ptr<AnalyticsRuntime> context;
};

TEST_F(AnalyticsUploadsTest, RunDrainsEverythingIntoItsOwnCollector) {
    AnalyticsUploads uploads;
    // An empty gateway asks for a collector inside this process, which the next check confirms.
    ASSERT_EQ(uploads.Start("", loop), "");
    ASSERT_NE(uploads.InProcessCollector(), nullptr);
    StartContext(uploads);
    QuorvaneAnalyticsManager::Init(AnalyticsConfig{});
    for (int i = 0; i < 120; ++i) QuorvaneAnalyticsManager::TrackEvent(EventName::game_start);
    // Runs the work that tracking has queued, before the drain begins.
    loop.RunDue();
    uploads.Drain(*context, clock, 30.0);

    Summary summary;
    uploads.AddTo(summary, *context);
    // Written, accepted and duplicate counts must fit together: 120 events tracked, 120 accepted
    // and none sent twice, with no file left on disk.
    auto json = nlohmann::json::parse(summary.ToJson());
    EXPECT_EQ(json["eventsWritten"], 120) << json;
    EXPECT_GE(json["filesUploaded"], 3) << json;  // passes may rotate while appends run
    EXPECT_EQ(json["eventsAccepted"], 120) << json;
    EXPECT_EQ(json["duplicates"], 0) << json;
    EXPECT_EQ(json["filesLeft"], 0) << json;
    EXPECT_EQ(uploads.InProcessCollector()->Stats().duplicates, 0);
}

TEST_F(AnalyticsUploadsTest, DrainHonoursTheBackOffInRealTimeWhileTheGatewayIsDown) {
    Collector gateway;
    std::string error;
    ASSERT_TRUE(gateway.Start(error)) << error;
    // Makes the gateway refuse all requests, so the one event file can never leave and the drain
    // has to use its whole time.
    gateway.SetFailRate(1.0);
    AnalyticsUploads uploads;
    ASSERT_EQ(uploads.Start(gateway.BaseUrl(), loop), "");
    StartContext(uploads);
    QuorvaneAnalyticsManager::Init(AnalyticsConfig{});
    QuorvaneAnalyticsManager::TrackEvent(EventName::game_start);
    loop.RunDue();

    // Real time of its own: every wait passes at once, and no more than was asked.
    double realSeconds = 0.0;
    int waits = 0;
    // The first function tells the time and the second waits. Waiting just adds to the counter, so
    // a minute of back-off passes at once.
    DrainTime time{[&] { return realSeconds; },
                   [&](double seconds) {
                       EXPECT_GT(seconds, 0.0);
                       realSeconds += seconds;
                       ++waits;
                   }};
    double clockBefore = clock.Monotonic();
    uploads.Drain(*context, clock, 60.0, time);

    // Exactly the minute allowed: the last wait has to be cut short to fit, not run past the
    // limit.
    EXPECT_DOUBLE_EQ(realSeconds, 60.0);
    EXPECT_LE(clock.Monotonic() - clockBefore, 60.0 + 1e-9);  // never ahead of real time
    // Sent at once, then after 4, 8 and 15 s of back-off at the next pass (about 0, 5, 15 and
    // 30 s), and perhaps once more as the minute ends.
    EXPECT_GE(gateway.Stats().requests, 4);
    EXPECT_LE(gateway.Stats().requests, 5);
    // Fewer than 30 waits in 60 seconds means more than two seconds each on average, so the drain
    // sleeps until something is due and does not poll in small steps.
    EXPECT_LT(waits, 30);
    Summary summary;
    uploads.AddTo(summary, *context);
    // The event that could not be delivered is still on disk, in its one file.
    EXPECT_EQ(nlohmann::json::parse(summary.ToJson())["filesLeft"], 1);
    // The runtime was built on the uploads' HTTP client, so it is dropped before the uploads stop.
    context.reset();
    uploads.Stop();
}

TEST_F(AnalyticsUploadsTest, GatewayTakesTheBaseOrTheUploadUrlAndPostsToOnePath) {
    // A base address with a slash, the full upload URL, and that URL with a slash must all give
    // one address, with the path neither doubled nor missing. Nothing is sent in this loop.
    for (const char* gateway : {"http://127.0.0.1:9/", "http://127.0.0.1:9/push-analytics",
                                "http://127.0.0.1:9/push-analytics/"}) {
        AnalyticsUploads uploads;
        ASSERT_EQ(uploads.Start(gateway, loop), "") << gateway;
        EXPECT_EQ(AnalyticsApi::GatewayUrl(uploads.GatewayUrlTemplate()),
                  "http://127.0.0.1:9/push-analytics")
            << gateway;
    }

    // The form the collector prints for --gateway, and the upload URL, both reach it.
    Collector collector;
    std::string error;
    ASSERT_TRUE(collector.Start(error)) << error;
    for (const std::string& gateway :
         {collector.BaseUrl(), collector.BaseUrl() + Collector::PATH}) {
        AnalyticsUploads uploads;
        ASSERT_EQ(uploads.Start(gateway, loop), "");
        StartContext(uploads);
        QuorvaneAnalyticsManager::Init(AnalyticsConfig{});
        QuorvaneAnalyticsManager::TrackEvent(EventName::app_open);
        loop.RunDue();
        uploads.Drain(*context, clock, 30.0);
        context.reset();
        uploads.Stop();
    }
    // One event from each form of the address, and none turned away.
    EXPECT_EQ(collector.Stats().eventsAccepted, 2);
    EXPECT_EQ(collector.Stats().rejected, 0);
}

TEST_F(AnalyticsUploadsTest, GatewayOptionIsCheckedAndOffUploadsNothing) {
    // Plain HTTP to another host is refused with a message that mentions loopback, while HTTPS is
    // accepted, even with a placeholder in the host name.
    EXPECT_NE(AnalyticsUploads().Start("http://gateway.example", loop).find("loopback"),
              std::string::npos);
    EXPECT_EQ(AnalyticsUploads().Start("https://{0}.gateway.example", loop), "");

    AnalyticsUploads off;
    ASSERT_EQ(off.Start("off", loop), "");
    // With uploads off there is no HTTP client at all, and the runtime is built with a null one.
    EXPECT_EQ(off.Http(), nullptr);
    StartContext(off);
    QuorvaneAnalyticsManager::Init(AnalyticsConfig{});
    QuorvaneAnalyticsManager::TrackEvent(EventName::app_open);
    loop.RunDue();
    // Moves simulated time on, so that work waiting for a later moment gets its chance to run; the
    // event must stay on disk all the same.
    clock.Advance(5.0);
    loop.RunDue();
    loop.RunDue();
    EXPECT_EQ(off.Drain(*context, clock, 5.0).filesLeft, 1);  // on disk; nothing to send it to
    Summary summary;
    off.AddTo(summary, *context);
    auto json = nlohmann::json::parse(summary.ToJson());
    EXPECT_EQ(json["filesLeft"], 1) << json;
    // With no collector to ask, the summary leaves the accepted count out instead of showing zero.
    EXPECT_FALSE(json.contains("eventsAccepted")) << json;
}

}  // namespace
}  // namespace tether
