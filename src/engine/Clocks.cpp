#include "engine/Clocks.h"

#include <ctime>
#include <thread>

namespace tether {

double RealClock::Monotonic() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double RealClock::MonotonicIncludingSleep() const {
    timespec now{};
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
    return std::chrono::minutes(local.tm_gmtoff / 60);
}

bool RealClock::WaitUntil(double deadline, std::stop_token stop) const {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        double remaining = deadline - Monotonic();
        if (remaining <= 0) return true;
        cv.wait_for(lock, stop, std::chrono::duration<double>(remaining), [] { return false; });
    }
    return false;
}

ManualClock::ManualClock(WallTime start) : _wallStart(start) {}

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
    auto waiting = _deadlines.insert(deadline);
    bool reached = _changed.wait(lock, stop, [&] { return _monotonic.load() >= deadline; });
    _deadlines.erase(waiting);
    return reached;
}

void ManualClock::Advance(double seconds) {
    bool due = false;
    {
        std::lock_guard lock(_mutex);
        double now = _monotonic.load() + seconds;
        _monotonic.store(now);
        due = !_deadlines.empty() && *_deadlines.begin() <= now;
    }
    // Waking the waiters only when one of them is due spares every frame a round of wake-ups
    // (a frame advances the clock by a sixtieth of a second; a worker waits for seconds).
    if (due) _changed.notify_all();
}

void ManualClock::SleepDevice(double seconds) {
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
