/*
 * Moves log lines from the writing threads to one worker through a shared byte buffer. Write packs
 * a line into _waiting under _mutex; Run swaps the whole buffer out, unlocks and unpacks it into
 * the inner sink. _writing marks the time when lines have left _waiting but are not out yet, and
 * _linesOut tells waiting threads that a batch is done.
 */
#include "engine/WriteBehindLogSink.h"

#include <cstdint>
#include <cstring>

namespace tether {

WriteBehindLogSink::WriteBehindLogSink(std::shared_ptr<ILogSink> sink) : _sink(std::move(sink)) {
    _worker = std::thread([this] { Run(); });
}

WriteBehindLogSink::~WriteBehindLogSink() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _linesWaiting.notify_one();
    _worker.join();
}

void WriteBehindLogSink::Write(LogLevel level, std::string_view message) {
    std::unique_lock lock(_mutex);
    if (level >= LogLevel::Warning) {
        // In its place after the lines before it, and out before the caller goes on.
        WaitUntilOut(lock);
        // The mutex stays held during this write, which keeps the worker from starting a batch
        // beside it.
        _sink->Write(level, message);
        return;
    }
    // Room is checked before the line is added, so the buffer can pass the limit by the lines let
    // in just below it.
    _linesOut.wait(lock, [&] { return _waiting.size() < MAX_BYTES_WAITING; });
    auto size = static_cast<std::uint32_t>(message.size());
    char header[1 + sizeof size];
    header[0] = static_cast<char>(level);
    std::memcpy(header + 1, &size, sizeof size);
    // A worker that is looking every few milliseconds finds the line by itself: waking it costs
    // the caller a system call, more than the line.
    bool wake = _asleep;
    // Cleared by the writer, so that further lines arriving before the worker runs do not notify
    // it again.
    _asleep = false;
    _waiting.append(header, sizeof header);
    _waiting.append(message);
    lock.unlock();
    if (wake) _linesWaiting.notify_one();
}

void WriteBehindLogSink::Flush() {
    std::unique_lock lock(_mutex);
    WaitUntilOut(lock);
}

void WriteBehindLogSink::WaitUntilOut(std::unique_lock<std::mutex>& lock) {
    _linesWaiting.notify_one();
    // An empty _waiting is not enough: the worker empties it by the swap, before it has written
    // anything.
    _linesOut.wait(lock, [&] { return _waiting.empty() && !_writing; });
}

void WriteBehindLogSink::Run() {
    std::string batch;
    int emptyLooks = 0;
    std::unique_lock lock(_mutex);
    for (;;) {
        if (_waiting.empty() && !_stopping) {
            if (emptyLooks < LOOKS_BEFORE_SLEEP) {
                ++emptyLooks;
                _linesWaiting.wait_for(lock, LOOK_INTERVAL);
            } else {
                _asleep = true;
                _linesWaiting.wait(lock, [&] { return !_waiting.empty() || _stopping; });
                _asleep = false;
            }
            continue;
        }
        // Reached with nothing waiting only when stopping, so lines still queued at shutdown are
        // written first.
        if (_waiting.empty()) return;
        emptyLooks = 0;
        batch.swap(_waiting);
        _writing = true;
        lock.unlock();
        for (std::size_t at = 0; at < batch.size();) {
            auto level = static_cast<LogLevel>(batch[at]);
            std::uint32_t size;
            std::memcpy(&size, batch.data() + at + 1, sizeof size);
            // A 5-byte message takes 10 bytes: 1 for the level, 4 for the size, 5 of text.
            at += 1 + sizeof size;
            _sink->Write(level, std::string_view(batch).substr(at, size));
            at += size;
        }
        batch.clear();
        // A burst's buffer goes back; a trickle's stays.
        if (batch.capacity() > MAX_BYTES_WAITING) batch = std::string();
        lock.lock();
        _writing = false;
        _linesOut.notify_all();
    }
}

}  // namespace tether
