#pragma once
// A world with the analytics client wired in as the host does it: the world's clock, log and
// main loop, an in-memory preference store, fixed application services on a temporary data
// folder, real HTTP to a collector on 127.0.0.1, the recording SDK stand-ins and the
// repository's resources folder (or an empty one).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "analytics/front/AnalyticsRuntime.h"
#include "analytics/front/Registration.h"
#include "analytics/pipeline/SendLoop.h"
#include "analytics/pipeline/Tracker.h"
#include "analytics/pipeline/TrackerObserver.h"
#include "analytics/storage/AnalyticsContext.h"
#include "analytics_common/AnalyticsFixture.h"
#include "analytics_common/TempDir.h"
#include "collector/Collector.h"
#include "engine/Clocks.h"
#include "engine/appservices/HostAppServices.h"
#include "engine/http/CurlHttpClient.h"
#include "engine/prefs/MemoryPreferenceStore.h"
#include "engine/resources/FileResources.h"
#include "engine/sdk/RecordingAttributionSdk.h"
#include "engine/sdk/RecordingGameAnalyticsSdk.h"
#include "engine/sdk/RecordingSocialSdk.h"
#include "platform/ComponentRegistry.h"
#include "platform/World.h"

namespace tether::test {

inline std::filesystem::path SourceDir() {
    const char* dir = std::getenv("TETHER_SOURCE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

class FrontFixture : public ::testing::Test {
  protected:
    FrontFixture() { RegisterAnalyticsFrontComponents(registry); }

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(collector.Start(error)) << error;
        Begin(SourceDir() / "resources");
    }
    void TearDown() override { End(); }

    // Starts a run whose resources are read from resourcesRoot.
    void Begin(const std::filesystem::path& resourcesRoot) {
        world = std::make_unique<World>(clock, log);
        world->SetRegistry(&registry);
        AppServicesSettings settings = appSettings;
        settings.dataFolder = data.Path().string();
        app = std::make_unique<HostAppServices>(settings, world->GetMainLoop());
        http = std::make_unique<CurlHttpClient>(
            world->GetMainLoop(),
            HttpClientSettings{.maxConnectionsPerHost = SendLoop::MAX_UPLOADS_IN_FLIGHT});
        AnalyticsServices services = LocalServices(clock, world->GetMainLoop(), log, prefs, *app);
        services.http = http.get();
        services.gatewayUrlTemplate = collector.BaseUrl();
        context = std::make_unique<AnalyticsRuntime>(services);
        social = std::make_unique<RecordingSocialSdk>(SocialSdkSettings{"100000000000042", "ct"},
                                                      &log, &world->GetMainLoop());
        gameAnalytics = std::make_unique<RecordingGameAnalyticsSdk>(
            GameAnalyticsSettings{"game-key", "secret-key-never-logged"}, &log);
        resources = std::make_unique<FileResources>(resourcesRoot, registry, &log);
        world->GetServices().Add<ISocialSdk>(*social);
        world->GetServices().Add<IGameAnalyticsSdk>(*gameAnalytics);
        world->GetServices().Add<IResources>(*resources);
    }
    // The analytics state ends before the world, as in the host.
    void End() {
        context.reset();
        http.reset();
        world.reset();
        app.reset();
    }

    void Frame(double seconds = 1.0 / 60.0) { world->Frame(seconds); }
    // Runs frames until the pipeline has nothing left to do now: appends on disk, uploads
    // answered and their completions run.
    void Settle() {
        for (int round = 0; round < 1000; ++round) {
            ASSERT_TRUE(TrackerObserver(Tracker::Instance()).WaitForAppends());
            ASSERT_TRUE(http->WaitUntilIdle(30.0));
            bool idle = http->InFlight() == 0;
            if (world->GetMainLoop().RunDue() == 0 && idle) return;
        }
        FAIL() << "the pipeline never settled";
    }
    // Frames of a second each, settling after each.
    void RunFor(double seconds) {
        for (double t = 0; t < seconds; t += 1.0) {
            Frame(1.0);
            Settle();
        }
    }
    std::string EventFolder() const { return data.Path().string() + "/QuorvaneAnalyticsSDK/"; }

    TempDir data{"tether-front"};
    Collector collector;
    ManualClock clock;
    Log log;
    std::shared_ptr<CapturingLogSink> captured = CaptureLines(log);
    ComponentRegistry registry;
    AppServicesSettings appSettings = FixedAppSettings();
    MemoryPreferenceStore prefs;
    std::unique_ptr<World> world;
    std::unique_ptr<HostAppServices> app;
    std::unique_ptr<CurlHttpClient> http;
    std::unique_ptr<AnalyticsRuntime> context;
    std::unique_ptr<RecordingSocialSdk> social;
    std::unique_ptr<RecordingGameAnalyticsSdk> gameAnalytics;
    std::unique_ptr<FileResources> resources;
};

}  // namespace tether::test
