/*
 * Keeps the current session's id, length and running count, and fetches the advertising id. Init
 * has to run before events are counted: it starts the timer worker, settles the stored session
 * count and opens the first session. From then on each OnNewEvent compares the idle time with the
 * renewal interval and opens another session when it was exceeded. The worker changes only the
 * atomic length and the tick count, the latter under its own mutex.
 */
#include "analytics/storage/AnalyticsSessionHelper.h"

#include <memory>

#include "analytics/storage/AnalyticsConfig.h"
#include "analytics/storage/PlayCounters.h"
#include "platform/Uuid.h"

namespace tether {

AnalyticsSessionHelper::AnalyticsSessionHelper(const IClock& clock, IPreferenceStore& prefs,
                                               const AnalyticsLogger& logger, IAppServices& app)
    : _clock(clock),
      _prefs(prefs),
      _logger(logger),
      _app(app),
      _lastEventCreationDate(clock.LocalNow()),
      _lastEventCreationMonotonic(clock.MonotonicIncludingSleep()) {}

AnalyticsSessionHelper::~AnalyticsSessionHelper() {
    *_alive = false;
    // Stopped and joined here, not left to the jthread's destructor: the tick mutex and condition
    // are declared after the thread, so they would be destroyed while the worker still used them.
    _sessionLengthTimer.request_stop();
    if (_sessionLengthTimer.joinable()) _sessionLengthTimer.join();
}

void AnalyticsSessionHelper::Init() {
    _sessionIdRenewalIntervalInSeconds = AnalyticsConfig::SessionIdRenewalIntervalInSeconds();
    if (!_sessionLengthTimer.joinable()) {
        // The first deadline is taken here, not on the worker, so it does not depend on when the
        // worker gets going.
        double firstTick = _clock.Monotonic() + 1.0;
        _sessionLengthTimer =
            std::jthread([this, firstTick](std::stop_token stop) { RunTimer(firstTick, stop); });
    }
    IPreferenceStore& store = _prefs;
    // With a stored count this start adds one to it; without one, the count is seeded from the app
    // launch count.
    if (store.HasKey(SESSION_COUNT_KEY)) {
        IncrementSessionCount();
    } else {
        store.SetInt(SESSION_COUNT_KEY, PlayCounters(store).GetAppLaunchCount());
    }
    _sessionCount.store(store.GetInt(SESSION_COUNT_KEY));
    ResetSession();
    RefreshCreationDate();
}

void AnalyticsSessionHelper::RunTimer(double next, std::stop_token stop) {
    // Each deadline follows the last, so a clock advanced by several seconds at once gives as
    // many ticks.
    while (_clock.WaitUntil(next, stop)) {
        // Raised before the tick is counted, so whoever waits for a tick finds the length already
        // including it.
        _sessionLength.fetch_add(1);
        next += 1.0;
        {
            std::lock_guard lock(_tickMutex);
            ++_ticks;
        }
        _tickDone.notify_all();
    }
}

void AnalyticsSessionHelper::ResetSession() {
    std::string id = NewUuid();
    {
        std::lock_guard lock(_sessionIdMutex);
        _sessionId = id;
    }
    _sessionLength.store(0);
    _logger.Write(LOG_TAG, "New session id: " + id);
}

void AnalyticsSessionHelper::IncrementSessionCount() {
    IPreferenceStore& store = _prefs;
    // Added in 64 bits, so a stored 2147483647 wraps to a negative count instead of overflowing a
    // signed int.
    auto count =
        static_cast<std::int32_t>(static_cast<std::int64_t>(store.GetInt(SESSION_COUNT_KEY)) + 1);
    _sessionCount.store(count);
    store.SetInt(SESSION_COUNT_KEY, count);
    _logger.Write(LOG_TAG, "Session count incremented to: " + std::to_string(count));
}

void AnalyticsSessionHelper::RefreshCreationDate() {
    _lastEventCreationDate = _clock.LocalNow();
    _lastEventCreationMonotonic = _clock.MonotonicIncludingSleep();
}

void AnalyticsSessionHelper::OnNewEvent() {
    // Strictly longer than the interval: with 300 seconds and the last event at 1000, an event at
    // 1300 stays in the session and one at 1301 opens a new one.
    if (_lastEventCreationMonotonic + _sessionIdRenewalIntervalInSeconds <
        _clock.MonotonicIncludingSleep()) {
        ResetSession();
        IncrementSessionCount();
        RefreshCreationDate();
    }
    // Runs for every event, so idle time is measured from the last event and not from the
    // session's start.
    RefreshCreationDate();
}

void AnalyticsSessionHelper::GetAdvertisingId(AdvertisingIdHandler callback) {
    {
        std::unique_lock lock(_advertisingMutex);
        if (_advertisingId) {
            std::string id = *_advertisingId;
            bool limited = !_adTrackingEnabled;
            // Released before the callback, which may call back into this method and would
            // otherwise deadlock.
            lock.unlock();
            if (callback) callback(id, limited);
            return;
        }
    }
    // The answer may arrive after the destructor, so the handler holds this weak pointer and
    // checks it before it touches any member.
    std::weak_ptr<bool> alive = _alive;
    _app.RequestAdvertisingId([this, alive, callback = std::move(callback)](
                                  const std::string& id, bool trackingEnabled, const std::string&) {
        if (auto live = alive.lock(); !live || !*live) return;
        {
            std::lock_guard lock(_advertisingMutex);
            _advertisingId = id;
            _adTrackingEnabled = trackingEnabled;
        }
        if (callback) callback(id, !trackingEnabled);
    });
}

std::string AnalyticsSessionHelper::SessionId() const {
    std::lock_guard lock(_sessionIdMutex);
    return _sessionId;
}

void AnalyticsSessionHelper::CopySessionId(std::string& into) const {
    std::lock_guard lock(_sessionIdMutex);
    into.assign(_sessionId);
}

std::int64_t AnalyticsSessionHelper::TimerTicks() const {
    std::lock_guard lock(_tickMutex);
    return _ticks;
}

// Returns at once if the count is already reached, and false if it is not within 30 seconds of
// real time.
bool AnalyticsSessionHelper::WaitForTimerTicks(std::int64_t count) const {
    std::unique_lock lock(_tickMutex);
    // A guard against a stuck worker, not a way of waiting for time to pass.
    return _tickDone.wait_for(lock, std::chrono::seconds(30), [&] { return _ticks >= count; });
}

}  // namespace tether
