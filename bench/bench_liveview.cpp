// The live view's share of the collector's work: checking an event line beside the parse any
// check must make, and a push of 50 new events with no page open beside one with four pages
// reading the stream.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "collector/Collector.h"
#include "collector/EventLineCheck.h"
#include "liveview/EventLines.h"
#include "liveview/LiveStream.h"

namespace tether {
namespace {

const std::string LINE = test::GoodLine();

// Nanoseconds a line of each, for the check's ratio to its baseline in the same run.
double parseNsPerLine = 0;

// Baseline: the line read into an ordered document, which is all a check needs to start from.
void BM_ParseLineBaseline(benchmark::State& state) {
    std::int64_t members = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto document = nlohmann::ordered_json::parse(LINE);
        members += static_cast<std::int64_t>(document.size());
        benchmark::DoNotOptimize(document);
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (members != state.iterations() * 23) return state.SkipWithError("a parse lost members");
    parseNsPerLine = std::chrono::duration<double, std::nano>(elapsed).count() /
                     static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseLineBaseline);

void BM_CheckEventLine(benchmark::State& state) {
    std::int64_t passed = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        EventLineReport report = CheckEventLine(LINE);
        passed += report.Ok() && report.members.size() == 23;
        benchmark::DoNotOptimize(report);
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (passed != state.iterations()) return state.SkipWithError("a check did not pass the line");
    double checkNsPerLine = std::chrono::duration<double, std::nano>(elapsed).count() /
                            static_cast<double>(state.iterations());
    if (parseNsPerLine > 0) state.counters["vs_parse"] = checkNsPerLine / parseNsPerLine;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckEventLine);

// Microseconds a batch with no page open, for the pages' ratio to it in the same run.
double alonePushUs = 0;

// One batch of 50 events never seen before, posted to a collector on loopback.
void BM_PushBatch(benchmark::State& state) {
    Collector collector;
    std::string error;
    if (!collector.Start(error)) return state.SkipWithError(error.c_str());
    std::vector<std::unique_ptr<test::LiveStream>> pages;
    for (int i = 0; i < state.range(0); ++i) {
        pages.push_back(std::make_unique<test::LiveStream>(collector.Port(), "", false));
        if (!pages.back()->WaitFor("retry:")) return state.SkipWithError("no stream");
    }
    httplib::Client client("127.0.0.1", collector.Port());
    unsigned counter = 0;
    double pushSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string body = "[";
        for (int e = 0; e < 50; ++e) {
            char id[40];
            std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", counter++);
            body += (e ? "," : "") + test::GoodLine("game_start", id);
        }
        body += "]";
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        auto result = client.Post(Collector::PATH, body, "application/json");
        pushSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result || result->status != 200) return state.SkipWithError("push failed");
    }
    // Every page was fed what was stored, not only opened.
    for (const auto& page : pages) {
        if (!page->WaitFor("event: stored")) return state.SkipWithError("a page got no events");
    }
    double pushUs = 1e6 * pushSeconds / static_cast<double>(state.iterations());
    if (pages.empty()) alonePushUs = pushUs;
    state.counters["vs_no_page"] = alonePushUs > 0 ? pushUs / alonePushUs : 0;
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_PushBatch)
    ->ArgName("pages")
    ->Arg(0)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tether

BENCHMARK_MAIN();
