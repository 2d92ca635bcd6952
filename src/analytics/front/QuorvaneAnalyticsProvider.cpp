#include "analytics/front/QuorvaneAnalyticsProvider.h"

#include <algorithm>

#include "analytics/events/EventName.h"
#include "analytics/pipeline/QuorvaneAnalyticsManager.h"
#include "analytics/storage/AnalyticsConfig.h"
#include "analytics/storage/AnalyticsStorageHelper.h"

namespace tether {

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
    AnalyticsConfig config;
    SessionParameters parameters{{AnalyticParameters::DrelbeckVersion, DRELBECK_VERSION}};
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
    QuorvaneAnalyticsManager::AddSessionParameters(parameters);
    QuorvaneAnalyticsManager::Init(config);
}

void QuorvaneAnalyticsProvider::OnFirstLaunch() {
    QuorvaneAnalyticsManager::TrackEvent(EventName::app_install);
}

void QuorvaneAnalyticsProvider::OnLaunch() {
    QuorvaneAnalyticsManager::TrackEvent(EventName::app_open);
}

void QuorvaneAnalyticsProvider::OnGameStarted(const std::string& level,
                                              const EventProperties& properties) {
    AnalyticsDictionary data;
    data.Append("level", level);
    data.Append("game_count", AnalyticsStorageHelper::GetGameCount());
    data.Append("best_score", AnalyticsStorageHelper::GetGameHighestScore());
    QuorvaneAnalyticsManager::TrackEvent(EventName::game_start, data, std::nullopt, properties);
}

void QuorvaneAnalyticsProvider::OnGameFinished(bool completed, float score,
                                               const std::string& level,
                                               const EventProperties& properties) {
    AnalyticsDictionary data;
    data.Append("level", level);
    data.Append("game_count", AnalyticsStorageHelper::GetGameCount());
    data.Append("status", completed);
    data.Append("score", score);
    QuorvaneAnalyticsManager::TrackEvent(EventName::game_finish, data, std::nullopt, properties);
}

void QuorvaneAnalyticsProvider::OnCustomEvent(const std::string& eventName,
                                              const EventProperties& properties,
                                              const std::optional<std::string>& type,
                                              const AnalyticsProviderList& providers) {
    if (std::find(providers.begin(), providers.end(), AnalyticsProvider::QuorvaneAnalytics) ==
        providers.end()) {
        return;
    }
    QuorvaneAnalyticsManager::TrackCustomEvent(eventName, properties, type);
}

}  // namespace tether
