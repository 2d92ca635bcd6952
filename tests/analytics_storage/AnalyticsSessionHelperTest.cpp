/*
 * Checks how sessions are counted, named, timed and renewed, by moving a manual clock and
 * reporting events to the session helper. The helper's own tick counter shows when its timer has
 * caught up, so the timing tests wait for it before they read a length. Counts are checked both
 * through the helper and in the preferences, which Restart() leaves in place to play a second run.
 * The advertising id takes another path: its first answer waits for the main loop.
 */
#include "analytics/storage/AnalyticsSessionHelper.h"
#include "analytics/storage/AnalyticsStorageHelper.h"
#include "analytics_common/AnalyticsFixture.h"

namespace tether {
namespace {

class AnalyticsSessionHelperTest : public test::AnalyticsFixture {
  protected:
    AnalyticsSessionHelper& Session() { return context->SessionHelper(); }
    // Moves the clock one second at a time and waits for the timer to count each.
    void RunSeconds(int seconds) {
        // Taken before the clock moves, because the waits name absolute totals: with 7 ticks so
        // far, the first second waits for 8. An ASSERT in the loop leaves only this helper, not
        // the test that called it.
        std::int64_t ticks = Session().TimerTicks();
        for (int i = 0; i < seconds; ++i) {
            clock.Advance(1.0);
            ASSERT_TRUE(Session().WaitForTimerTicks(ticks + i + 1));
        }
    }
};

TEST_F(AnalyticsSessionHelperTest, FreshInstallationStartsAtTheLaunchCountThenCountsUp) {
    EXPECT_EQ(Session().SessionCount(), 0);
    EXPECT_TRUE(prefs.HasKey("QUORVANE_ANALYTICS_SESSION_COUNT"));
    EXPECT_EQ(prefs.GetInt("QUORVANE_ANALYTICS_SESSION_COUNT"), 0);
    EXPECT_FALSE(captured->Contains("Session count incremented"));
    std::string firstId = Session().SessionId();
    EXPECT_EQ(firstId.size(), 36u);
    EXPECT_EQ(Session().SessionLength(), 0);
    EXPECT_TRUE(captured->Contains(
        "2026-01-01 00:00:00 - AnalyticsLog/Analytics - SessionHelper: New session id: " +
        firstId));

    // The stored 0 now counts as a session count, so this run adds one to it instead of taking the
    // launch count again.
    Restart();
    EXPECT_EQ(Session().SessionCount(), 1);
    EXPECT_EQ(prefs.GetInt("QUORVANE_ANALYTICS_SESSION_COUNT"), 1);
    EXPECT_TRUE(captured->Contains(
        "AnalyticsLog/Analytics - SessionHelper: Session count incremented to: 1"));
    EXPECT_NE(Session().SessionId(), firstId);
}

// A start counts the session before it makes the id; a renewal makes the id before it counts.
TEST_F(AnalyticsSessionHelperTest, StartAndRenewalLogInTheOrderOfTheirSteps) {
    // Set before the first Session() call, so the start finds 2 and counts to 3; the renewal then
    // makes it 4.
    prefs.SetInt("QUORVANE_ANALYTICS_SESSION_COUNT", 2);
    std::string first = Session().SessionId();
    clock.Advance(301.0);
    Session().OnNewEvent();
    std::string second = Session().SessionId();
    std::vector<std::string> lines;
    for (const std::string& message : captured->Messages(LogLevel::Info)) {
        const std::string tag = "AnalyticsLog/Analytics - SessionHelper: ";
        // Cuts off the time and tag, leaving the text after them, and passes over messages with
        // other tags.
        if (auto at = message.find(tag); at != std::string::npos)
            lines.push_back(message.substr(at + tag.size()));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Session count incremented to: 3", "New session id: " + first,
                         "New session id: " + second, "Session count incremented to: 4"}));
}

TEST_F(AnalyticsSessionHelperTest, FirstStartTakesTheLaunchCountWithoutAddingOne) {
    // No session count is stored yet, so the launch count of 4 is taken as it is; a stored session
    // count of 4 would have become 5.
    prefs.SetInt("Drelbeck_AppLaunchCount", 4);
    EXPECT_EQ(Session().SessionCount(), 4);
    EXPECT_EQ(prefs.GetInt("QUORVANE_ANALYTICS_SESSION_COUNT"), 4);
}

TEST_F(AnalyticsSessionHelperTest, TimerCountsSessionSecondsOnTheEngineClock) {
    RunSeconds(3);
    EXPECT_EQ(Session().SessionLength(), 3);
    // A clock that moves several seconds at once still gives one tick per second.
    std::int64_t ticks = Session().TimerTicks();
    clock.Advance(5.0);
    ASSERT_TRUE(Session().WaitForTimerTicks(ticks + 5));
    EXPECT_EQ(Session().SessionLength(), 8);
}

