#pragma once
// The play counters' static entry points: each forwards to the current analytics runtime's
// PlayCounters (see PlayCounters.h; the forwards are in front/Forwards.cpp). Main thread.

#include <cstdint>
#include <optional>
#include <string>

namespace tether {

class AnalyticsStorageHelper {
  public:
    static constexpr const char* GAME_COUNT_KEY = "Drelbeck_GameCount";
    static constexpr const char* SUCCESSFUL_GAME_COUNT_KEY = "Drelbeck_SuccessfulGameCount";
    static constexpr const char* LEVEL_KEY = "Drelbeck_Level";
    static constexpr const char* APP_LAUNCH_COUNT_KEY = "Drelbeck_AppLaunchCount";
    static constexpr const char* HIGH_SCORE_KEY = "Drelbeck_HighScore";
    static constexpr const char* FS_SHOWN_COUNT_KEY = "Drelbeck_FSShownCount";
    static constexpr const char* RV_SHOWN_COUNT_KEY = "Drelbeck_RVShownCount";

    static std::int32_t GetGameCount();
    static void IncrementGameCount();
    static std::int32_t GetSuccessfulGameCount();
    static void IncrementSuccessfulGameCount();
    static bool HasWinRate();
    static double GetWinRate();
    static std::string GetLevel();
    static bool HasLevel();
    // An absent or empty level deletes the stored one.
    static void UpdateLevel(const std::optional<std::string>& level);
    static float GetGameHighestScore();
    static bool HasGameHighestScore();
    // Stores score only when it beats the stored best strictly; gives whether it did.
    static bool UpdateGameHighestScore(float score);
    static std::int32_t GetAppLaunchCount();
    static void IncrementAppLaunchCount();
    static bool IsFirstAppLaunch();
    static std::int32_t GetInterstitialShownCount();
    static std::int32_t IncrementInterstitialShownCount();
    static std::int32_t GetRewardedVideoShownCount();
    static std::int32_t IncrementRewardedVideoShownCount();
};

}  // namespace tether
