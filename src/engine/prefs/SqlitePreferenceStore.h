#pragma once
// The preference store on one SQLite file (prefs.sqlite3 in the data folder). Every value lives
// in memory, so reads and writes return at once and the caller never waits for the disk; a worker
// thread commits the changes behind, in order, each as its own transaction (WAL with
// synchronous=NORMAL: a committed change survives the process being killed, not a power cut).
// Flush and the destructor wait for what is queued.
//
// Only a file that SQLite reports as corrupt or not a database is moved aside (logged as an
// error), and a fresh store starts in its place. Any other failure (full disk, I/O error, busy,
// read-only) leaves the file as it is: the values are served from memory, the worker tries the
// writes again every RETRY_SECONDS of engine-clock time, and the log says so once. A file that
// exists but cannot be read at all is never written in that run: what the game reads then is not
// what the file holds, and writing it back would overwrite the player's counters.
//
// Thread-safe. After the constructor, only the worker touches the connection; `_mutex` guards
// the queue and the counters, and keeps the memory copy in the order of the queue.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "engine/prefs/MemoryPreferenceStore.h"
#include "engine/prefs/detail/PrefsDatabase.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Prefs.h"

namespace tether {

class SqlitePreferenceStore : public IPreferenceStore {
  public:
    static constexpr const char* FILE_NAME = "prefs.sqlite3";
    // Engine-clock seconds between two tries while the file cannot be written.
    static constexpr double RETRY_SECONDS = 10.0;

    // Opens and reads the file on the calling thread (once, at start-up). `failureSaid`: the
    // caller has already told the user that the data folder takes no writes, so the store's own
    // failures to write are logged at info level only, not said a second time.
    SqlitePreferenceStore(std::string path, Log& log, const IClock& clock,
                          bool failureSaid = false);
    // Commits what is queued (one last try when writes were failing).
    ~SqlitePreferenceStore() override;
    SqlitePreferenceStore(const SqlitePreferenceStore&) = delete;
    SqlitePreferenceStore& operator=(const SqlitePreferenceStore&) = delete;

    std::int32_t GetInt(std::string_view key) const override { return _cache.GetInt(key); }
    float GetFloat(std::string_view key) const override { return _cache.GetFloat(key); }
    std::string GetString(std::string_view key) const override { return _cache.GetString(key); }
    bool HasKey(std::string_view key) const override { return _cache.HasKey(key); }
    // Every change goes through the cache.
    std::uint64_t Revision() const override { return _cache.Revision(); }
    bool CopyString(std::string_view key, std::string& into) const override {
        return _cache.CopyString(key, into);
    }
    void SetInt(std::string_view key, std::int32_t value) override;
    void SetFloat(std::string_view key, float value) override;
    void SetString(std::string_view key, std::string_view value) override;
    void DeleteKey(std::string_view key) override;

    // Blocks until every change made before the call is committed, trying at once when writes
    // were failing; false when that try failed too (or the run is in memory only). For shutdown,
    // the application going to the background, and tests; never from the frame loop.
    bool Flush();
    // Blocks until every change made before the call is committed, without prompting a try;
    // false when `timeout` (real time) passed first. For tests of the timed retry.
    bool WaitUntilCommitted(std::chrono::milliseconds timeout);

    // False while changes are kept in memory only (the file cannot be opened or written now).
    bool IsPersistent() const;
    const std::string& Path() const { return _path; }

  private:
    struct Change {
        std::string key;
        std::optional<MemoryPreferenceStore::Value> value;  // none: delete the key
    };

    void Queue(std::string_view key, std::optional<MemoryPreferenceStore::Value> value);
    void Run(std::stop_token stop);
    // One pass of the worker over what is queued; false when the file could not take it.
    bool WritePending();
    bool Reopen();
    void MoveAside(const std::string& reason);
    void ReportFailure(const std::string& doing, const std::string& reason);
    // An error, or an information line where the caller has said it already.
    void SayFailure(const std::string& message);
    void ReportRecovery();

    std::string _path;
    Log& _log;
    const IClock& _clock;
    const bool _failureSaid;
    MemoryPreferenceStore _cache;
    PrefsDatabase _file;  // the worker's only, after the constructor

    mutable std::mutex _mutex;
    std::condition_variable_any _wake;  // the worker: something is queued, or a flush wants a try
    std::condition_variable _passDone;  // flushes: the worker finished a pass
    std::deque<Change> _pending;        // in the order they were made
    // The file must be rewritten from the memory copy, which already holds every change counted
    // in `_absorbed` (after a damaged file was replaced).
    bool _rewriteAll = false;
    std::uint64_t _absorbed = 0;
    std::uint64_t _queued = 0;     // changes made so far
    std::uint64_t _committed = 0;  // of those, committed to the file
    std::uint64_t _failedPasses = 0;
    bool _tryNow = false;
    std::stop_source* _retryWait = nullptr;  // the worker's wait for the next try, while it waits
    bool _failing = false;                   // the last try failed
    bool _workerIdle = false;                // the worker waits for changes and needs waking
    // False for a run in memory only: the file exists but could not be read.
    bool _writable = true;

    // Touched by the worker alone.
    bool _reported = false;  // the current failure is in the log
    double _retryAt = 0.0;   // engine-clock time of the next try while failing

    std::jthread _worker;
};

}  // namespace tether
