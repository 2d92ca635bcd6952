/*
 * Checks the analytics logger's line format and its level filter by driving a hand-moved clock and
 * reading back what a capturing sink received. Each check builds its own clock, log and sink, so
 * no lines carry over.
 */
#include <gtest/gtest.h>

#include "analytics/storage/AnalyticsLogger.h"
#include "engine/Clocks.h"

namespace tether {
namespace {

TEST(AnalyticsLoggerTest, WritesLocalTimeProductTagCallerTagAndMessage) {
    ManualClock clock;
    clock.SetUtcOffset(std::chrono::minutes(90));
    // 3723.5 s is 1:02:03.5; on top of the 90-minute offset that gives 02:32:03 in the expected
    // line, so the fraction is dropped, not rounded.
    clock.Advance(3723.5);
    Log log;
    auto captured = std::make_shared<CapturingLogSink>();
    log.AddSink(captured);
    AnalyticsLogger logger("AnalyticsLog", clock, log, RuntimePlatform::Android);
    logger.Write("Analytics - Tracker", "Retrieve events");
    auto lines = captured->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Info);
    EXPECT_EQ(lines[0].message,
              "2026-01-01 02:32:03 - AnalyticsLog/Analytics - Tracker: Retrieve events");
}

TEST(AnalyticsLoggerTest, DeviceAlwaysWritesEditorOnlyFromDebugUp) {
    struct Case {
        RuntimePlatform platform;
        AnalyticsLogLevel level;
        bool written;
    };
    // On Android even DISABLED lets the line through, while in the editor WARNING holds it back
    // and DEBUG does not.
    for (Case c : {Case{RuntimePlatform::Android, AnalyticsLogLevel::ERROR, true},
                   Case{RuntimePlatform::Android, AnalyticsLogLevel::DISABLED, true},
                   Case{RuntimePlatform::WindowsEditor, AnalyticsLogLevel::WARNING, false},
                   Case{RuntimePlatform::WindowsEditor, AnalyticsLogLevel::DEBUG, true}}) {
        ManualClock clock;
        Log log;
        auto captured = std::make_shared<CapturingLogSink>();
        log.AddSink(captured);
        AnalyticsLogger logger("Lumafex", clock, log, c.platform, c.level);
        logger.Write("tag", "message");
        EXPECT_EQ(captured->Lines().size(), c.written ? 1u : 0u)
            << static_cast<int>(c.platform) << " level " << static_cast<int>(c.level);
    }
}

}  // namespace
}  // namespace tether
