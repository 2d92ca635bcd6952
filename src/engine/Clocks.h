#pragma once
// The two engine clocks: the system's, and one that tests and the headless runner move by hand.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "platform/Clock.h"

namespace tether {

class RealClock : public IClock {
  public:
    double Monotonic() const override;
    double MonotonicIncludingSleep() const override;
    WallTime Now() const override;
    std::chrono::minutes UtcOffset(WallTime at) const override;
    bool WaitUntil(double deadline, std::stop_token stop) const override;
};

// Time moves only through Advance and SleepDevice. Wall time and monotonic time move together
// unless a test makes the wall clock jump. Workers waiting on it wake as it passes their
// deadlines. Tests keep the default start (2026-01-01 00:00 UTC); the tether commands start it
// at the real time.
class ManualClock : public IClock {
  public:
    explicit ManualClock(WallTime start = WallTime(std::chrono::seconds(1'767'225'600)));

    double Monotonic() const override;
    double MonotonicIncludingSleep() const override;
    WallTime Now() const override;
    std::chrono::minutes UtcOffset(WallTime at) const override;
    bool WaitUntil(double deadline, std::stop_token stop) const override;

    void Advance(double seconds);
    // The device sleeps: the wall clock and the time including sleep move on, the monotonic time
    // (and so every timer and wait) does not.
    void SleepDevice(double seconds);
    void AdvanceFrame(double seconds) override { Advance(seconds); }
    // Moves the wall clock only (a user setting the time, a daylight-saving change).
    void JumpWallClock(std::chrono::seconds by);
    void SetUtcOffset(std::chrono::minutes offset);

  private:
    // Reads take no lock: the main thread and every worker read the clock for each event, and a
    // shared lock made them queue behind each other. Nor does a frame that wakes no one: a worker
    // preempted while it holds the lock (as it wakes from its wait) would hold up every frame
    // that took it. The waiters' deadlines and their earliest change under the mutex; a worker
    // publishes its deadline before it looks at the time, and Advance moves the time before it
    // looks at the earliest deadline, so one of the two always sees the other. Each value only
    // grows (the wall shift aside), so a reader never sees time go back.
    mutable std::mutex _mutex;
    mutable std::condition_variable_any _changed;
    mutable std::multiset<double> _deadlines;  // of the workers waiting now
    mutable std::atomic<double> _earliestDeadline;
    std::atomic<double> _monotonic{0.0};
    std::atomic<double> _slept{0.0};  // seconds the device spent asleep
    const WallTime _wallStart;
    std::atomic<std::int64_t> _wallShiftNs{0};
    std::atomic<std::int32_t> _utcOffsetMinutes{0};
};

}  // namespace tether
