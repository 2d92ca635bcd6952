/*
 * Checks the play counters and the user id against the preferences that hold them. The tests
 * either go through the counters' own methods and then read the stored keys, or set the keys first
 * and read the derived values back. The user id check also restarts the fixture, to show that the
 * id outlives a run.
 */
#include "analytics/storage/PlayCounters.h"
#include "analytics/storage/UserIdStore.h"
#include "analytics_common/AnalyticsFixture.h"
#include "analytics_common/IsUuid.h"

namespace tether {
namespace {

class AnalyticsStorageHelperTest : public test::AnalyticsFixture {
  protected:
    PlayCounters& Storage() { return context->Counters(); }
};

TEST_F(AnalyticsStorageHelperTest, CountersStartAtZeroAndCountUp) {
    EXPECT_EQ(Storage().GetGameCount(), 0);
    EXPECT_FALSE(Storage().HasWinRate());
    Storage().IncrementGameCount();
    Storage().IncrementGameCount();
    // Two games without a win still give no win rate; the first success does.
    EXPECT_FALSE(Storage().HasWinRate());
    Storage().IncrementSuccessfulGameCount();
    EXPECT_TRUE(Storage().HasWinRate());
    EXPECT_EQ(prefs.GetInt("Drelbeck_GameCount"), 2);
    EXPECT_EQ(prefs.GetInt("Drelbeck_SuccessfulGameCount"), 1);

    // True only at a count of exactly 1: not at 0, before a launch is counted, nor at 2.
    EXPECT_FALSE(Storage().IsFirstAppLaunch());
    Storage().IncrementAppLaunchCount();
    EXPECT_TRUE(Storage().IsFirstAppLaunch());
    Storage().IncrementAppLaunchCount();
    EXPECT_FALSE(Storage().IsFirstAppLaunch());
    EXPECT_EQ(prefs.GetInt("Drelbeck_AppLaunchCount"), 2);

    EXPECT_EQ(Storage().IncrementInterstitialShownCount(), 1);
    EXPECT_EQ(Storage().IncrementInterstitialShownCount(), 2);
    EXPECT_EQ(prefs.GetInt("Drelbeck_FSShownCount"), 2);
    EXPECT_EQ(Storage().IncrementRewardedVideoShownCount(), 1);
    EXPECT_EQ(Storage().GetRewardedVideoShownCount(), 1);
    EXPECT_EQ(prefs.GetInt("Drelbeck_RVShownCount"), 1);
}

TEST_F(AnalyticsStorageHelperTest, CounterAtTheTopOfTheRangeWrapsInsteadOfOverflowing) {
    prefs.SetInt("Drelbeck_GameCount", 2147483647);
    Storage().IncrementGameCount();
    // 2147483647 + 1 wraps to the lowest int, written as a difference because the literal
    // 2147483648 does not fit in an int.
    EXPECT_EQ(Storage().GetGameCount(), -2147483647 - 1);
}

TEST_F(AnalyticsStorageHelperTest, WinRate) {
    struct Case {
        int games, successful;
        double rate;
    };
    // No games gives 0 rather than a division by zero, even with 3 wins stored, and more wins than
    // games is held at 1: 5 of 2 would be 2.5.
    for (Case c :
         {Case{0, 0, 0.0}, Case{0, 3, 0.0}, Case{4, 1, 0.25}, Case{4, 4, 1.0}, Case{2, 5, 1.0}}) {
        prefs.SetInt("Drelbeck_GameCount", c.games);
        prefs.SetInt("Drelbeck_SuccessfulGameCount", c.successful);
        EXPECT_DOUBLE_EQ(Storage().GetWinRate(), c.rate)
            << c.games << " games, " << c.successful << " won";
    }
}

TEST_F(AnalyticsStorageHelperTest, EmptyOrAbsentLevelDeletesTheStoredOne) {
    EXPECT_FALSE(Storage().HasLevel());
    Storage().UpdateLevel(std::string("cave"));
    EXPECT_TRUE(Storage().HasLevel());
    EXPECT_EQ(Storage().GetLevel(), "cave");
    EXPECT_EQ(prefs.GetString("Drelbeck_Level"), "cave");
    // An empty level removes the key rather than storing an empty string, so HasLevel() and the
    // preferences agree.
    Storage().UpdateLevel(std::string());
    EXPECT_FALSE(Storage().HasLevel());
    EXPECT_FALSE(prefs.HasKey("Drelbeck_Level"));
    EXPECT_EQ(Storage().GetLevel(), "");
    Storage().UpdateLevel(std::string("lake"));
    Storage().UpdateLevel(std::nullopt);
    EXPECT_FALSE(Storage().HasLevel());
    Storage().UpdateLevel(std::nullopt);  // nothing to delete
    EXPECT_FALSE(Storage().HasLevel());
}

TEST_F(AnalyticsStorageHelperTest, BestScoreIsStoredOnlyWhenStrictlyBeaten) {
    EXPECT_FALSE(Storage().HasGameHighestScore());
    EXPECT_FALSE(Storage().UpdateGameHighestScore(0.0f));  // equals the absent best of 0
    EXPECT_FALSE(Storage().HasGameHighestScore());
    // An absent best reads as 0, so a score below zero is not kept as a first best.
    EXPECT_FALSE(Storage().UpdateGameHighestScore(-3.0f));
    EXPECT_TRUE(Storage().UpdateGameHighestScore(12.5f));
    EXPECT_EQ(Storage().GetGameHighestScore(), 12.5f);
    EXPECT_FALSE(Storage().UpdateGameHighestScore(12.5f));
    EXPECT_FALSE(Storage().UpdateGameHighestScore(3.0f));
    EXPECT_EQ(Storage().GetGameHighestScore(), 12.5f);
    EXPECT_TRUE(Storage().UpdateGameHighestScore(12.75f));
    EXPECT_EQ(prefs.GetFloat("Drelbeck_HighScore"), 12.75f);
}

TEST_F(AnalyticsStorageHelperTest, UserIdIsMadeOnceAndKeptAcrossRuns) {
    EXPECT_FALSE(prefs.HasKey("QUORVANE_ANALYTICS_USER_IDENTIFIER"));
    // The first request makes and stores the id; later ones, even after Restart(), read it back.
    std::string id = context->UserIds().GetUserId();
    EXPECT_TRUE(test::IsUuid(id)) << id;
    EXPECT_EQ(prefs.GetString("QUORVANE_ANALYTICS_USER_IDENTIFIER"), id);
    EXPECT_EQ(context->UserIds().GetUserId(), id);
    Restart();
    EXPECT_EQ(context->UserIds().GetUserId(), id);
}

}  // namespace
}  // namespace tether
