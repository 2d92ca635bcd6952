#pragma once
// The static entry points of the reports' dispatcher: each forwards to the current analytics
// runtime's ReportDispatcher (see ReportDispatcher.h; the forwards are in Forwards.cpp). Main
// thread only; no exception leaves these operations.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/front/AnalyticsProvider.h"
#include "analytics/front/Notification.h"

namespace tether {

struct LumafexSettings;

class AnalyticsManager {
  public:
    // The level name reported when the caller gives none.
    static constexpr const char* DEFAULT_LEVEL = "game";

    using GamePlayedNotification = Notification<int, bool>;  // games played, new best score
    using GameStartedNotification = Notification<const std::string&, const EventProperties&>;
    // completed, score, level, properties
    using GameFinishedNotification =
        Notification<bool, float, const std::string&, const EventProperties&>;
    using CustomValueNotification = Notification<const std::string&, double>;
    using PlainNotification = Notification<>;
    // name, properties, type (nullopt: derived from the name), providers
    using CustomEventNotification =
        Notification<const std::string&, const EventProperties&, const std::optional<std::string>&,
                     const AnalyticsProviderList&>;

    static bool HasGameStarted();

    static GamePlayedNotification& OnGamePlayed();
    static GameStartedNotification& OnGameStartedEvent();
    static GameFinishedNotification& OnGameFinishedEvent();
    // Declared for listeners; nothing raises it.
    static CustomValueNotification& OnTrackCustomValueEvent();
    static PlainNotification& OnApplicationFirstLaunchEvent();
    static PlainNotification& OnApplicationLaunchEvent();
    static PlainNotification& OnApplicationResumeEvent();
    static CustomEventNotification& OnTrackCustomEvent();

    static const AnalyticsProviderList& DefaultAnalyticsProvider();
    static const std::vector<std::unique_ptr<IAnalyticsProvider>>& AnalyticsProviders();

    // Initialises every provider, in order. The settings are not used here.
    static void Initialize(World& world, const LumafexSettings& settings, bool consent);
    static void TrackApplicationLaunch();
    static void OnApplicationResume();
    static void TrackGameStarted(const std::optional<std::string>& level,
                                 const EventProperties& eventProperties);
    static void TrackGameFinished(bool levelComplete, float score,
                                  const std::optional<std::string>& level,
                                  const EventProperties& eventProperties);
    // An empty or absent provider list means DefaultAnalyticsProvider.
    static void TrackCustomEvent(const std::string& eventName,
                                 const EventProperties& eventProperties,
                                 const std::optional<std::string>& type,
                                 const std::optional<AnalyticsProviderList>& analyticsProviders);
};

}  // namespace tether
