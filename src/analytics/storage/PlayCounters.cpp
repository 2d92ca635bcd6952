/*
 * Implements the play counters on the preference store passed to the constructor, under the key
 * names that AnalyticsStorageHelper declares. The store is held by reference and must outlive this
 * object. Getters read it at every call and updates write to it at once, so two PlayCounters on
 * one store see each other's changes. Counting goes through Increment, while the level and the
 * highest score have update rules of their own.
 */
#include "analytics/storage/PlayCounters.h"

#include <algorithm>

#include "analytics/storage/AnalyticsStorageHelper.h"

namespace tether {

// The key must name an integer entry. The value returned is the one just written, which the two
// shown-count methods pass on to their callers.
std::int32_t PlayCounters::Increment(const char* key) {
    // Wraps at the top of the range instead of overflowing.
    auto next = static_cast<std::int32_t>(static_cast<std::int64_t>(_prefs.GetInt(key)) + 1);
    _prefs.SetInt(key, next);
    return next;
}

std::int32_t PlayCounters::GetGameCount() const {
    return _prefs.GetInt(AnalyticsStorageHelper::GAME_COUNT_KEY);
}
void PlayCounters::IncrementGameCount() {
    Increment(AnalyticsStorageHelper::GAME_COUNT_KEY);
}

std::int32_t PlayCounters::GetSuccessfulGameCount() const {
    return _prefs.GetInt(AnalyticsStorageHelper::SUCCESSFUL_GAME_COUNT_KEY);
}
void PlayCounters::IncrementSuccessfulGameCount() {
    Increment(AnalyticsStorageHelper::SUCCESSFUL_GAME_COUNT_KEY);
}

// Tells a rate with both counts behind it from the 0.0 that GetWinRate also gives when no games
// are stored.
bool PlayCounters::HasWinRate() const {
    return _prefs.HasKey(AnalyticsStorageHelper::GAME_COUNT_KEY) &&
           _prefs.HasKey(AnalyticsStorageHelper::SUCCESSFUL_GAME_COUNT_KEY);
}

double PlayCounters::GetWinRate() const {
    std::int32_t games = GetGameCount();
    // Without this, 0 games would divide by zero and a wrapped, negative count would give a
    // negative rate.
    if (games <= 0) return 0.0;
    // One operand must be a double before dividing, or 1 of 2 would give 0 instead of 0.5. With 5
    // successes over 4 games, 1.25 is cut to 1.0.
    return std::min(1.0, static_cast<double>(GetSuccessfulGameCount()) / games);
}

std::string PlayCounters::GetLevel() const {
    return _prefs.GetString(AnalyticsStorageHelper::LEVEL_KEY);
}
bool PlayCounters::HasLevel() const {
    return _prefs.HasKey(AnalyticsStorageHelper::LEVEL_KEY);
}

void PlayCounters::UpdateLevel(const std::optional<std::string>& level) {
    if (!level || level->empty()) {
        // Removing the key, rather than storing an empty string, makes HasLevel false afterwards.
        if (HasLevel()) _prefs.DeleteKey(AnalyticsStorageHelper::LEVEL_KEY);
        return;
    }
    _prefs.SetString(AnalyticsStorageHelper::LEVEL_KEY, *level);
}

float PlayCounters::GetGameHighestScore() const {
    return _prefs.GetFloat(AnalyticsStorageHelper::HIGH_SCORE_KEY);
}
bool PlayCounters::HasGameHighestScore() const {
    return _prefs.HasKey(AnalyticsStorageHelper::HIGH_SCORE_KEY);
}

bool PlayCounters::UpdateGameHighestScore(float score) {
    // An equal score returns false without a write. So does NaN, which a plain test for "score <=
    // best" would let through.
    if (!(GetGameHighestScore() < score)) return false;
    _prefs.SetFloat(AnalyticsStorageHelper::HIGH_SCORE_KEY, score);
    return true;
}

std::int32_t PlayCounters::GetAppLaunchCount() const {
    return _prefs.GetInt(AnalyticsStorageHelper::APP_LAUNCH_COUNT_KEY);
}
void PlayCounters::IncrementAppLaunchCount() {
    Increment(AnalyticsStorageHelper::APP_LAUNCH_COUNT_KEY);
}
bool PlayCounters::IsFirstAppLaunch() const {
    // Compares with the stored count, so IncrementAppLaunchCount has to run first in a launch.
    return GetAppLaunchCount() == 1;
}

std::int32_t PlayCounters::GetInterstitialShownCount() const {
    return _prefs.GetInt(AnalyticsStorageHelper::FS_SHOWN_COUNT_KEY);
}
std::int32_t PlayCounters::IncrementInterstitialShownCount() {
    return Increment(AnalyticsStorageHelper::FS_SHOWN_COUNT_KEY);
}

std::int32_t PlayCounters::GetRewardedVideoShownCount() const {
    return _prefs.GetInt(AnalyticsStorageHelper::RV_SHOWN_COUNT_KEY);
}
std::int32_t PlayCounters::IncrementRewardedVideoShownCount() {
    return Increment(AnalyticsStorageHelper::RV_SHOWN_COUNT_KEY);
}

}  // namespace tether
