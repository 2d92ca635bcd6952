// What a game start and finish cost the main thread in preference writes: the game count at the
// start; the level, the successful-game count and a new best score at the finish (four changes,
// the most a game makes). The baseline commits each change on the calling thread with a full
// sync, as the store did before it wrote behind; both run on the same kind of file, schema and
// keys. Games are seconds apart, so the store's worker has written the last game's changes and
// gone back to waiting when the next game starts: between games, outside the timed part, the
// store is flushed and the worker given a moment to park (waking it is part of what a game pays).
// Besides the mean, each run reports the median, the 99th percentile and the worst game: the hitch
// a player would see.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <variant>
#include <vector>

#include "analytics_common/TempDir.h"
#include "engine/Clocks.h"
#include "engine/prefs/SqlitePreferenceStore.h"

namespace tether {
namespace {

// The store as it was: WAL with synchronous=FULL, one committed upsert per change on the caller.
class SynchronousStore : public IPreferenceStore {
  public:
    explicit SynchronousStore(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(_db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(_db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        sqlite3_exec(_db,
                     "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL,"
                     " type INTEGER NOT NULL, value NOT NULL) WITHOUT ROWID",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(_db,
                           "INSERT INTO prefs(key, type, value) VALUES(?1, ?2, ?3) ON "
                           "CONFLICT(key) DO UPDATE SET type = excluded.type, value = "
                           "excluded.value",
                           -1, &_upsert, nullptr);
    }
    ~SynchronousStore() override {
        sqlite3_finalize(_upsert);
        sqlite3_close_v2(_db);
    }

    std::int32_t GetInt(std::string_view key) const override { return Read<std::int32_t>(key); }
    float GetFloat(std::string_view key) const override { return Read<float>(key); }
    std::string GetString(std::string_view key) const override { return Read<std::string>(key); }
    bool HasKey(std::string_view key) const override { return _values.count(key) > 0; }
    std::uint64_t Revision() const override { return _revision; }
    void SetInt(std::string_view key, std::int32_t value) override {
        ++_revision;
        _values[std::string(key)] = value;
        Commit(key, 0, [&] { sqlite3_bind_int64(_upsert, 3, value); });
    }
    void SetFloat(std::string_view key, float value) override {
        ++_revision;
        _values[std::string(key)] = value;
        Commit(key, 1, [&] { sqlite3_bind_double(_upsert, 3, value); });
    }
    void SetString(std::string_view key, std::string_view value) override {
        ++_revision;
        _values[std::string(key)] = std::string(value);
        Commit(key, 2, [&] {
            sqlite3_bind_text(_upsert, 3, value.data(), static_cast<int>(value.size()),
                              SQLITE_TRANSIENT);
        });
    }
    void DeleteKey(std::string_view key) override {
        ++_revision;
        if (auto it = _values.find(key); it != _values.end()) _values.erase(it);
    }

  private:
    template <class T>
    T Read(std::string_view key) const {
        auto it = _values.find(key);
        if (it == _values.end()) return T{};
        const T* value = std::get_if<T>(&it->second);
        return value ? *value : T{};
    }
    template <class BindValue>
    void Commit(std::string_view key, int type, BindValue bindValue) {
        sqlite3_reset(_upsert);
        sqlite3_bind_text(_upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(_upsert, 2, type);
        bindValue();
        sqlite3_step(_upsert);
        sqlite3_reset(_upsert);
    }

    sqlite3* _db = nullptr;
    sqlite3_stmt* _upsert = nullptr;
    std::map<std::string, std::variant<std::int32_t, float, std::string>, std::less<>> _values;
    std::uint64_t _revision = 0;
};

// The changes one game makes, in the order the analytics front makes them.
void PlayOneGame(IPreferenceStore& prefs, float score) {
    prefs.SetInt("Drelbeck_GameCount", prefs.GetInt("Drelbeck_GameCount") + 1);
    prefs.SetString("Drelbeck_Level", "level_1");
    prefs.SetInt("Drelbeck_SuccessfulGameCount", prefs.GetInt("Drelbeck_SuccessfulGameCount") + 1);
    if (prefs.GetFloat("Drelbeck_HighScore") < score) prefs.SetFloat("Drelbeck_HighScore", score);
}

template <class Store>
void MeasureGames(benchmark::State& state, Store& store) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> games;
    float score = 0.0f;
    for (auto _ : state) {
        auto start = Clock::now();
        PlayOneGame(store, score += 1.0f);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        games.push_back(seconds);
        if constexpr (requires { store.Flush(); }) {
            store.Flush();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    std::sort(games.begin(), games.end());
    auto at = [&](double share) {
        return games[std::min(games.size() - 1, static_cast<std::size_t>(share * games.size()))] *
               1e6;
    };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = games.back() * 1e6;
}

void BM_GamePrefsSynchronousBaseline(benchmark::State& state) {
    test::TempDir dir{"tether-bench-prefs"};
    SynchronousStore store(dir.File("prefs.sqlite3"));
    MeasureGames(state, store);
}
BENCHMARK(BM_GamePrefsSynchronousBaseline)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_GamePrefsStore(benchmark::State& state) {
    test::TempDir dir{"tether-bench-prefs"};
    Log log;
    ManualClock clock;
    SqlitePreferenceStore store(dir.File("prefs.sqlite3"), log, clock);
    MeasureGames(state, store);
}
// A fixed number of games: each one also waits for the worker to park.
BENCHMARK(BM_GamePrefsStore)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
}  // namespace tether

BENCHMARK_MAIN();
