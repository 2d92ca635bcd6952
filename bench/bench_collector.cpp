// The collector under load (tether load's simulated devices, 10% of batches sent twice, every
// answer checked for exactly once) on each store, beside each store's bare loop: the same rows
// in the same groups (batches per commit as the collector made them, each batch its own
// savepoint, the repeats in the next group) written straight into SQLite, and straight into
// ClickHouse over HTTP (one INSERT a group of the rows the store makes, no id look-up, as many
// in flight as the store's writers).
// The ClickHouse runs need clickhouse-server (scripts/install-deps.sh test installs it).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "analytics_common/TempDir.h"
#include "clickhouse/ClickHouseServer.h"
#include "collector/ClickHouseClient.h"
#include "collector/ClickHouseEventStore.h"
#include "collector/Collector.h"
#include "collector/UploadReader.h"
#include "load/LoadGenerator.h"

namespace tether {
namespace {

constexpr double LOAD_SECONDS = 4.0;
constexpr double RETRY_SHARE = 0.1;

// What one store's collector run measured, for the bare loop and the ratios after it.
struct Measured {
    double eventsPerSecond = 0;
    std::int64_t events = 0;
    double batchesPerCommit = 1;
};
Measured sqliteStore;
Measured clickhouseStore;

// Every run has every counter, so that the CSV output has one set of columns.
void AllCounters(benchmark::State& state) {
    for (const char* name :
         {"events_per_s", "p50_ms", "p99_ms", "max_ms", "answers_503", "unanswered",
          "batches_per_commit", "store_vs_bare", "vs_sqlite_store"}) {
        state.counters[name] = 0;
    }
}

void Report(benchmark::State& state, const LoadReport& report) {
    state.counters["events_per_s"] = report.eventsPerSecond;
    state.counters["p50_ms"] = report.p50Ms;
    state.counters["p99_ms"] = report.p99Ms;
    state.counters["max_ms"] = report.maxMs;
    auto status = [&](int code) {
        auto found = report.statuses.find(code);
        return found == report.statuses.end() ? 0.0 : static_cast<double>(found->second);
    };
    state.counters["answers_503"] = status(503);
    state.counters["unanswered"] = status(0);
}

// Runs the load against a collector on the store; false (and the bench skipped) when the check
// fails or nothing was stored.
bool RunCollector(benchmark::State& state, CollectorSettings settings, int devices,
                  const std::string& storeUrl, const std::string& storeDb, Measured& measured) {
    AllCounters(state);
    Collector collector(settings);
    std::string error;
    if (!collector.Start(error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    LoadSettings load;
    load.url = collector.BaseUrl();
    load.devices = devices;
    load.seconds = LOAD_SECONDS;
    load.retryShare = RETRY_SHARE;
    load.progressSeconds = 0;
    load.storeUrl = storeUrl;
    load.storeDb = storeDb;
    LoadReport report;
    for (auto _ : state) {
        if (!RunLoad(load, report, error)) {
            state.SkipWithError(error.c_str());
            return false;
        }
        state.SetIterationTime(report.seconds);
    }
    CollectorStats stats = collector.Stats();
    collector.Stop();
    if (!report.failure.empty() || report.acknowledged == 0 || !report.storeChecked) {
        state.SkipWithError(("the load's check: " + report.failure).c_str());
        return false;
    }
    Report(state, report);
    measured.eventsPerSecond = report.eventsPerSecond;
    measured.events = report.acknowledged;
    measured.batchesPerCommit = stats.commits > 0 ? static_cast<double>(stats.batchesAccepted) /
                                                        static_cast<double>(stats.commits)
                                                  : 1.0;
    state.counters["batches_per_commit"] = measured.batchesPerCommit;
    state.SetItemsProcessed(report.acknowledged);
    return true;
}

// The bare loops' work: as many events as the collector stored, in batches of 1 to 50 lines
// from the same devices, grouped as the collector grouped them, a tenth of the batches again in
// the next group.
struct Group {
    std::vector<std::vector<std::string>> batches;  // lines
};
std::vector<Group> MakeGroups(const Measured& measured, std::int64_t& events) {
    std::vector<SimulatedDevice> devices;
    for (int d = 0; d < 64; ++d) devices.emplace_back(1000 + static_cast<std::uint64_t>(d));
    std::mt19937_64 random(7);
    std::vector<Group> groups;
    std::vector<std::vector<std::string>> repeats;
    events = 0;
    auto perGroup = static_cast<std::size_t>(std::max(1.0, measured.batchesPerCommit + 0.5));
    while (events < measured.events) {
        Group group;
        group.batches = std::move(repeats);
        repeats.clear();
        while (group.batches.size() < perGroup && events < measured.events) {
            SimulatedDevice& device = devices[random() % devices.size()];
            int count = static_cast<int>(random() % 50) + 1;
            std::vector<std::string> batch;
            for (int i = 0; i < count; ++i) batch.push_back(device.NextLine());
            events += count;
            if (static_cast<double>(random() % 1000) < RETRY_SHARE * 1000) repeats.push_back(batch);
            group.batches.push_back(std::move(batch));
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

// The groups' batches read as the collector reads an upload, before any clock starts: reading
// is the collector's work, and the bare loops store the same rows its store does. Empty, or why
// a batch was refused.
using ReadGroups = std::vector<std::vector<IngestBatch>>;
std::string ReadAll(const std::vector<Group>& groups, ReadGroups& read) {
    std::int64_t receivedAtMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    read.assign(groups.size(), {});
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // The events point into their batch's body: no batch moves once read.
        read[g].reserve(groups[g].batches.size());
        for (const auto& lines : groups[g].batches) {
            IngestBatch& batch = read[g].emplace_back();
            batch.body = "[";
            for (const std::string& line : lines)
                batch.body += (batch.body.size() > 1 ? "," : "") + line;
            batch.body += "]";
            batch.receivedAtMs = receivedAtMs;
            if (std::string refused = ReadUpload(batch, 64); !refused.empty()) return refused;
        }
    }
    return {};
}

void BM_CollectorSqliteFile(benchmark::State& state) {
    test::TempDir dir("tether-bench-collector");
    CollectorSettings settings;
    settings.databasePath = dir.File("events.db");
    RunCollector(state, settings, static_cast<int>(state.range(0)), "", settings.databasePath,
                 sqliteStore);
}
BENCHMARK(BM_CollectorSqliteFile)
    ->ArgName("devices")
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Baseline: the collector's SQLite work with nothing around it (same schema, WAL, synchronous
// FULL, a transaction a group, a savepoint a batch, ON CONFLICT DO NOTHING).
void BM_BareSqliteFile(benchmark::State& state) {
    AllCounters(state);
    if (sqliteStore.events == 0) {
        state.SkipWithError("the collector's SQLite run did not measure");
        return;
    }
    std::int64_t events = 0;
    ReadGroups read;
    if (std::string refused = ReadAll(MakeGroups(sqliteStore, events), read); !refused.empty()) {
        state.SkipWithError(refused.c_str());
        return;
    }
    test::TempDir dir("tether-bench-bare");
    sqlite3* db = nullptr;
    sqlite3_open(dir.File("events.db").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                 "CREATE TABLE events (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL "
                 "UNIQUE, name TEXT, received_at INTEGER NOT NULL, json TEXT NOT NULL)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO events(id, name, received_at, json) VALUES(?1, ?2, ?3, ?4) "
                       "ON CONFLICT(id) DO NOTHING",
                       -1, &insert, nullptr);
    std::int64_t stored = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const std::vector<IngestBatch>& group : read) {
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (const IngestBatch& batch : group) {
                sqlite3_exec(db, "SAVEPOINT batch", nullptr, nullptr, nullptr);
                for (const IngestEvent& event : batch.events) {
                    sqlite3_bind_text(insert, 1, event.id.data(), static_cast<int>(event.id.size()),
                                      SQLITE_STATIC);
                    sqlite3_bind_text(insert, 2, event.name.data(),
                                      static_cast<int>(event.name.size()), SQLITE_STATIC);
                    sqlite3_bind_int64(insert, 3, batch.receivedAtMs);
                    sqlite3_bind_text(insert, 4, event.raw.data(),
                                      static_cast<int>(event.raw.size()), SQLITE_STATIC);
                    if (sqlite3_step(insert) == SQLITE_DONE) stored += sqlite3_changes(db);
                    sqlite3_reset(insert);
                }
                sqlite3_exec(db, "RELEASE batch", nullptr, nullptr, nullptr);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    if (stored != events) {
        state.SkipWithError("the bare loop did not store every event once");
        return;
    }
    double rate = static_cast<double>(stored) / seconds;
    state.counters["events_per_s"] = rate;
    // The goal: the collector's SQLite store keeps at least 0.8 of this.
    state.counters["store_vs_bare"] = sqliteStore.eventsPerSecond / rate;
    state.SetItemsProcessed(stored);
}
BENCHMARK(BM_BareSqliteFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CollectorClickHouse(benchmark::State& state) {
    std::string reason;
    test::ClickHouseServer* server = test::SharedClickHouse(reason);
    if (!server) {
        state.SkipWithError(("skipped: " + reason).c_str());
        return;
    }
    test::ClickHouseDatabase database(*server);
    CollectorSettings settings;
    settings.storeUrl = database.StoreUrl();
    Measured measured;
    if (!RunCollector(state, settings, static_cast<int>(state.range(0)), settings.storeUrl, "",
                      measured)) {
        return;
    }
    if (state.range(0) == 64) {
        clickhouseStore = measured;
        // The goal: at least 3 times the SQLite store under the same load.
        if (sqliteStore.eventsPerSecond > 0)
            state.counters["vs_sqlite_store"] =
                measured.eventsPerSecond / sqliteStore.eventsPerSecond;
    }
}
BENCHMARK(BM_CollectorClickHouse)
    ->ArgName("devices")
    ->Arg(64)
    ->Arg(400)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Baseline: the same rows in the same groups straight into ClickHouse, one INSERT a group of
// the rows new to it, into the collector's tables (the id table fed on each insert), as many
// inserts at once as the store sends.
void BM_BareClickHouse(benchmark::State& state) {
    AllCounters(state);
    std::string reason;
    test::ClickHouseServer* server = test::SharedClickHouse(reason);
    if (!server) {
        state.SkipWithError(("skipped: " + reason).c_str());
        return;
    }
    if (clickhouseStore.events == 0) {
        state.SkipWithError("the collector's ClickHouse run did not measure");
        return;
    }
    std::int64_t events = 0;
    ReadGroups read;
    if (std::string refused = ReadAll(MakeGroups(clickhouseStore, events), read);
        !refused.empty()) {
        state.SkipWithError(refused.c_str());
        return;
    }
    test::ClickHouseDatabase database(*server);
    {
        // The collector's own schema.
        CollectorSettings settings;
        settings.storeUrl = database.StoreUrl();
        Collector collector(settings);
        std::string error;
        if (!collector.Start(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        collector.Stop();
    }
    const std::string insert = ClickHouseEventStore::InsertInto(database.Name() + ".events");
    std::int64_t stored = 0;
    double seconds = 0;
    std::string failure;
    for (auto _ : state) {
        // As many inserts in flight as the store keeps, each writer with a client of its own,
        // taking the groups in order: which rows of a group are new is settled when it is taken.
        std::mutex taking;
        std::size_t next = 0;
        std::unordered_set<std::string_view> seen;
        std::uint64_t seq = 1;
        auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> writers;
        for (int w = 0; w < ClickHouseEventStore::WRITERS; ++w) {
            writers.emplace_back([&] {
                ClickHouseClient client(server->Endpoint());
                std::vector<std::pair<const IngestEvent*, std::int64_t>> fresh;
                std::string rows;
                while (true) {
                    std::uint64_t first = 0;
                    fresh.clear();
                    {
                        std::lock_guard lock(taking);
                        if (next == read.size() || !failure.empty()) return;
                        for (const IngestBatch& batch : read[next++]) {
                            for (const IngestEvent& event : batch.events) {
                                if (seen.insert(event.id).second)
                                    fresh.emplace_back(&event, batch.receivedAtMs);
                            }
                        }
                        first = seq;
                        seq += fresh.size();
                        stored += static_cast<std::int64_t>(fresh.size());
                    }
                    if (fresh.empty()) continue;
                    rows.clear();
                    for (const auto& [event, receivedAtMs] : fresh)
                        ClickHouseEventStore::AppendRow(rows, first++, *event, receivedAtMs);
                    ClickHouseAnswer answer = client.Run(insert, rows);
                    if (!answer.ok) {
                        std::lock_guard lock(taking);
                        if (failure.empty()) failure = answer.error;
                        return;
                    }
                }
            });
        }
        for (std::thread& writer : writers) writer.join();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    if (stored != events ||
        database.Query("SELECT count() FROM events") != std::to_string(stored) + "\n") {
        state.SkipWithError("the bare loop's rows are not all in ClickHouse");
        return;
    }
    state.counters["events_per_s"] = static_cast<double>(stored) / seconds;
    state.counters["store_vs_bare"] =
        clickhouseStore.eventsPerSecond / (static_cast<double>(stored) / seconds);
    state.SetItemsProcessed(stored);
}
BENCHMARK(BM_BareClickHouse)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tether

BENCHMARK_MAIN();
