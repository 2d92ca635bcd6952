#pragma once
// A log sink that hands its lines to another sink on a worker of its own, in the order they
// came, so that the thread writing a line pays for a copy and never for the disk (a log file
// written at debug level takes a write() per line). Warnings and errors wait until every line
// before them is out and are then written on the caller's thread, so that they show at once.
// A flood of lines that outruns the disk makes writers wait for room (MAX_BYTES_WAITING)
// instead of growing without bound.
//
// While lines come, the worker looks for them every LOOK_INTERVAL, so that writing a line wakes
// no thread; after a quiet while it sleeps until the next line.
//
// Any thread. The inner sink is written from one thread at a time. Destroying the sink writes
// out every line it took.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/Log.h"

namespace tether {

class WriteBehindLogSink : public ILogSink {
  public:
    static constexpr std::size_t MAX_BYTES_WAITING = 1024 * 1024;
    static constexpr std::chrono::milliseconds LOOK_INTERVAL{2};
    static constexpr int LOOKS_BEFORE_SLEEP = 50;

    explicit WriteBehindLogSink(std::shared_ptr<ILogSink> sink);
    ~WriteBehindLogSink() override;
    WriteBehindLogSink(const WriteBehindLogSink&) = delete;
    WriteBehindLogSink& operator=(const WriteBehindLogSink&) = delete;

    void Write(LogLevel level, std::string_view message) override;
    LogLevel Minimum() const override { return _sink->Minimum(); }
    // Blocks until every line written so far has reached the inner sink.
    void Flush();

  private:
    void Run();
    // Caller holds _mutex (in lock); returns with it held and nothing waiting or being written.
    void WaitUntilOut(std::unique_lock<std::mutex>& lock);

    const std::shared_ptr<ILogSink> _sink;
    std::mutex _mutex;
    std::condition_variable _linesWaiting;  // wakes the worker
    std::condition_variable _linesOut;      // a batch reached the inner sink
    // Each line as its level (one byte), its size (four bytes) and its bytes.
    std::string _waiting;
    bool _writing = false;  // the worker is writing a batch
    bool _asleep = false;   // the worker waits for a wake-up, not for its next look
    bool _stopping = false;
    std::thread _worker;
};

}  // namespace tether
