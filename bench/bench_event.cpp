// A typical game_finish event (data and two custom variables): our builder and writer against
// nlohmann-json writing the same object.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "analytics/events/AnalyticsUtil.h"
#include "analytics/events/Event.h"
#include "analytics/storage/AnalyticsContext.h"
#include "analytics/storage/AnalyticsSessionHelper.h"
#include "analytics_common/LocalServices.h"
#include "engine/Clocks.h"
#include "engine/appservices/HostAppServices.h"
#include "engine/prefs/MemoryPreferenceStore.h"
#include "platform/Uuid.h"

namespace tether {
namespace {

// Members are built in declaration order, and each later one leans on an earlier one: loop takes
// clock, and app takes loop. Keep that order when adding a member.
struct Rig {
    ManualClock clock;
    MainLoop loop{clock};
    Log log;
    MemoryPreferenceStore prefs;
    HostAppServices app{[] {
                            AppServicesSettings settings;
                            settings.deviceModel = "TestPhone 7";
                            settings.operatingSystem = "Android OS 13 / API-33";
                            settings.localeCountry = "FR";
                            return settings;
                        }(),
                        loop};
    // Left empty at first because it needs the services above; the constructor body fills it once
    // they all exist.
    std::optional<AnalyticsContext> context;
    SessionParameters parameters{{AnalyticParameters::DrelbeckVersion, "5.0.3_LX"},
                                 {AnalyticParameters::AbTestCohortUuid, ""}};

    Rig() {
        context.emplace(test::LocalServices(clock, loop, log, prefs, app));
        // Learn the advertising id once, as a running game has.
        context->SessionHelper().GetAdvertisingId(nullptr);
        // Runs what the id request left on the loop, so the id is settled before a benchmark makes
        // its first event.
        loop.RunDue();
    }
};

// None, with the bench failed, when the event was not handed on (the advertising id not known).
std::optional<Event> MakeGameFinish(Rig& rig, benchmark::State& state) {
    // These values are repeated by hand in SameObject; change both together, or the two writers no
    // longer produce the same object.
    std::string data = AnalyticsUtil::ConvertDictionaryToJson({{"level", std::string("Testscene3")},
                                                               {"game_count", std::int32_t{17}},
                                                               {"status", true},
                                                               {"score", 1234.5f}});
    std::string cvars = AnalyticsUtil::ConvertDictionaryToCustomVarJson(
        {{"mode", std::string("daily")}, {"hooks", std::int32_t{23}}});
    auto& session = rig.context->SessionHelper();
    std::optional<Event> made;
    // The callback stores into the local made, so it has to run before this function returns; the
    // check below turns a callback that has not run into a skipped benchmark.
    Event::Create({rig.clock, rig.app, rig.context->UserIds(), session}, "game_finish",
                  rig.parameters, std::move(data), std::move(cvars), std::nullopt,
                  session.SessionId(), session.SessionLength(), session.SessionCount(),
                  [&](Event event) { made = std::move(event); });
    if (!made) state.SkipWithError("no event was made");
    return made;
}

// Copies the event's values in their own order, which ordered_json keeps, then sets the two nested
// objects by hand.
nlohmann::ordered_json SameObject(const Event& event) {
    nlohmann::ordered_json json;
    for (const auto& [key, value] : event.Values()) {
        std::visit(
            [&, &key = key](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // An unset value has no JSON form of its own here, so it becomes an empty string
                // and its key stays in the object.
                if constexpr (std::is_same_v<T, std::monostate>) {
                    json[key] = "";
                } else {
                    json[key] = v;
                }
            },
            value);
    }
    // Assigning replaces whatever the loop copied under this key, so the library has a nested
    // object to write instead of ready-made text.
    json["data"] = {
        {"level", "Testscene3"}, {"game_count", 17}, {"status", true}, {"score", 1234.5f}};
    // Each custom variable becomes a numbered key and value pair, and the integer 23 of hooks is
    // given as the text "23".
    json["cvars"] = {
        {"c0_key", "mode"}, {"c0_val", "daily"}, {"c1_key", "hooks"}, {"c1_val", "23"}};
    return json;
}

// The timed loop covers both dictionary conversions, Event::Create and ToJson; only the Rig is set
// up outside it.
void BM_EventBuildAndWrite(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        std::optional<Event> event = MakeGameFinish(rig, state);
        // MakeGameFinish has already marked the run as skipped, and the loop must be left after
        // that.
        if (!event) break;
        std::string line = event->ToJson();
        benchmark::DoNotOptimize(line.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventBuildAndWrite);

void BM_EventWriteOnly(benchmark::State& state) {
    Rig rig;
    // Made once before the loop, so only ToJson is timed.
    std::optional<Event> event = MakeGameFinish(rig, state);
    if (!event) return;
    for (auto _ : state) {
        std::string line = event->ToJson();
        benchmark::DoNotOptimize(line.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventWriteOnly);

// Baselines: nlohmann-json building (from the same values, with a new id) and writing the object,
// and writing it alone.
void BM_NlohmannBuildAndWrite(benchmark::State& state) {
    Rig rig;
    std::optional<Event> event = MakeGameFinish(rig, state);
    if (!event) return;
    for (auto _ : state) {
        nlohmann::ordered_json json = SameObject(*event);
        // Overwrites the id copied from the one shared event, so each pass also pays for making an
        // id, as building an event does.
        json["id"] = NewUuid();
        std::string line = json.dump();
        benchmark::DoNotOptimize(line.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NlohmannBuildAndWrite);

void BM_NlohmannWriteOnly(benchmark::State& state) {
    Rig rig;
    std::optional<Event> event = MakeGameFinish(rig, state);
    if (!event) return;
    // Built outside the loop, which leaves dump as the only timed work.
    nlohmann::ordered_json json = SameObject(*event);
    for (auto _ : state) {
        std::string line = json.dump();
        benchmark::DoNotOptimize(line.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NlohmannWriteOnly);

}  // namespace
}  // namespace tether

BENCHMARK_MAIN();
