#include <gtest/gtest.h>

#include "analytics/pipeline/GatewayHealth.h"

namespace tether {
namespace {

TEST(GatewayHealthTest, OnlyTheGatewaysOwnFailuresCount) {
    struct Case {
        bool success;
        long status;
        bool gatewayFailure;
    };
    const Case cases[] = {{true, 200, false},  {false, 0, true},    {false, 500, true},
                          {false, 503, true},  {false, 429, true},  {false, 400, false},
                          {false, 401, false}, {false, 413, false}, {false, 404, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(GatewayHealth::IsGatewayFailure(c.success, c.status), c.gatewayFailure)
            << c.status;
    }
}

TEST(GatewayHealthTest, WhileFailingOneProbeAtATimeOnTheBackOffScheduleUntilASuccess) {
    GatewayHealth health;
    // Healthy: as many uploads as the loop allows.
    EXPECT_TRUE(health.MayStart(3, 4, 0.0));
    EXPECT_FALSE(health.MayStart(4, 4, 0.0));
    for (int i = 0; i < 4; ++i) health.Started();
    // The first failure starts the gateway's schedule; the other three already on their way
    // fail too without moving it on.
    health.Answered(false, 0, 10.0);
    EXPECT_TRUE(health.Failing());
    EXPECT_EQ(health.NextProbeAt(), 14.0);
    health.Answered(false, 503, 10.5);
    health.Answered(false, 503, 10.5);
    EXPECT_FALSE(health.MayStart(1, 4, 20.0));  // one still on its way
    health.Answered(false, 429, 11.0);
    EXPECT_EQ(health.Failures(), 1);
    EXPECT_EQ(health.NextProbeAt(), 14.0);

    // Each failed probe waits the next delay: 4, 8, 15, 30, 60, then 90 s.
    double now = 14.0;
    for (int delay : {8, 15, 30, 60, 90, 90}) {
        EXPECT_FALSE(health.MayStart(0, 4, now - 0.1));
        ASSERT_TRUE(health.MayStart(0, 4, now));
        health.Started();
        EXPECT_FALSE(health.MayStart(1, 4, now));  // one probe at a time
        health.Answered(false, 0, now);
        EXPECT_EQ(health.NextProbeAt(), now + delay);
        now += delay;
    }
    // A probe that turned out to have nothing to send leaves the schedule as it was.
    health.Started();
    health.Abandoned();
    EXPECT_TRUE(health.MayStart(0, 4, now));

    // Any answer from the gateway that is not its own failure ends it: the pass is normal again.
    health.Started();
    health.Answered(false, 400, now);
    EXPECT_FALSE(health.Failing());
    EXPECT_TRUE(health.MayStart(3, 4, now));
    health.Answered(false, 503, now);
    health.Answered(true, 200, now + 1);
    EXPECT_FALSE(health.Failing());
    EXPECT_EQ(health.Failures(), 0);
}

}  // namespace
}  // namespace tether
