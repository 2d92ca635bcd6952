#pragma once
// The play counters, kept in the preference store it is handed. No state of its own beyond the
// store; main thread (the store is the game's). AnalyticsStorageHelper forwards to the current
// runtime's one.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Prefs.h"

namespace tether {

class PlayCounters {
  public:
    explicit PlayCounters(IPreferenceStore& prefs) : _prefs(prefs) {}

    std::int32_t GetGameCount() const;
    void IncrementGameCount();
    std::int32_t GetSuccessfulGameCount() const;
    void IncrementSuccessfulGameCount();
    bool HasWinRate() const;
    double GetWinRate() const;
    std::string GetLevel() const;
    bool HasLevel() const;
    // An absent or empty level deletes the stored one.
    void UpdateLevel(const std::optional<std::string>& level);
    float GetGameHighestScore() const;
    bool HasGameHighestScore() const;
    // Stores score only when it beats the stored best strictly; gives whether it did.
    bool UpdateGameHighestScore(float score);
    std::int32_t GetAppLaunchCount() const;
    void IncrementAppLaunchCount();
    bool IsFirstAppLaunch() const;
    std::int32_t GetInterstitialShownCount() const;
    std::int32_t IncrementInterstitialShownCount();
    std::int32_t GetRewardedVideoShownCount() const;
    std::int32_t IncrementRewardedVideoShownCount();

  private:
    std::int32_t Increment(const char* key);

    IPreferenceStore& _prefs;
};

}  // namespace tether
