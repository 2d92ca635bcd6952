/*
 * Serves preferences from a memory cache and writes changes to a database file on a worker thread.
 * A setter updates the cache and the queue together; Run waits for work and WritePending drains
 * the queue in order. _queued and _committed count changes, and Flush, WaitUntilCommitted and the
 * destructor compare them to learn what has reached the file. A damaged file is moved aside and
 * refilled from the whole cache, while other failures are retried after RETRY_SECONDS.
 */
#include "engine/prefs/SqlitePreferenceStore.h"

#include <filesystem>
#include <iterator>
#include <system_error>

namespace tether {

namespace {

using Outcome = PrefsDatabase::Outcome;

// Whether anything is at `path`; nullopt when that cannot be told (a folder we may not look into).
std::optional<bool> FileExists(const std::string& path) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (!ec) return status.type() != std::filesystem::file_type::not_found;
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
        return false;
    return std::nullopt;
}

}  // namespace

SqlitePreferenceStore::SqlitePreferenceStore(std::string path, Log& log, const IClock& clock,
                                             bool failureSaid)
    : _path(std::move(path)), _log(log), _clock(clock), _failureSaid(failureSaid), _file(_path) {
    MemoryPreferenceStore::Values values;
    PrefsDatabase::Result opened = _file.OpenAndLoad(values);
    // With the damaged file out of the way, the second open can start a fresh one.
    if (opened.outcome == Outcome::Damaged) {
        MoveAside(opened.message);
        opened = _file.OpenAndLoad(values);
    }
    if (!opened.Ok()) {
        std::optional<bool> exists = FileExists(_path);
        // When existence cannot be told, the file is taken to exist, so that it is not treated as
        // a fresh start.
        if (exists.value_or(true)) {
            // A file that cannot be opened for writing may still be readable; its values then fill
            // the cache while the worker keeps trying to write.
            PrefsDatabase::Result read = PrefsDatabase::ReadOnly(_path, values);
            if (read.outcome == Outcome::Damaged) {
                MoveAside(read.message);
            } else if (!read.Ok()) {
                // What the file holds is unknown, so writing is given up for this run: a later
                // write could replace values that were not loaded.
                _writable = false;
            }
        }
        // Makes the worker begin with the timed wait instead of trying again at once.
        _failing = true;
        _retryAt = _clock.Monotonic() + RETRY_SECONDS;
        if (_writable) {
            ReportFailure("open " + _path + " for writing", opened.message);
        } else {
            SayFailure("prefs: cannot read " + _path + " (" + opened.message +
                       "); the file is left as it is and preferences are kept in memory for this "
                       "run only");
        }
    }
    // The cache is filled before the worker starts, since a rewrite would save whatever the cache
    // holds.
    _cache.Replace(std::move(values));
    if (_writable) _worker = std::jthread([this](std::stop_token stop) { Run(stop); });
}

SqlitePreferenceStore::~SqlitePreferenceStore() {
    // The stop also ends a retry wait, and Run makes one more pass before it returns. After the
    // join the counters can be read without the lock.
    if (_worker.joinable()) {
        _worker.request_stop();
        _worker.join();
    }
    if (_writable && _committed < _queued) {
        _log.Error("prefs: " + std::to_string(_queued - _committed) +
                   " changes could not be written to " + _path + " before the store closed");
    }
    _file.Close();
}

void SqlitePreferenceStore::SetInt(std::string_view key, std::int32_t value) {
    Queue(key, value);
}

void SqlitePreferenceStore::SetFloat(std::string_view key, float value) {
    Queue(key, value);
}

void SqlitePreferenceStore::SetString(std::string_view key, std::string_view value) {
    Queue(key, std::string(value));
}

void SqlitePreferenceStore::DeleteKey(std::string_view key) {
    Queue(key, std::nullopt);
}

