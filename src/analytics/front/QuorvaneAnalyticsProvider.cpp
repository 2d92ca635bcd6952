#include "analytics/front/QuorvaneAnalyticsProvider.h"

#include <algorithm>

#include "analytics/events/EventName.h"
#include "analytics/storage/AnalyticsStorageHelper.h"

namespace tether {

namespace {

// Hands one event request to the pipeline.
void RequestEvent(EventName, const AnalyticsDictionary&, const EventProperties&) {}
void RequestCustomEvent(const std::string&, const EventProperties&,
                        const std::optional<std::string>&) {}

}  // namespace

QuorvaneAnalyticsProvider::QuorvaneAnalyticsProvider(QuorvaneAnalyticsParameters parameters)
    : _parameters(std::move(parameters)) {
    if (!_parameters.UseQuorvaneAnalytics) return;
    AnalyticsManager::OnApplicationFirstLaunchEvent().Subscribe([this] { OnFirstLaunch(); });
    AnalyticsManager::OnApplicationLaunchEvent().Subscribe([this] { OnLaunch(); });
    AnalyticsManager::OnGameStartedEvent().Subscribe(
        [this](const std::string& level, const EventProperties& properties) {
            OnGameStarted(level, properties);
        });
    AnalyticsManager::OnGameFinishedEvent().Subscribe([this](bool completed, float score,
                                                             const std::string& level,
                                                             const EventProperties& properties) {
        OnGameFinished(completed, score, level, properties);
    });
    AnalyticsManager::OnTrackCustomEvent().Subscribe(
        [this](const std::string& name, const EventProperties& properties,
               const std::optional<std::string>& type, const AnalyticsProviderList& providers) {
            OnCustomEvent(name, properties, type, providers);
        });
}

void QuorvaneAnalyticsProvider::Initialize(World&, bool) {
    if (!_parameters.UseQuorvaneAnalytics) return;
}

void QuorvaneAnalyticsProvider::OnFirstLaunch() {
    RequestEvent(EventName::app_install, {}, std::nullopt);
}

void QuorvaneAnalyticsProvider::OnLaunch() {
    RequestEvent(EventName::app_open, {}, std::nullopt);
}

void QuorvaneAnalyticsProvider::OnGameStarted(const std::string& level,
                                              const EventProperties& properties) {
    AnalyticsDictionary data;
    data.Append("level", level);
    data.Append("game_count", AnalyticsStorageHelper::GetGameCount());
    data.Append("best_score", AnalyticsStorageHelper::GetGameHighestScore());
    RequestEvent(EventName::game_start, data, properties);
}

void QuorvaneAnalyticsProvider::OnGameFinished(bool completed, float score,
                                               const std::string& level,
                                               const EventProperties& properties) {
    AnalyticsDictionary data;
    data.Append("level", level);
    data.Append("game_count", AnalyticsStorageHelper::GetGameCount());
    data.Append("status", completed);
    data.Append("score", score);
    RequestEvent(EventName::game_finish, data, properties);
}

void QuorvaneAnalyticsProvider::OnCustomEvent(const std::string& eventName,
                                              const EventProperties& properties,
                                              const std::optional<std::string>& type,
                                              const AnalyticsProviderList& providers) {
    if (std::find(providers.begin(), providers.end(), AnalyticsProvider::QuorvaneAnalytics) ==
        providers.end()) {
        return;
    }
    RequestCustomEvent(eventName, properties, type);
}

}  // namespace tether
