/*
 * Keeps play statistics as single entries of the current AnalyticsContext's preference store, one
 * key for each. Nothing is cached here: each call fetches the store again, so a change of context
 * shows at the next call. The counters share one read, add and write helper. The win rate has no
 * key of its own and is worked out from two counters at each read.
 */
#include "analytics/storage/AnalyticsStorageHelper.h"

#include <algorithm>

#include "analytics/storage/AnalyticsContext.h"

namespace tether {

namespace {

IPreferenceStore& Store() {
    return AnalyticsContext::Current().Prefs();
}

// Returns the new count, not the old one: a stored 4 is saved and returned as 5.
std::int32_t Increment(const char* key) {
    // Wraps at the top of the range instead of overflowing.
    auto next = static_cast<std::int32_t>(static_cast<std::int64_t>(Store().GetInt(key)) + 1);
    Store().SetInt(key, next);
    return next;
}

}  // namespace

std::int32_t AnalyticsStorageHelper::GetGameCount() {
    return Store().GetInt(GAME_COUNT_KEY);
}
void AnalyticsStorageHelper::IncrementGameCount() {
    Increment(GAME_COUNT_KEY);
}

std::int32_t AnalyticsStorageHelper::GetSuccessfulGameCount() {
    return Store().GetInt(SUCCESSFUL_GAME_COUNT_KEY);
}
void AnalyticsStorageHelper::IncrementSuccessfulGameCount() {
    Increment(SUCCESSFUL_GAME_COUNT_KEY);
}

// Both keys must exist, so with games counted but no success ever stored this is false, though
// GetWinRate still gives a number.
bool AnalyticsStorageHelper::HasWinRate() {
    return Store().HasKey(GAME_COUNT_KEY) && Store().HasKey(SUCCESSFUL_GAME_COUNT_KEY);
}

double AnalyticsStorageHelper::GetWinRate() {
    std::int32_t games = GetGameCount();
    // Keeps zero out of the division, and also a negative count left by a wrapped counter.
    if (games <= 0) return 0.0;
    // The cast makes this a floating-point division: 3 of 4 gives 0.75, not 0. The cap holds the
    // rate at 1 if more successes than games are stored.
    return std::min(1.0, static_cast<double>(GetSuccessfulGameCount()) / games);
}

std::string AnalyticsStorageHelper::GetLevel() {
    return Store().GetString(LEVEL_KEY);
}
bool AnalyticsStorageHelper::HasLevel() {
    return Store().HasKey(LEVEL_KEY);
}

void AnalyticsStorageHelper::UpdateLevel(const std::optional<std::string>& level) {
    if (!level || level->empty()) {
        if (HasLevel()) Store().DeleteKey(LEVEL_KEY);
        return;
    }
    Store().SetString(LEVEL_KEY, *level);
}

float AnalyticsStorageHelper::GetGameHighestScore() {
    return Store().GetFloat(HIGH_SCORE_KEY);
}
bool AnalyticsStorageHelper::HasGameHighestScore() {
    return Store().HasKey(HIGH_SCORE_KEY);
}

bool AnalyticsStorageHelper::UpdateGameHighestScore(float score) {
    // Written as a negation so that a NaN score, which compares false with everything, is refused
    // too.
    if (!(GetGameHighestScore() < score)) return false;
    Store().SetFloat(HIGH_SCORE_KEY, score);
    return true;
}

std::int32_t AnalyticsStorageHelper::GetAppLaunchCount() {
    return Store().GetInt(APP_LAUNCH_COUNT_KEY);
}
void AnalyticsStorageHelper::IncrementAppLaunchCount() {
    Increment(APP_LAUNCH_COUNT_KEY);
}
bool AnalyticsStorageHelper::IsFirstAppLaunch() {
    // Launches must be counted before this is asked: it is false at 0, true at 1 and false again
    // from 2.
    return GetAppLaunchCount() == 1;
}

std::int32_t AnalyticsStorageHelper::GetInterstitialShownCount() {
    return Store().GetInt(FS_SHOWN_COUNT_KEY);
}
std::int32_t AnalyticsStorageHelper::IncrementInterstitialShownCount() {
    return Increment(FS_SHOWN_COUNT_KEY);
}

std::int32_t AnalyticsStorageHelper::GetRewardedVideoShownCount() {
    return Store().GetInt(RV_SHOWN_COUNT_KEY);
}
std::int32_t AnalyticsStorageHelper::IncrementRewardedVideoShownCount() {
    return Increment(RV_SHOWN_COUNT_KEY);
}

}  // namespace tether
