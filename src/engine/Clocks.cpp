/*
 * Implements a clock that reads the system's time and one whose time is held in atomics and moved
 * by hand. In both, WaitUntil takes a deadline in Monotonic's seconds and gives true when it is
 * reached, false when a stop request ends the wait first. A waiter on the manual clock lists its
 * deadline under the mutex, and Advance wakes the waiters once the time reaches the earliest one
 * listed.
 */
#include "engine/Clocks.h"

#include <ctime>
#include <limits>
#include <thread>

namespace tether {

double RealClock::Monotonic() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double RealClock::MonotonicIncludingSleep() const {
    timespec now{};
    // CLOCK_BOOTTIME goes on counting while the device is suspended.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

WallTime RealClock::Now() const {
    return std::chrono::system_clock::now();
}

std::chrono::minutes RealClock::UtcOffset(WallTime at) const {
    std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff is in seconds east of UTC, so 19800 gives 330 minutes. It is the offset in force
    // at the given time, daylight saving included.
    return std::chrono::minutes(local.tm_gmtoff / 60);
}

bool RealClock::WaitUntil(double deadline, std::stop_token stop) const {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        double remaining = deadline - Monotonic();
        if (remaining <= 0) return true;
        // The predicate is always false, so only the timeout or a stop ends this wait. The loop
        // then measures the remaining time again instead of trusting the timeout.
        cv.wait_for(lock, stop, std::chrono::duration<double>(remaining), [] { return false; });
    }
    return false;
}

namespace {
constexpr double NO_DEADLINE = std::numeric_limits<double>::infinity();
}

// With no one waiting the earliest deadline is infinity, so Advance returns before it touches the
// lock.
ManualClock::ManualClock(WallTime start) : _earliestDeadline(NO_DEADLINE), _wallStart(start) {}

double ManualClock::Monotonic() const {
    return _monotonic.load();
}

double ManualClock::MonotonicIncludingSleep() const {
    return _monotonic.load() + _slept.load();
}

WallTime ManualClock::Now() const {
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(_monotonic.load() + _slept.load()));
    auto shift = std::chrono::nanoseconds(_wallShiftNs.load());
    return _wallStart + std::chrono::duration_cast<WallTime::duration>(elapsed + shift);
}

std::chrono::minutes ManualClock::UtcOffset(WallTime) const {
    return std::chrono::minutes(_utcOffsetMinutes.load());
}

bool ManualClock::WaitUntil(double deadline, std::stop_token stop) const {
    std::unique_lock lock(_mutex);
    // Two workers may wait for the same deadline. Keeping the iterator lets each erase its own
    // entry and leave the other's.
    auto waiting = _deadlines.insert(deadline);
    _earliestDeadline.store(*_deadlines.begin());
    bool reached = _changed.wait(lock, stop, [&] { return _monotonic.load() >= deadline; });
    _deadlines.erase(waiting);
    _earliestDeadline.store(_deadlines.empty() ? NO_DEADLINE : *_deadlines.begin());
    return reached;
}

void ManualClock::Advance(double seconds) {
    // fetch_add returns the time before the step, so the step is added again to get the new time.
    double now = _monotonic.fetch_add(seconds) + seconds;
    // A frame advances the clock by a sixtieth of a second and a worker waits for seconds: most
    // frames wake no one, and take no lock.
    if (now < _earliestDeadline.load()) return;
    // The lock waits for a worker between its look at the time and its wait.
    { std::lock_guard lock(_mutex); }
    // Wakes every waiter, and each checks its own deadline: at 5.0 a wait until 4.0 ends and one
    // until 9.0 goes on.
    _changed.notify_all();
}

// Wakes no one, since waits look at the monotonic time alone. After Advance(10) and
// SleepDevice(5), Monotonic gives 10 and MonotonicIncludingSleep 15.
void ManualClock::SleepDevice(double seconds) {
    // Keeps the load and the store together, so that two callers at once do not lose a step.
    std::lock_guard lock(_mutex);
    _slept.store(_slept.load() + seconds);
}

void ManualClock::JumpWallClock(std::chrono::seconds by) {
    std::lock_guard lock(_mutex);
    _wallShiftNs.store(_wallShiftNs.load() +
                       std::chrono::duration_cast<std::chrono::nanoseconds>(by).count());
}

void ManualClock::SetUtcOffset(std::chrono::minutes offset) {
    std::lock_guard lock(_mutex);
    _utcOffsetMinutes.store(static_cast<std::int32_t>(offset.count()));
}

}  // namespace tether
