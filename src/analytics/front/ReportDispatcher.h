#pragma once
// Turns the game's reports into notifications that the providers listen to, and owns the two
// providers (made on first use, the external one first, so it hears every notification first).
// Handed, when made, the play counters it updates, the event requests and the SDK logger that
// the providers use. Owned by the AnalyticsFront; AnalyticsManager's static operations forward
// to the current runtime's one. Main thread only; no exception leaves these operations.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/front/AnalyticsManager.h"
#include "analytics/front/AnalyticsProvider.h"
#include "analytics/storage/AnalyticsLogger.h"
#include "analytics/storage/PlayCounters.h"

namespace tether {

class EventRequests;
class World;

class ReportDispatcher {
  public:
    ReportDispatcher(PlayCounters& counters, EventRequests& requests, AnalyticsLogger& sdkLogger);
    ~ReportDispatcher();
    ReportDispatcher(const ReportDispatcher&) = delete;
    ReportDispatcher& operator=(const ReportDispatcher&) = delete;

    bool HasGameStarted() { return Made()._hasGameStarted; }

    AnalyticsManager::GamePlayedNotification& OnGamePlayed() { return Made()._onGamePlayed; }
    AnalyticsManager::GameStartedNotification& OnGameStartedEvent() {
        return Made()._onGameStartedEvent;
    }
    AnalyticsManager::GameFinishedNotification& OnGameFinishedEvent() {
        return Made()._onGameFinishedEvent;
    }
    AnalyticsManager::CustomValueNotification& OnTrackCustomValueEvent() {
        return Made()._onTrackCustomValueEvent;
    }
    AnalyticsManager::PlainNotification& OnApplicationFirstLaunchEvent() {
        return Made()._onApplicationFirstLaunchEvent;
    }
    AnalyticsManager::PlainNotification& OnApplicationLaunchEvent() {
        return Made()._onApplicationLaunchEvent;
    }
    AnalyticsManager::PlainNotification& OnApplicationResumeEvent() {
        return Made()._onApplicationResumeEvent;
    }
    AnalyticsManager::CustomEventNotification& OnTrackCustomEvent() {
        return Made()._onTrackCustomEvent;
    }

    const AnalyticsProviderList& DefaultAnalyticsProvider() {
        return Made()._defaultAnalyticsProvider;
    }
    const std::vector<std::unique_ptr<IAnalyticsProvider>>& AnalyticsProviders() {
        return Made()._analyticsProviders;
    }

    void Initialize(World& world, bool consent);
    void TrackApplicationLaunch();
    void OnApplicationResume();
    void TrackGameStarted(const std::optional<std::string>& level,
                          const EventProperties& eventProperties);
    void TrackGameFinished(bool levelComplete, float score, const std::optional<std::string>& level,
                           const EventProperties& eventProperties);
    void TrackCustomEvent(const std::string& eventName, const EventProperties& eventProperties,
                          const std::optional<std::string>& type,
                          const std::optional<AnalyticsProviderList>& analyticsProviders);

  private:
    // The dispatcher with its providers: they subscribe while they are made, so the
    // notifications exist first.
    ReportDispatcher& Made();

    PlayCounters& _counters;
    EventRequests& _requests;
    AnalyticsLogger& _sdkLogger;

    bool _hasGameStarted = false;
    AnalyticsManager::GamePlayedNotification _onGamePlayed;
    AnalyticsManager::GameStartedNotification _onGameStartedEvent;
    AnalyticsManager::GameFinishedNotification _onGameFinishedEvent;
    AnalyticsManager::CustomValueNotification _onTrackCustomValueEvent;
    AnalyticsManager::PlainNotification _onApplicationFirstLaunchEvent;
    AnalyticsManager::PlainNotification _onApplicationLaunchEvent;
    AnalyticsManager::PlainNotification _onApplicationResumeEvent;
    AnalyticsManager::CustomEventNotification _onTrackCustomEvent;
    AnalyticsProviderList _defaultAnalyticsProvider{AnalyticsProvider::ExternalAnalytics};
    std::vector<std::unique_ptr<IAnalyticsProvider>> _analyticsProviders;
    bool _providersMade = false;
};

}  // namespace tether
