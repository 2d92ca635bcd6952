/*
 * Turns the game's reports into stored play counters and notifications, which the analytics
 * providers listen to. Each operation goes through Instance(), which finds the state in the
 * current AnalyticsFront and makes the two providers on the first call. The tracking operations
 * update the flag and the counters first and raise their notification afterwards, so a listener
 * that reads the counters sees the new values. Event properties pass through unchanged.
 */
#include "analytics/front/AnalyticsManager.h"

#include "analytics/front/AnalyticsFront.h"
#include "analytics/front/ExternalAnalyticsProvider.h"
#include "analytics/front/QuorvaneAnalyticsProvider.h"
#include "analytics/storage/AnalyticsStorageHelper.h"

namespace tether {

// The default provider list names only ExternalAnalytics, so a custom event sent without a list is
// addressed to that provider alone. The provider objects come last and are therefore destroyed
// before the notifications they subscribe to.
struct AnalyticsManager::State {
    bool hasGameStarted = false;
    GamePlayedNotification onGamePlayed;
    GameStartedNotification onGameStartedEvent;
    GameFinishedNotification onGameFinishedEvent;
    CustomValueNotification onTrackCustomValueEvent;
    PlainNotification onApplicationFirstLaunchEvent;
    PlainNotification onApplicationLaunchEvent;
    PlainNotification onApplicationResumeEvent;
    CustomEventNotification onTrackCustomEvent;
    AnalyticsProviderList defaultAnalyticsProvider{AnalyticsProvider::ExternalAnalytics};
    std::vector<std::unique_ptr<IAnalyticsProvider>> analyticsProviders;
};

// The delete stands below State's full definition, because deleting through a pointer to an
// incomplete type would not run the destructors of its members.
void AnalyticsManager::StateDeleter::operator()(State* state) const {
    delete state;
}

std::unique_ptr<AnalyticsManager::State, AnalyticsManager::StateDeleter>
AnalyticsManager::MakeState() {
    return std::unique_ptr<State, StateDeleter>(new State());
}

AnalyticsManager::State& AnalyticsManager::Instance() {
    AnalyticsFront& front = AnalyticsFront::Current();
    State& state = front.ManagerState();
    if (!front.ProvidersMade()) {
        // Marked before the providers are made: a constructor that comes back through Instance()
        // to subscribe then gets the state, instead of starting to make the providers a second
        // time.
        front.MarkProvidersMade();
        // The providers subscribe while they are made, so the state must exist first.
        state.analyticsProviders.push_back(std::make_unique<ExternalAnalyticsProvider>());
        state.analyticsProviders.push_back(
            std::make_unique<QuorvaneAnalyticsProvider>(QuorvaneAnalyticsParameters{}));
    }
    return state;
}

bool AnalyticsManager::HasGameStarted() {
    return Instance().hasGameStarted;
}

AnalyticsManager::GamePlayedNotification& AnalyticsManager::OnGamePlayed() {
    return Instance().onGamePlayed;
}
AnalyticsManager::GameStartedNotification& AnalyticsManager::OnGameStartedEvent() {
    return Instance().onGameStartedEvent;
}
AnalyticsManager::GameFinishedNotification& AnalyticsManager::OnGameFinishedEvent() {
    return Instance().onGameFinishedEvent;
}
AnalyticsManager::CustomValueNotification& AnalyticsManager::OnTrackCustomValueEvent() {
    return Instance().onTrackCustomValueEvent;
}
AnalyticsManager::PlainNotification& AnalyticsManager::OnApplicationFirstLaunchEvent() {
    return Instance().onApplicationFirstLaunchEvent;
}
AnalyticsManager::PlainNotification& AnalyticsManager::OnApplicationLaunchEvent() {
    return Instance().onApplicationLaunchEvent;
}
AnalyticsManager::PlainNotification& AnalyticsManager::OnApplicationResumeEvent() {
    return Instance().onApplicationResumeEvent;
}
AnalyticsManager::CustomEventNotification& AnalyticsManager::OnTrackCustomEvent() {
    return Instance().onTrackCustomEvent;
}

const AnalyticsProviderList& AnalyticsManager::DefaultAnalyticsProvider() {
    return Instance().defaultAnalyticsProvider;
}

const std::vector<std::unique_ptr<IAnalyticsProvider>>& AnalyticsManager::AnalyticsProviders() {
    return Instance().analyticsProviders;
}

void AnalyticsManager::Initialize(World& world, const LumafexSettings&, bool consent) {
    for (const auto& provider : Instance().analyticsProviders) provider->Initialize(world, consent);
}

void AnalyticsManager::TrackApplicationLaunch() {
    State& state = Instance();
    // The count goes up before it is read, so the very first launch reads 1. That launch raises
    // both notifications, the first-launch one before the general one; a second launch reads 2 and
    // raises only the general one.
    AnalyticsStorageHelper::IncrementAppLaunchCount();
    if (AnalyticsStorageHelper::GetAppLaunchCount() == 1) {
        state.onApplicationFirstLaunchEvent.Raise();
    }
    state.onApplicationLaunchEvent.Raise();
}

void AnalyticsManager::OnApplicationResume() {
    Instance().onApplicationResumeEvent.Raise();
}

void AnalyticsManager::TrackGameStarted(const std::optional<std::string>& level,
                                        const EventProperties& eventProperties) {
    State& state = Instance();
    // The flag stays true until TrackGameFinished clears it. A second start without a finish
    // between them counts another game.
    state.hasGameStarted = true;
    AnalyticsStorageHelper::IncrementGameCount();
    state.onGameStartedEvent.Raise(level.value_or(DEFAULT_LEVEL), eventProperties);
}

void AnalyticsManager::TrackGameFinished(bool levelComplete, float score,
                                         const std::optional<std::string>& level,
                                         const EventProperties& eventProperties) {
    State& state = Instance();
    state.hasGameStarted = false;
    // The level is stored as the caller gave it, absent or not; the replacement "game" goes only
    // to the listeners below.
    AnalyticsStorageHelper::UpdateLevel(level);
    if (levelComplete) AnalyticsStorageHelper::IncrementSuccessfulGameCount();
    // The best score is kept only while someone listens for played games.
    if (state.onGamePlayed.HasSubscribers()) {
        // The game was counted when it started, so this only reads the count. Two starts and one
        // finish since a count of 0 report 2 games played.
        int gamesPlayed = AnalyticsStorageHelper::GetGameCount();
        bool newBest = AnalyticsStorageHelper::UpdateGameHighestScore(score);
        state.onGamePlayed.Raise(gamesPlayed, newBest);
    }
    state.onGameFinishedEvent.Raise(levelComplete, score, level.value_or(DEFAULT_LEVEL),
                                    eventProperties);
}

void AnalyticsManager::TrackCustomEvent(
    const std::string& eventName, const EventProperties& eventProperties,
    const std::optional<std::string>& type,
    const std::optional<AnalyticsProviderList>& analyticsProviders) {
    State& state = Instance();
    // Binds to the caller's list or the default without copying. An absent list and an empty one
    // both give {ExternalAnalytics}, while {QuorvaneAnalytics} is passed on as it is and the
    // external provider then ignores the event.
    const AnalyticsProviderList& providers = analyticsProviders && !analyticsProviders->empty()
                                                 ? *analyticsProviders
                                                 : state.defaultAnalyticsProvider;
    state.onTrackCustomEvent.Raise(eventName, eventProperties, type, providers);
}

}  // namespace tether
