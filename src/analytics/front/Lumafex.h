#pragma once
// The public reporting operations of the analytics client, for the game's scene data and its
// state machines. Static forwards to the current analytics runtime (Forwards.cpp); main thread
// only; no exception leaves them.

#include <optional>
#include <string>

#include "analytics/front/AnalyticsProvider.h"
#include "analytics/front/LumafexSettings.h"

namespace tether {

class Lumafex {
  public:
    static constexpr const char* Version = "5.0.3";

    static void OnGameStarted(const std::optional<std::string>& levelNumber);
    static void OnGameStarted(const std::optional<std::string>& levelNumber,
                              const EventProperties& eventProperties);
    // A completed game without a level name.
    static void OnGameFinished(float score);
    static void OnGameFinished(bool levelComplete, float score,
                               const EventProperties& eventProperties);
    static void OnGameFinished(bool levelComplete, float score,
                               const std::optional<std::string>& levelNumber,
                               const EventProperties& eventProperties);
    static void TrackCustomEvent(const std::string& eventName,
                                 const EventProperties& eventProperties,
                                 const std::optional<std::string>& type,
                                 const std::optional<AnalyticsProviderList>& analyticsProviders);

    // The attribution SDK's Android application token with every space removed; the
    // attribution SDK asks for it when it starts. Empty until the settings are loaded.
    static std::string getToken();
    // Keeps the Android attribution token in token() and gives it back. Nothing calls it.
    static std::string GetAndStoreToken();
    static const std::string& token();

    // The settings that the start-up object loaded, or null before that.
    static const LumafexSettings* Settings();
    static void SetSettings(const LumafexSettings& settings);
};

}  // namespace tether
