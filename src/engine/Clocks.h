#pragma once
// The two engine clocks: the system's, and one that tests and the headless runner move by hand.

#include <atomic>
#include <condition_variable>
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
    mutable std::mutex _mutex;
    mutable std::condition_variable_any _changed;
    mutable std::multiset<double> _deadlines;  // of the workers waiting now
    double _monotonic = 0.0;
    double _slept = 0.0;  // seconds the device spent asleep
    WallTime _wallStart;
    std::chrono::nanoseconds _wallShift{0};
    std::chrono::minutes _utcOffset{0};
};

}  // namespace tether
