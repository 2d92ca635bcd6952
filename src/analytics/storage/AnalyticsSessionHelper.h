#pragma once
// The current session: its id, its length in seconds and the number of sessions so far. One
// instance, a member of the analytics context, made on first use (the first event) and handed
// the clock, the preference store, the pipeline logger and the application services there;
// DefaultHelper forwards to the current runtime's one.
//
// The session timer ticks once a second of engine-clock time on its own worker thread; the
// length is an atomic, so a tick racing a reset is either lost or lands after it, never torn.
// Everything else runs on the main thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "analytics/storage/AnalyticsLogger.h"
#include "platform/AppServices.h"
#include "platform/Clock.h"
#include "platform/Prefs.h"

namespace tether {

class AnalyticsSessionHelper {
  public:
    static constexpr const char* SESSION_COUNT_KEY = "QUORVANE_ANALYTICS_SESSION_COUNT";
    static constexpr const char* LOG_TAG = "Analytics - SessionHelper";

    using AdvertisingIdHandler =
        std::function<void(const std::string& advertisingId, bool limitAdTracking)>;

    static AnalyticsSessionHelper& DefaultHelper();
    ~AnalyticsSessionHelper();
    AnalyticsSessionHelper(const AnalyticsSessionHelper&) = delete;
    AnalyticsSessionHelper& operator=(const AnalyticsSessionHelper&) = delete;

    // Called for every event that is created; opens a new session after the idle interval.
    void OnNewEvent();
    // Delivers the advertising id at once when this run has one, else once the platform answers
    // (on the main loop).
    void GetAdvertisingId(AdvertisingIdHandler callback);

    std::string SessionId() const;
    // The same into a text the caller keeps, reusing its buffer.
    void CopySessionId(std::string& into) const;
    std::int32_t SessionLength() const { return _sessionLength.load(); }
    std::int32_t SessionCount() const { return _sessionCount.load(); }
    // Local time of the last event's creation.
    WallTime LastEventCreationDate() const { return _lastEventCreationDate; }

    // Ticks of the session timer so far. WaitForTimerTicks blocks until there were at least
    // `count` (tests advance the clock, then wait for the worker to catch up); false when it gave
    // up.
    std::int64_t TimerTicks() const;
    bool WaitForTimerTicks(std::int64_t count) const;

  private:
    friend class AnalyticsContext;
    AnalyticsSessionHelper(const IClock& clock, IPreferenceStore& prefs,
                           const AnalyticsLogger& logger, IAppServices& app);
    void Init();
    void ResetSession();
    void IncrementSessionCount();
    void RefreshCreationDate();
    void RunTimer(double next, std::stop_token stop);

    const IClock& _clock;
    IPreferenceStore& _prefs;
    const AnalyticsLogger& _logger;
    IAppServices& _app;
    WallTime _lastEventCreationDate;
    // The idle test runs on this, so a wall-clock jump neither splits nor stretches a session, and
    // time the device spent asleep counts as idle.
    double _lastEventCreationMonotonic = 0.0;
    std::jthread _sessionLengthTimer;
    std::int32_t _sessionIdRenewalIntervalInSeconds = 300;
    std::atomic<std::int32_t> _sessionLength{0};
    mutable std::mutex _sessionIdMutex;
    std::string _sessionId;
    std::atomic<std::int32_t> _sessionCount{-1};

    mutable std::mutex _tickMutex;
    mutable std::condition_variable _tickDone;
    std::int64_t _ticks = 0;

    // The last advertising id received in this run.
    std::mutex _advertisingMutex;
    std::optional<std::string> _advertisingId;
    bool _adTrackingEnabled = false;
    // Guards the platform's late answer against a helper that is gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tether
