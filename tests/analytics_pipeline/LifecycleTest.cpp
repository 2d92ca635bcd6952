// Flush and Shutdown: bounded, and each says what was left.

#include "analytics/pipeline/detail/EventRecord.h"
#include "analytics_pipeline/PipelineFixture.h"

namespace tether {
namespace {

using Manager = QuorvaneAnalyticsManager;

class LifecycleTest : public test::PipelineFixture {
  protected:
    // Real time of its own that moves the engine clock with it: a wait passes at once.
    Deadline In(double seconds) {
        realLeft = seconds;
        return {[this] { return realLeft; },
                [this](double wait) {
                    realLeft -= wait;
                    clock.Advance(wait);
                }};
    }
    double realLeft = 0.0;
    AnalyticsConfig config;
};

TEST_F(LifecycleTest, FlushPutsEveryRequestOnDiskAndUploadsItWhileTheGatewayAnswers) {
    Manager::Init(config);
    for (int i = 0; i < 120; ++i) Manager::TrackEvent(EventName::game_start);
    LifecycleResult left = Tracker::Instance().Flush(In(30.0));
    EXPECT_TRUE(left.done);
    EXPECT_EQ(left.eventsPending, 0);
    EXPECT_EQ(left.filesLeft, 0);
    EXPECT_EQ(left.uploadsInFlight, 0);
    EXPECT_EQ(collector->Stats().eventsAccepted, 120);
    EXPECT_GT(realLeft, 0.0);  // it did not wait for its deadline
}

TEST_F(LifecycleTest, FlushAgainstAGatewayThatIsDownEndsAtItsDeadlineAndSaysWhatWaits) {
    collector->SetFailRate(1.0);
    Manager::Init(config);
    // Known first, so the events go to disk at once, all of them before the first pass, which
    // would otherwise finish a file half written and leave three files instead of these two.
    LearnAdvertisingId();
    for (int i = 0; i < 60; ++i) Manager::TrackEvent(EventName::game_start);
    ASSERT_TRUE(TheTracker().WaitForAppends());
    LifecycleResult left = Tracker::Instance().Flush(In(20.0));
    EXPECT_FALSE(left.done);
    EXPECT_LE(realLeft, 0.0);
    EXPECT_EQ(left.eventsPending, 0);
    EXPECT_EQ(left.filesLeft, 2);  // 51 and 9 events
    EXPECT_EQ(left.eventsInFilesLeft, 60);
    EXPECT_EQ(left.folder, Folder());
    // Sent at once, probed after 4 and 8 more seconds; no stream of requests meanwhile.
    EXPECT_LE(collector->Stats().requests, 5);
    auto stats = Tracker::Instance().Stats();
    ASSERT_TRUE(stats.lastFailure);
    EXPECT_EQ(stats.lastFailure->error, "HTTP 503");
    EXPECT_GT(stats.lastFailure->secondsToNextTry, 0.0);
}

TEST_F(LifecycleTest, FlushCountsTheEventsNotWrittenAndNotTheSharedFieldsBeforeThem) {
    // Never started, so nothing is written: Flush finds every record where it was pushed.
    Tracker& tracker = Tracker::Instance();
    std::string fields;
    detail::AppendFixedFieldsRecord(fields, EventFixedFields{});
    tracker.TrackRecord(fields);
    detail::EventRequestValues request;
    request.name = "game_start";
    std::string event;
    detail::AppendRequestRecord(event, request);
    tracker.TrackRecord(event);
    tracker.TrackRecord(event);
    LifecycleResult left = tracker.Flush(In(0.0));
    EXPECT_FALSE(left.done);
    EXPECT_EQ(left.eventsPending, 2);
}

TEST_F(LifecycleTest, ShutdownPastItsDeadlineDropsWhatIsNotOnDiskAndCountsIt) {
    constexpr int BURST = 100'000;
    collector->SetFailRate(1.0);
    Manager::Init(config);
    Settle();
    for (int i = 0; i < BURST; ++i) Manager::TrackEvent(EventName::game_start);
    LifecycleResult left = Tracker::Instance().Shutdown(In(0.0));
    EXPECT_FALSE(left.done);
    PipelineStats stats = Tracker::Instance().Stats();
    // Every event is on disk or counted as dropped, and the result says how many were.
    EXPECT_EQ(stats.eventsWritten + stats.eventsLost, BURST);
    EXPECT_EQ(left.eventsPending, stats.eventsLost);
    EXPECT_EQ(left.eventsInFilesLeft, stats.eventsWritten);
    // Stopped for good: nothing is sent or written after it.
    std::int64_t requests = collector->Stats().requests;
    Manager::TrackEvent(EventName::game_start);
    for (int second = 0; second < 10; ++second) {
        clock.Advance(1.0);
        loop.RunDue();
    }
    EXPECT_EQ(collector->Stats().requests, requests);
    EXPECT_EQ(Tracker::Instance().Stats().eventsWritten, stats.eventsWritten);
    EXPECT_TRUE(Tracker::Instance().Shutdown(In(1.0)).filesLeft == left.filesLeft);
}

}  // namespace
}  // namespace tether
