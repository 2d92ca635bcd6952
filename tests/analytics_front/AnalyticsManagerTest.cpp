/*
 * Calls the game-facing Lumafex functions and checks what comes out on the other side: the
 * notifications AnalyticsManager raises and the counters, level and best score kept by
 * AnalyticsStorageHelper. Handlers are subscribed before the call they should observe. The manager
 * and the storage are reached through static calls, so the steps inside one test build on each
 * other, and the fixture sets up a new run for each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/front/AnalyticsManager.h"
#include "analytics/front/ExternalAnalyticsProvider.h"
#include "analytics/front/Lumafex.h"
#include "analytics/front/QuorvaneAnalyticsProvider.h"
#include "analytics/storage/AnalyticsStorageHelper.h"
#include "analytics_front/FrontFixture.h"

namespace tether::test {
namespace {

using AnalyticsManagerTest = FrontFixture;
using Storage = AnalyticsStorageHelper;

TEST_F(AnalyticsManagerTest, GameStartWithoutLevelReportsGameAndCountsOneMore) {
    // The stored count begins at 1 here, so the 2 expected below shows that a start adds to the
    // stored value instead of setting it.
    Storage::IncrementGameCount();
    std::vector<std::string> levels;
    AnalyticsManager::OnGameStartedEvent().Subscribe(
        [&](const std::string& level, const EventProperties&) { levels.push_back(level); });

    // A start without a level is announced under the name "game".
    Lumafex::OnGameStarted(std::nullopt);

    EXPECT_EQ(levels, std::vector<std::string>{"game"});
    EXPECT_EQ(Storage::GetGameCount(), 2);
    EXPECT_TRUE(AnalyticsManager::HasGameStarted());
}

TEST_F(AnalyticsManagerTest, FinishWithScoreOnlyIsACompletedGameWithoutLevel) {
    // Puts a level in storage so that the HasLevel check at the end shows the finish removed it,
    // not that none was ever there.
    Storage::UpdateLevel(std::string("level_2"));
    struct Finished {
        bool completed;
        float score;
        std::string level;
    };
    std::vector<Finished> finished;
    AnalyticsManager::OnGameFinishedEvent().Subscribe(
        [&](bool completed, float score, const std::string& level, const EventProperties&) {
            finished.push_back({completed, score, level});
        });
    // The level given at the start is not carried over: the finish below names no level and is
    // reported as "game", not "level_3".
    Lumafex::OnGameStarted(std::string("level_3"));

    Lumafex::OnGameFinished(42.5f);

    // Has to stop the test on failure, because the lines below index the first element.
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_TRUE(finished[0].completed);
    EXPECT_FLOAT_EQ(finished[0].score, 42.5f);
    EXPECT_EQ(finished[0].level, "game");
    EXPECT_EQ(Storage::GetSuccessfulGameCount(), 1);
    EXPECT_FALSE(Storage::HasLevel());
    EXPECT_FALSE(AnalyticsManager::HasGameStarted());
}

TEST_F(AnalyticsManagerTest, FinishStoresLevelAndCountsOnlyCompletedGames) {
    // No game was started, and the finish is still recorded. The level is stored for a lost game
    // too, while the successful count moves only on completed ones: 0 after this call, 1 after the
    // next.
    Lumafex::OnGameFinished(false, 3.0f, std::string("level_1"), std::nullopt);
    EXPECT_EQ(Storage::GetLevel(), "level_1");
    EXPECT_EQ(Storage::GetSuccessfulGameCount(), 0);
    Lumafex::OnGameFinished(true, 3.0f, std::string("level_2"), std::nullopt);
    EXPECT_EQ(Storage::GetLevel(), "level_2");
    EXPECT_EQ(Storage::GetSuccessfulGameCount(), 1);
}

TEST_F(AnalyticsManagerTest, BestScoreIsKeptOnlyWhileSomeoneListensForPlayedGames) {
    Lumafex::OnGameStarted(std::nullopt);
    Lumafex::OnGameFinished(10.0f);
    // Nobody is subscribed to OnGamePlayed yet, so the score of 10 is not remembered.
    EXPECT_FALSE(Storage::HasGameHighestScore());

    std::vector<std::pair<int, bool>> played;
    AnalyticsManager::OnGamePlayed().Subscribe(
        [&](int games, bool newBest) { played.emplace_back(games, newBest); });
    Lumafex::OnGameFinished(10.0f);
    Lumafex::OnGameFinished(10.0f);

    // The first 10 counts as a new best because the earlier one was never stored. The second only
    // equals it, and a new best has to be higher. The game number stays 1 in both entries, since
    // it follows starts and only one game was started.
    EXPECT_EQ(played, (std::vector<std::pair<int, bool>>{{1, true}, {1, false}}));
    EXPECT_FLOAT_EQ(Storage::GetGameHighestScore(), 10.0f);
}

TEST_F(AnalyticsManagerTest, NotificationsReachHandlersInSubscriptionOrder) {
    std::vector<std::string> calls;
    AnalyticsManager::OnGameStartedEvent().Subscribe(
        [&](const std::string&, const EventProperties&) { calls.push_back("first"); });
    // The id is kept because the third handler needs it to remove this one.
    SubscriptionId second = AnalyticsManager::OnGameStartedEvent().Subscribe(
        [&](const std::string&, const EventProperties&) { calls.push_back("second"); });
    AnalyticsManager::OnGameStartedEvent().Subscribe(
        [&](const std::string&, const EventProperties&) {
            calls.push_back("third");
            // Changes the handler list while it is being notified. The second handler has already
            // run in this round, so it is missing only from the next. The third handler runs again
            // then and repeats the removal with an id that is already gone, which changes nothing.
            AnalyticsManager::OnGameStartedEvent().Unsubscribe(second);
        });

    Lumafex::OnGameStarted(std::nullopt);
    Lumafex::OnGameStarted(std::nullopt);

    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third", "first", "third"}));
}

// On the first launch both notifications are raised, with the first-launch one ahead of the
// general one. The second launch raises just the general one, while the stored count goes on to 2.
TEST_F(AnalyticsManagerTest, LaunchRaisesFirstLaunchOnlyOnTheFirst) {
    std::vector<std::string> calls;
    AnalyticsManager::OnApplicationFirstLaunchEvent().Subscribe([&] { calls.push_back("first"); });
    AnalyticsManager::OnApplicationLaunchEvent().Subscribe([&] { calls.push_back("launch"); });

    AnalyticsManager::TrackApplicationLaunch();
    AnalyticsManager::TrackApplicationLaunch();

    EXPECT_EQ(calls, (std::vector<std::string>{"first", "launch", "launch"}));
    EXPECT_EQ(Storage::GetAppLaunchCount(), 2);
}

TEST_F(AnalyticsManagerTest, CustomEventWithoutProvidersGoesToTheDefaultList) {
    std::vector<AnalyticsProviderList> lists;
    AnalyticsManager::OnTrackCustomEvent().Subscribe(
        [&](const std::string&, const EventProperties&, const std::optional<std::string>&,
            const AnalyticsProviderList& providers) { lists.push_back(providers); });

    Lumafex::TrackCustomEvent("a", std::nullopt, std::nullopt, std::nullopt);
    Lumafex::TrackCustomEvent("b", std::nullopt, std::nullopt, AnalyticsProviderList{});
    Lumafex::TrackCustomEvent("c", std::nullopt, std::nullopt,
                              AnalyticsProviderList{AnalyticsProvider::QuorvaneAnalytics});

    AnalyticsProviderList external{AnalyticsProvider::ExternalAnalytics};
    AnalyticsProviderList publisher{AnalyticsProvider::QuorvaneAnalytics};
    // A missing list and an empty list both become the external provider alone. A list with an
    // entry is passed on as given, without the default being added.
    EXPECT_EQ(lists, (std::vector<AnalyticsProviderList>{external, external, publisher}));
}

// The order matters beyond this test: code that takes the front provider and casts it to
// ExternalAnalyticsProvider without a check relies on it.
TEST_F(AnalyticsManagerTest, ProvidersAreTheExternalThenThePublisher) {
    const auto& providers = AnalyticsManager::AnalyticsProviders();
    ASSERT_EQ(providers.size(), 2u);
    // A dynamic_cast of a pointer gives null when the object has another type, so this checks the
    // real type behind the interface.
    EXPECT_NE(dynamic_cast<ExternalAnalyticsProvider*>(providers[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<QuorvaneAnalyticsProvider*>(providers[1].get()), nullptr);
}

}  // namespace
}  // namespace tether::test
