/*
 * Turns the dispatcher's notifications into events for the publisher's pipeline. The constructor
 * subscribes the private handlers, so a game report reaches its handler synchronously, inside the
 * dispatcher's raise, and the handler passes it on to the event requests. Initialize is a separate
 * step that sets the session parameters and then starts the pipeline. With UseQuorvaneAnalytics
 * off, nothing is subscribed and nothing is started.
 */
#include "analytics/front/QuorvaneAnalyticsProvider.h"

#include <algorithm>

#include "analytics/events/EventName.h"
#include "analytics/front/ReportDispatcher.h"
#include "analytics/pipeline/EventRequests.h"
#include "analytics/storage/AnalyticsConfig.h"

namespace tether {

QuorvaneAnalyticsProvider::QuorvaneAnalyticsProvider(QuorvaneAnalyticsParameters parameters,
                                                     ReportDispatcher& dispatcher,
                                                     PlayCounters& counters,
                                                     EventRequests& requests)
    : _parameters(std::move(parameters)), _counters(counters), _requests(requests) {
    if (!_parameters.UseQuorvaneAnalytics) return;
    // The handlers hold a plain this, so the provider must live for as long as these notifications
    // can be raised.
    dispatcher.OnApplicationFirstLaunchEvent().Subscribe([this] { OnFirstLaunch(); });
    dispatcher.OnApplicationLaunchEvent().Subscribe([this] { OnLaunch(); });
    dispatcher.OnGameStartedEvent().Subscribe(
        [this](const std::string& level, const EventProperties& properties) {
            OnGameStarted(level, properties);
        });
    dispatcher.OnGameFinishedEvent().Subscribe([this](bool completed, float score,
                                                      const std::string& level,
                                                      const EventProperties& properties) {
        OnGameFinished(completed, score, level, properties);
    });
    dispatcher.OnTrackCustomEvent().Subscribe(
        [this](const std::string& name, const EventProperties& properties,
               const std::optional<std::string>& type, const AnalyticsProviderList& providers) {
            OnCustomEvent(name, properties, type, providers);
        });
}

void QuorvaneAnalyticsProvider::Initialize(World&, bool) {
    if (!_parameters.UseQuorvaneAnalytics) return;
    AnalyticsConfig config;
    SessionParameters parameters{{AnalyticParameters::DrelbeckVersion, DRELBECK_VERSION}};
    // The dispatcher passes default parameters, where UseRemoteConfig is false, so the second
    // branch runs: the three keys are present but hold no value. The cohort key is set either way.
    if (_parameters.UseRemoteConfig) {
        parameters[AnalyticParameters::SegmentationUuid] = "";
        parameters[AnalyticParameters::AbTestUuid] = "";
        parameters[AnalyticParameters::AbTestVersionUuid] = "";
    } else {
        parameters[AnalyticParameters::SegmentationUuid] = std::nullopt;
        parameters[AnalyticParameters::AbTestUuid] = std::nullopt;
        parameters[AnalyticParameters::AbTestVersionUuid] = std::nullopt;
    }
    parameters[AnalyticParameters::AbTestCohortUuid] = "";
    // The parameters go in before Init, so that they are already in place when the pipeline
    // starts.
    _requests.AddSessionParameters(parameters);
    _requests.Init(config);
}

void QuorvaneAnalyticsProvider::OnFirstLaunch() {
    // The dispatcher raises the first launch ahead of the ordinary launch, so on a first run
    // app_install is tracked before app_open.
    _requests.TrackEvent(EventName::app_install, std::nullopt, std::nullopt, std::nullopt);
}

void QuorvaneAnalyticsProvider::OnLaunch() {
    _requests.TrackEvent(EventName::app_open, std::nullopt, std::nullopt, std::nullopt);
}

void QuorvaneAnalyticsProvider::OnGameStarted(const std::string& level,
                                              const EventProperties& properties) {
    // Keys and value kinds must agree with the game_start rows of GAME_DATA in EventLineFormat.h.
    // The dispatcher has already counted this game, so a stored count of 4 goes out as 5. The best
    // score moves only when a game finishes while OnGamePlayed has subscribers.
    AnalyticsDictionary data;
    data.Append("level", level);
    data.Append("game_count", _counters.GetGameCount());
    data.Append("best_score", _counters.GetGameHighestScore());
    _requests.TrackEvent(EventName::game_start, data, std::nullopt, properties);
}

void QuorvaneAnalyticsProvider::OnGameFinished(bool completed, float score,
                                               const std::string& level,
                                               const EventProperties& properties) {
    // Finishing a game does not raise the count, so it equals the one sent with the preceding
    // game_start. GAME_DATA lists these keys too, with status as a bool.
    AnalyticsDictionary data;
    data.Append("level", level);
    data.Append("game_count", _counters.GetGameCount());
    data.Append("status", completed);
    data.Append("score", score);
    _requests.TrackEvent(EventName::game_finish, data, std::nullopt, properties);
}

void QuorvaneAnalyticsProvider::OnCustomEvent(const std::string& eventName,
                                              const EventProperties& properties,
                                              const std::optional<std::string>& type,
                                              const AnalyticsProviderList& providers) {
    // The dispatcher replaces a missing or empty list with its default, which holds only
    // ExternalAnalytics, so a custom event passes here only if the caller named QuorvaneAnalytics.
    if (std::find(providers.begin(), providers.end(), AnalyticsProvider::QuorvaneAnalytics) ==
        providers.end()) {
        return;
    }
    _requests.TrackCustomEvent(eventName, properties, type);
}

}  // namespace tether