// Cache and queue change under one lock, so the file receives changes in the order the cache took
// them. The cache's own mutex is taken inside _mutex, here and in WritePending; keep that order.
void SqlitePreferenceStore::Queue(std::string_view key,
                                  std::optional<MemoryPreferenceStore::Value> value) {
    bool wake = false;
    {
        std::lock_guard lock(_mutex);
        if (value) {
            _cache.Set(key, *value);
        } else if (_cache.HasKey(key)) {
            _cache.DeleteKey(key);
        } else {
            return;  // neither the memory copy nor, once the queue is written, the file has it
        }
        if (!_writable) return;
        _pending.push_back({std::string(key), std::move(value)});
        ++_queued;
        // Waking the worker is the one system call a change costs; the first change of a burst
        // pays it, the others find the worker awake.
        wake = _workerIdle;
        _workerIdle = false;
    }
    if (wake) _wake.notify_one();
}

// Waits for the changes queued before the call; later ones do not prolong it. It gives up at the
// first pass that fails after it began, and failures are counted because _failing may already be
// set from an earlier pass.
bool SqlitePreferenceStore::Flush() {
    std::unique_lock lock(_mutex);
    if (!_writable) return false;
    std::uint64_t target = _queued;
    std::uint64_t failures = _failedPasses;
    if (_committed >= target) return true;
    // An idle worker wakes on the flag and the notify, a waiting one on the stop request, and one
    // busy writing finds the flag on its next turn.
    _tryNow = true;
    if (_retryWait) _retryWait->request_stop();
    _wake.notify_one();
    _passDone.wait(lock, [&] { return _committed >= target || _failedPasses > failures; });
    return _committed >= target;
}

// Does not hurry the worker, and a failed pass does not end the wait.
bool SqlitePreferenceStore::WaitUntilCommitted(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    std::uint64_t target = _queued;
    return _passDone.wait_for(lock, timeout, [&] { return _committed >= target; });
}

bool SqlitePreferenceStore::IsPersistent() const {
    std::lock_guard lock(_mutex);
    return _writable && !_failing;
}

void SqlitePreferenceStore::Run(std::stop_token stop) {
    for (;;) {
        bool stopping = false;
        {
            std::unique_lock lock(_mutex);
            if (!_failing) {
                _workerIdle = true;
                _wake.wait(lock, stop, [&] { return !_pending.empty() || _rewriteAll || _tryNow; });
                _workerIdle = false;
            } else if (!_tryNow && !stop.stop_requested()) {
                // A flush or the store closing cuts the wait short.
                std::stop_source retry;
                // Set and cleared under the lock, before retry goes out of scope, so Flush cannot
                // reach a dead object. The lock is released for the wait itself, so setters are
                // not held up.
                _retryWait = &retry;
                lock.unlock();
                {
                    // If the stop came just before this line, the callback runs at once and the
                    // wait still ends.
                    std::stop_callback closing(stop, [&retry] { retry.request_stop(); });
                    _clock.WaitUntil(_retryAt, retry.get_token());
                }
                lock.lock();
                _retryWait = nullptr;
            }
            // Cleared before the pass, so a flush that arrives during it gets another.
            _tryNow = false;
            // Read before the pass: a stop that comes during it leads to one more round, which
            // picks up what was queued meanwhile.
            stopping = stop.stop_requested();
        }
        bool written = WritePending();
        {
            std::lock_guard lock(_mutex);
            _failing = !written;
            if (!written) ++_failedPasses;
        }
        _passDone.notify_all();
        if (stopping) return;
    }
}

