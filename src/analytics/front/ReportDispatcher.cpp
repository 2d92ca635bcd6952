/*
 * Receives the game's reports, updates the play counters, and then raises the notifications that
 * the providers and other subscribers listen to. The entry points go through Made(), which creates
 * the providers on the first call, so they are subscribed before anything is raised. Counters and
 * the started flag change before the related raise, so handlers read the new values.
 */
#include "analytics/front/ReportDispatcher.h"

#include "analytics/front/ExternalAnalyticsProvider.h"
#include "analytics/front/QuorvaneAnalyticsProvider.h"

namespace tether {

ReportDispatcher::ReportDispatcher(PlayCounters& counters, EventRequests& requests,
                                   AnalyticsLogger& sdkLogger)
    : _counters(counters), _requests(requests), _sdkLogger(sdkLogger) {}

// The providers unsubscribe from the notifications before those go.
ReportDispatcher::~ReportDispatcher() {
    _analyticsProviders.clear();
}

ReportDispatcher& ReportDispatcher::Made() {
    if (!_providersMade) {
        // Set before the providers are made, because their constructors ask this dispatcher for
        // its notifications and so call Made() again; set later, that would recurse without end.
        _providersMade = true;
        _analyticsProviders.push_back(
            std::make_unique<ExternalAnalyticsProvider>(*this, _sdkLogger));
        _analyticsProviders.push_back(std::make_unique<QuorvaneAnalyticsProvider>(
            QuorvaneAnalyticsParameters{}, *this, _counters, _requests));
    }
    return *this;
}

void ReportDispatcher::Initialize(World& world, bool consent) {
    for (const auto& provider : Made()._analyticsProviders) provider->Initialize(world, consent);
}

void ReportDispatcher::TrackApplicationLaunch() {
    Made();
    _counters.IncrementAppLaunchCount();
    // The count already includes this launch, so 1 means the first one, and that run raises both
    // notifications.
    if (_counters.GetAppLaunchCount() == 1) {
        _onApplicationFirstLaunchEvent.Raise();
    }
    _onApplicationLaunchEvent.Raise();
}

void ReportDispatcher::OnApplicationResume() {
    Made()._onApplicationResumeEvent.Raise();
}

void ReportDispatcher::TrackGameStarted(const std::optional<std::string>& level,
                                        const EventProperties& eventProperties) {
    Made();
    _hasGameStarted = true;
    _counters.IncrementGameCount();
    _onGameStartedEvent.Raise(level.value_or(AnalyticsManager::DEFAULT_LEVEL), eventProperties);
}

void ReportDispatcher::TrackGameFinished(bool levelComplete, float score,
                                         const std::optional<std::string>& level,
                                         const EventProperties& eventProperties) {
    Made();
    _hasGameStarted = false;
    // The counters get the level as reported, possibly null, whereas the handlers below get
    // DEFAULT_LEVEL in its place.
    _counters.UpdateLevel(level);
    if (levelComplete) _counters.IncrementSuccessfulGameCount();
    // The best score is kept only while someone listens for played games.
    if (_onGamePlayed.HasSubscribers()) {
        // The score is compared and stored before the raise, so a handler that reads the counters
        // sees the new best. These subscribers hear of the game before those of
        // OnGameFinishedEvent.
        int gamesPlayed = _counters.GetGameCount();
        bool newBest = _counters.UpdateGameHighestScore(score);
        _onGamePlayed.Raise(gamesPlayed, newBest);
    }
    _onGameFinishedEvent.Raise(levelComplete, score,
                               level.value_or(AnalyticsManager::DEFAULT_LEVEL), eventProperties);
}

void ReportDispatcher::TrackCustomEvent(
    const std::string& eventName, const EventProperties& eventProperties,
    const std::optional<std::string>& type,
    const std::optional<AnalyticsProviderList>& analyticsProviders) {
    Made();
    // A null list and an empty one both select the default. The reference avoids a copy and stays
    // valid because the raise is synchronous.
    const AnalyticsProviderList& providers = analyticsProviders && !analyticsProviders->empty()
                                                 ? *analyticsProviders
                                                 : _defaultAnalyticsProvider;
    _onTrackCustomEvent.Raise(eventName, eventProperties, type, providers);
}

}  // namespace tether
