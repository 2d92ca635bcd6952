// What a game report costs the main thread: Lumafex::OnGameFinished through the manager, the
// counters, the external provider and the publisher provider, against the pipeline's own
// TrackEvent of the same game_finish event (the baseline, which the report includes). The render
// worker lets no event through, so no line is written and the time is the main thread's.

#include <benchmark/benchmark.h>

#include <optional>

#include "analytics/front/AnalyticsManager.h"
#include "analytics/front/AnalyticsRuntime.h"
#include "analytics/front/Lumafex.h"
#include "analytics/front/LumafexSettings.h"
#include "analytics/pipeline/QuorvaneAnalyticsManager.h"
#include "analytics/storage/AnalyticsContext.h"
#include "analytics/storage/AnalyticsStorageHelper.h"
#include "analytics_common/LocalServices.h"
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
        context.emplace(test::LocalServices(clock, world.GetMainLoop(), log, prefs, *app));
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

// The requests went to the started pipeline, none waits in memory for its start: the path the
// game's events take.
bool ReachedThePipeline() {
    return QuorvaneAnalyticsManager::IsInitialized() &&
           QuorvaneAnalyticsManager::QueuedEvents().empty();
}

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
    if (!ReachedThePipeline()) state.SkipWithError("the requests did not reach the pipeline");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PipelineTrackEvent);

void BM_LumafexOnGameFinished(benchmark::State& state) {
    Rig rig;
    const std::int32_t gamesBefore = AnalyticsStorageHelper::GetSuccessfulGameCount();
    const std::size_t reportsBefore = rig.gameAnalytics.Reports().size();
    for (auto _ : state) {
        Lumafex::OnGameFinished(true, 100.0f, std::string("level_1"), std::nullopt);
    }
    // Each report counts a won game, reaches the external SDK and requests an event.
    const auto reports = static_cast<std::int64_t>(state.iterations());
    if (AnalyticsStorageHelper::GetSuccessfulGameCount() - gamesBefore != reports) {
        state.SkipWithError("the counters missed reports");
    } else if (static_cast<std::int64_t>(rig.gameAnalytics.Reports().size() - reportsBefore) !=
               reports) {
        state.SkipWithError("the external SDK missed reports");
    } else if (!ReachedThePipeline()) {
        state.SkipWithError("the reports did not reach the pipeline");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LumafexOnGameFinished);

}  // namespace
}  // namespace tether

BENCHMARK_MAIN();
