#pragma once
// The engine clock. Everything that waits reads time from here, never from the system, so that
// tests can drive time by hand. Thread-safe: workers read it too.

#include <chrono>
#include <functional>
#include <stop_token>

namespace tether {

using WallTime = std::chrono::system_clock::time_point;

class IClock {
  public:
    virtual ~IClock() = default;
    // Seconds on a clock that never jumps and stands still while the device sleeps; the origin is
    // arbitrary. Timers and waits run on it.
    virtual double Monotonic() const = 0;
    // Seconds on a clock that never jumps and goes on counting while the device sleeps
    // (CLOCK_BOOTTIME); the origin is arbitrary. For idle rules: a device asleep for an hour was
    // idle for an hour.
    virtual double MonotonicIncludingSleep() const = 0;
    // Wall-clock time (UTC). May jump when the user or the network changes the time.
    virtual WallTime Now() const = 0;
    // Offset of local time from UTC at the given instant.
    virtual std::chrono::minutes UtcOffset(WallTime at) const = 0;
    // Blocks the calling worker until Monotonic() >= deadline or stop is requested.
    // Returns false when stopped. Never call this on the main thread.
    virtual bool WaitUntil(double deadline, std::stop_token stop) const = 0;
    // The world calls this at the start of every frame with the frame's unscaled seconds. A clock
    // that runs on frames (the manual clock of headless runs and tests) moves by them, so that
    // the frame's time and the clock's are one; the real clock has moved on its own.
    virtual void AdvanceFrame(double /*seconds*/) {}

    WallTime LocalNow() const {
        WallTime now = Now();
        return now + UtcOffset(now);
    }
};

}  // namespace tether
