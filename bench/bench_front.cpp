// What a game report costs the main thread: Lumafex::OnGameFinished through the manager, the
// counters, the external provider and the publisher provider, against the pipeline's own
// TrackEvent of the same game_finish event (the baseline, which the report includes). Events are
// filtered out before the append worker, so only main-thread work is measured.

#include <benchmark/benchmark.h>

#include <optional>

#include "analytics/front/AnalyticsManager.h"
#include "analytics/front/AnalyticsRuntime.h"
#include "analytics/front/Lumafex.h"
#include "analytics/front/LumafexSettings.h"
#include "analytics/pipeline/QuorvaneAnalyticsManager.h"
#include "analytics/storage/AnalyticsContext.h"
#include "analytics_common/TempDir.h"
#include "engine/Clocks.h"
#include "engine/appservices/HostAppServices.h"
#include "engine/prefs/MemoryPreferenceStore.h"
#include "engine/sdk/RecordingGameAnalyticsSdk.h"
#include "platform/World.h"

namespace tether {
namespace {

struct Rig {
    test::TempDir data{"tether-bench-front"};
    ManualClock clock;
    Log log;
    World world{clock, log};
    MemoryPreferenceStore prefs;
    RecordingGameAnalyticsSdk gameAnalytics;
    std::optional<HostAppServices> app;
    std::optional<AnalyticsRuntime> context;

    Rig() {
        AppServicesSettings settings;
        settings.dataFolder = data.Path().string();
        settings.deviceModel = "TestPhone 7";
        settings.operatingSystem = "Android OS 13 / API-33";
        app.emplace(settings, world.GetMainLoop());
        AnalyticsServices services;
        services.clock = &clock;
        services.mainLoop = &world.GetMainLoop();
        services.log = &log;
        services.prefs = &prefs;
        services.app = &*app;
        context.emplace(services);
        world.GetServices().Add<IGameAnalyticsSdk>(gameAnalytics);
        // Started first with a filter that keeps nothing; the provider's own start is then a
        // no-op, as a second Init is.
        AnalyticsConfig config;
        config.enabledEvents = "nothing";
        QuorvaneAnalyticsManager::Init(config);
        AnalyticsManager::Initialize(world, LumafexSettings{}, true);
        world.GetMainLoop().RunDue();  // the advertising id
    }
    ~Rig() { context.reset(); }
};

void BM_PipelineTrackEvent(benchmark::State& state) {
    Rig rig;
    std::int32_t i = 0;
    for (auto _ : state) {
        QuorvaneAnalyticsManager::TrackEvent(EventName::game_finish,
                                             AnalyticsDictionary{{"level", std::string("level_1")},
                                                                 {"game_count", ++i},
                                                                 {"status", true},
                                                                 {"score", 100.0f}});
    }
}
BENCHMARK(BM_PipelineTrackEvent);

void BM_LumafexOnGameFinished(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        Lumafex::OnGameFinished(true, 100.0f, std::string("level_1"), std::nullopt);
    }
}
BENCHMARK(BM_LumafexOnGameFinished);

}  // namespace
}  // namespace tether

BENCHMARK_MAIN();
