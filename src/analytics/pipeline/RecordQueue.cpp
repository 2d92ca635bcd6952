/*
 * Stores records as length-prefixed bytes in chunks and hands whole chunks to the worker by
 * swapping vectors under the mutex. Emptied chunks come back through GiveBack, and MarkHandled
 * reports the records finished. Progress is kept as running totals, _pushed against _handled and a
 * second pair for the records that count, so waiting for records means comparing two numbers. Stop
 * lets the worker drain what is queued, while Close discards it.
 */
#include "analytics/pipeline/RecordQueue.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tether {

std::uint64_t RecordQueue::Push(std::string_view record) {
    auto size = static_cast<std::uint32_t>(record.size());
    std::size_t needed = sizeof size + record.size();
    bool counts = Counts(record);
    bool wake = false;
    std::uint64_t sequence;
    {
        std::lock_guard lock(_mutex);
        if (_closed) {
            // No worker is left to write it.
            if (counts) ++_droppedAfterClose;
            ++_handled;
            return ++_pushed;
        }
        // A record is never split: with 36 bytes left, a 40-byte record needs 44 with its length
        // and opens a new chunk.
        if (_chunks.empty() || _chunks.back().capacity - _chunks.back().size < needed) {
            // Every spare holds exactly CHUNK_BYTES, as GiveBack sees to, so a larger record has
            // to allocate.
            if (!_spareChunks.empty() && needed <= CHUNK_BYTES) {
                _chunks.push_back(std::move(_spareChunks.back()));
                _spareChunks.pop_back();
            } else {
                Chunk chunk;
                chunk.capacity = std::max(CHUNK_BYTES, needed);
                chunk.bytes.reset(new char[chunk.capacity]);
                _chunks.push_back(std::move(chunk));
            }
        }
        Chunk& chunk = _chunks.back();
        // The length goes in by memcpy because records end at any byte, so it may lie unaligned.
        std::memcpy(chunk.bytes.get() + chunk.size, &size, sizeof size);
        std::memcpy(chunk.bytes.get() + chunk.size + sizeof size, record.data(), record.size());
        chunk.size += needed;
        sequence = ++_pushed;
        if (counts) ++_countedPushed;
        // A busy worker finds the record on its next round: no wake-up per event.
        wake = _workerWaiting;
        // Cleared here so that further pushes do not notify again before the worker has run.
        _workerWaiting = false;
    }
    if (wake) _recordsChanged.notify_one();
    return sequence;
}

bool RecordQueue::Take(std::vector<Chunk>& taken, bool linger) {
    std::unique_lock lock(_mutex);
    if (linger && _chunks.empty() && !_stopping && _waitingForHandled == 0) {
        // Records that come meanwhile do not wake the worker: they wait for the linger's end.
        _recordsChanged.wait_for(lock, std::chrono::duration<double>(LINGER_SECONDS),
                                 [&] { return _stopping || _waitingForHandled > 0; });
    }
    // After a linger an empty hand-over is a valid answer; a stopping queue falls through, so that
    // its end is reported by false.
    if (linger && !_stopping) {
        taken.swap(_chunks);
        return true;
    }
    // Stopping still hands out every record already pushed.
    while (_chunks.empty() && !_stopping) {
        // Set anew on each turn: Push clears it when it notifies, and a worker asleep without it
        // would get no wake-up from the next Push.
        _workerWaiting = true;
        _recordsChanged.wait(lock);
    }
    _workerWaiting = false;
    if (_chunks.empty()) return false;
    taken.swap(_chunks);
    return true;
}

void RecordQueue::GiveBack(std::vector<Chunk>& chunks) {
    // A burst's memory goes back; the last chunks are kept, so that a steady stream of events
    // allocates nothing.
    std::size_t keepFrom = chunks.size() > MAX_SPARE_CHUNKS ? chunks.size() - MAX_SPARE_CHUNKS : 0;
    {
        std::lock_guard lock(_mutex);
        for (std::size_t i = keepFrom; i < chunks.size(); ++i) {
            Chunk& chunk = chunks[i];
            // Of five chunks given back, only the fourth and fifth get this far. One made larger
            // for a big record is let go, which keeps the spares uniform for Push.
            if (chunk.capacity != CHUNK_BYTES || _spareChunks.size() >= MAX_SPARE_CHUNKS) continue;
            chunk.size = 0;
            _spareChunks.push_back(std::move(chunk));
        }
    }
    chunks.clear();  // the rest is freed with no lock held
}

void RecordQueue::MarkHandled(std::uint64_t records, std::uint64_t counted) {
    if (records == 0) return;
    {
        std::lock_guard lock(_mutex);
        _handled += records;
        _countedHandled += counted;
    }
    _handledChanged.notify_all();
}

void RecordQueue::Stop() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _recordsChanged.notify_all();
}

std::uint64_t RecordQueue::Close() {
    std::uint64_t dropped = 0;
    std::vector<Chunk> chunks;
    {
        std::lock_guard lock(_mutex);
        _closed = true;
        std::uint64_t records = 0;
        for (const Chunk& chunk : _chunks) {
            chunk.ForEach([&](std::string_view record) {
                ++records;
                if (Counts(record)) ++dropped;
            });
        }
        // Swapped into the local vector so that the memory is freed on return, after the lock is
        // released.
        chunks.swap(_chunks);
        _droppedAfterClose += dropped;
        _handled += records;
        _countedHandled += dropped;
    }
    _handledChanged.notify_all();
    return dropped;
}

bool RecordQueue::WaitUntilHandled(std::uint64_t sequence, double timeoutSeconds) const {
    return WaitFor(timeoutSeconds, [&] { return _handled >= sequence; });
}

bool RecordQueue::WaitUntilAllHandled(double timeoutSeconds) const {
    // _pushed is read afresh at each check, so records pushed during the wait extend it.
    return WaitFor(timeoutSeconds, [&] { return _handled >= _pushed; });
}

template <typename Done>
bool RecordQueue::WaitFor(double timeoutSeconds, Done done) const {
    std::unique_lock lock(_mutex);
    if (done()) return true;
    // A worker lingering over lines it holds hands them on now.
    ++_waitingForHandled;
    _recordsChanged.notify_all();
    // wait_for gives the value of done() at the end, so records finished right at the timeout
    // still give true.
    bool handled =
        _handledChanged.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), done);
    --_waitingForHandled;
    return handled;
}

std::uint64_t RecordQueue::Pending() const {
    std::lock_guard lock(_mutex);
    return _pushed - _handled;
}

std::uint64_t RecordQueue::CountedPending() const {
    std::lock_guard lock(_mutex);
    return _countedPushed - _countedHandled;
}

std::uint64_t RecordQueue::DroppedAfterClose() const {
    std::lock_guard lock(_mutex);
    return _droppedAfterClose;
}

}  // namespace tether