// Makes one pass over the queue. A change taken from _pending ends up committed, back in _pending,
// or counted in _absorbed until a full rewrite succeeds. Say the third of 5 writes finds damage: 2
// are committed and 3 absorbed. If one more is queued before the rewrite, it makes 4, all
// committed by the one transaction.
bool SqlitePreferenceStore::WritePending() {
    PrefsDatabase::Result result;
    // A second round only after the file turned out damaged and was replaced by a fresh one.
    for (int round = 0; round < 2; ++round) {
        if (!_file.IsOpen()) {
            // The memory copy is ahead of the file; what the file holds needs no reading.
            MemoryPreferenceStore::Values ignored;
            result = _file.OpenAndLoad(ignored);
        }
        std::deque<Change> batch;
        MemoryPreferenceStore::Values snapshot;
        std::uint64_t absorbed = 0;
        bool rewrite = false;
        if (result.Ok()) {
            std::lock_guard lock(_mutex);
            rewrite = _rewriteAll;
            if (rewrite) {
                // The memory copy holds every queued change: one transaction writes them all.
                snapshot = _cache.Snapshot();
                _absorbed += _pending.size();
                _pending.clear();
                absorbed = _absorbed;
            } else {
                batch.swap(_pending);
            }
        }
        std::size_t done = 0;
        if (result.Ok() && rewrite) {
            result = _file.WriteAll(snapshot);
        } else {
            for (; done < batch.size(); ++done) {
                result = _file.Write(batch[done].key, batch[done].value);
                if (!result.Ok()) break;
            }
        }
        {
            std::lock_guard lock(_mutex);
            if (rewrite && result.Ok()) {
                _committed += absorbed;
                _absorbed -= absorbed;
                _rewriteAll = false;
            } else if (!rewrite) {
                _committed += done;
                // Damage found on opening comes here with an empty batch; the rewrite is still
                // needed, as the fresh file lacks the older values.
                if (result.outcome == Outcome::Damaged) {
                    _absorbed += batch.size() - done;
                    _rewriteAll = true;
                } else {
                    // Unwritten changes go back in front of newer ones: if B fails in A, B, C
                    // while D is queued, the queue becomes B, C, D, and the last value of a key
                    // still wins.
                    _pending.insert(_pending.begin(), std::make_move_iterator(batch.begin() + done),
                                    std::make_move_iterator(batch.end()));
                }
            }
        }
        if (result.outcome != Outcome::Damaged) break;
        _file.Close();
        MoveAside(result.message);
    }
    if (!result.Ok()) {
        ReportFailure("write to " + _path, result.message);
        _retryAt = _clock.Monotonic() + RETRY_SECONDS;
        return false;
    }
    ReportRecovery();
    return true;
}

void SqlitePreferenceStore::MoveAside(const std::string& reason) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string aside = _path + ".corrupt";
    // Earlier damaged files are kept: the names tried are .corrupt, .corrupt-1, .corrupt-2 and so
    // on.
    for (int n = 1; fs::exists(aside, ec); ++n) aside = _path + ".corrupt-" + std::to_string(n);
    fs::rename(_path, aside, ec);
    if (ec) {
        fs::remove(_path, ec);
        aside = "(removed: it could not be renamed)";
    }
    // A journal left beside the damaged file belongs to it, not to the fresh one.
    for (const char* suffix : {"-wal", "-shm"}) {
        std::error_code ignored;
        fs::remove(_path + suffix, ignored);
    }
    _log.Error("prefs: " + _path + " is not a readable preference database (" + reason +
               "); moved it to " + aside + " and started a fresh store");
}

// Speaks once per run of failures; ReportRecovery rearms it after a pass that succeeds.
void SqlitePreferenceStore::ReportFailure(const std::string& doing, const std::string& reason) {
    if (_reported) return;
    _reported = true;
    SayFailure("prefs: cannot " + doing + " (" + reason +
               "); preferences are served from memory and written when the file can take them "
               "again. Check that the data folder is writable and has space.");
}

void SqlitePreferenceStore::SayFailure(const std::string& message) {
    if (_failureSaid) {
        _log.Info(message);
    } else {
        _log.Error(message);
    }
}

void SqlitePreferenceStore::ReportRecovery() {
    if (!_reported) return;
    _reported = false;
    _log.Info("prefs: " + _path + " takes writes again; the preferences kept in memory are saved");
}

}  // namespace tether