TEST_F(AnalyticsSessionHelperTest, IdleGapDecidesWhetherANewSessionStarts) {
    struct Case {
        double gapSeconds;
        bool newSession;
    };
    // The limit itself still belongs to the old session: 300 s keeps it, 301 s ends it. The cases
    // run on one helper, so the length carries over: 2 + 299 = 301 after the first, 303 + 300 =
    // 603 after the second.
    for (Case c : {Case{299.0, false}, Case{300.0, false}, Case{301.0, true}}) {
        SCOPED_TRACE(c.gapSeconds);
        RunSeconds(2);
        Session().OnNewEvent();
        std::string id = Session().SessionId();
        int count = Session().SessionCount();
        int length = Session().SessionLength();
        ASSERT_GE(length, 2);

        std::int64_t ticks = Session().TimerTicks();
        clock.Advance(c.gapSeconds);
        // Waits until the timer has counted the whole gap; a late tick could otherwise be missing
        // from the kept length or land after the reset to 0.
        ASSERT_TRUE(Session().WaitForTimerTicks(ticks + static_cast<std::int64_t>(c.gapSeconds)));
        Session().OnNewEvent();

        if (c.newSession) {
            EXPECT_NE(Session().SessionId(), id);
            EXPECT_EQ(Session().SessionCount(), count + 1);
            EXPECT_EQ(prefs.GetInt("QUORVANE_ANALYTICS_SESSION_COUNT"), count + 1);
            EXPECT_EQ(Session().SessionLength(), 0);
        } else {
            EXPECT_EQ(Session().SessionId(), id);
            EXPECT_EQ(Session().SessionCount(), count);
            EXPECT_EQ(Session().SessionLength(), length + static_cast<int>(c.gapSeconds));
        }
    }
}

// Measured on the wall clock, the first gap would be 7210 s and split the session, and the second
// 301 - 86400 s, below zero, and not end it.
TEST_F(AnalyticsSessionHelperTest, WallClockJumpsNeitherSplitNorStretchASession) {
    Session().OnNewEvent();
    std::string id = Session().SessionId();
    // The user sets the clock two hours ahead: ten seconds later is still the same session.
    clock.JumpWallClock(std::chrono::hours(2));
    clock.Advance(10.0);
    Session().OnNewEvent();
    EXPECT_EQ(Session().SessionId(), id);
    // And back again by a day: a real idle gap still ends the session.
    clock.JumpWallClock(-std::chrono::hours(24));
    clock.Advance(301.0);
    Session().OnNewEvent();
    EXPECT_NE(Session().SessionId(), id);
    // The creation date stays what local time shows.
    EXPECT_EQ(Session().LastEventCreationDate(), clock.LocalNow());
}

TEST_F(AnalyticsSessionHelperTest, TimeTheDeviceSleptCountsAsIdle) {
    struct Case {
        double asleepSeconds;
        double awakeSeconds;
        bool newSession;
    };
    // The last case passes the limit only as a sum: 200 s asleep and 101 s awake make 301 s idle.
    for (Case c : {Case{299.0, 0.0, false}, Case{301.0, 0.0, true}, Case{200.0, 101.0, true}}) {
        SCOPED_TRACE(c.asleepSeconds);
        Session().OnNewEvent();
        std::string id = Session().SessionId();
        int count = Session().SessionCount();
        WallTime before = clock.Now();
        clock.SleepDevice(c.asleepSeconds);
        clock.Advance(c.awakeSeconds);
        Session().OnNewEvent();
        EXPECT_EQ(Session().SessionId() != id, c.newSession);
        EXPECT_EQ(Session().SessionCount(), count + (c.newSession ? 1 : 0));
        // The wall clock went on while the device slept.
        EXPECT_EQ(clock.Now() - before,
                  std::chrono::duration_cast<WallTime::duration>(
                      std::chrono::duration<double>(c.asleepSeconds + c.awakeSeconds)));
    }
}

TEST_F(AnalyticsSessionHelperTest, AdvertisingIdArrivesOnTheMainLoopThenComesAtOnce) {
    std::vector<std::pair<std::string, bool>> answers;
    auto record = [&](const std::string& id, bool limited) { answers.emplace_back(id, limited); };
    Session().GetAdvertisingId(record);
    // The answer is not given inside the first call but when the loop runs; the second call below
    // answers before it returns, with no RunDue().
    EXPECT_TRUE(answers.empty());
    loop.RunDue();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0],
              std::make_pair(std::string("38400000-8cf0-11bd-b23e-10b96e40000d"), false));
    Session().GetAdvertisingId(record);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], answers[0]);
}

TEST_F(AnalyticsSessionHelperTest, TrackingDisabledMeansAdTrackingIsLimited) {
    auto settings = test::FixedAppSettings();
    settings.adTrackingEnabled = false;
    settings.advertisingId = "00000000-0000-0000-0000-000000000000";
    Restart(settings);
    std::optional<std::pair<std::string, bool>> answer;
    Session().GetAdvertisingId(
        [&](const std::string& id, bool limited) { answer.emplace(id, limited); });
    loop.RunDue();
    ASSERT_TRUE(answer);
    // Passed on as the platform gives it, all zeros included.
    EXPECT_EQ(answer->first, "00000000-0000-0000-0000-000000000000");
    // The flag is the reverse of adTrackingEnabled: false there gives true here.
    EXPECT_TRUE(answer->second);
}

}  // namespace
}  // namespace tether
