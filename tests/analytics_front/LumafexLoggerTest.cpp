/*
 * Checks on which platforms and levels the SDK logger writes, and the exact text of a written
 * line. LumafexLogger is used through static calls and reaches its log and clock by way of the
 * AnalyticsRuntime, so each case builds fresh services and a runtime before it calls Initialize.
 */
#include <gtest/gtest.h>

#include "analytics/front/AnalyticsRuntime.h"
#include "analytics/front/LumafexLogger.h"
#include "analytics_common/AnalyticsFixture.h"

namespace tether::test {
namespace {

// The SDK logger writes every line on a device, and in the editor only at DEBUG.
TEST(LumafexLoggerTest, LevelsDecideOnlyInTheEditor) {
    struct Case {
        RuntimePlatform platform;
        AnalyticsLogLevel level;
        bool written;
    };
    // In the editor ERROR is dropped just as WARNING is. The level is a setting of the logger and
    // not the severity of a line, as Write takes none.
    const Case cases[] = {
        {RuntimePlatform::Android, AnalyticsLogLevel::ERROR, true},
        {RuntimePlatform::Android, AnalyticsLogLevel::WARNING, true},
        {RuntimePlatform::IPhonePlayer, AnalyticsLogLevel::WARNING, true},
        {RuntimePlatform::WindowsEditor, AnalyticsLogLevel::WARNING, false},
        {RuntimePlatform::WindowsEditor, AnalyticsLogLevel::ERROR, false},
        {RuntimePlatform::WindowsEditor, AnalyticsLogLevel::DEBUG, true},
    };
    for (const Case& c : cases) {
        ManualClock clock;
        // An offset that is not a whole number of hours would expose a conversion that loses the
        // minutes.
        clock.SetUtcOffset(std::chrono::minutes(90));
        MainLoop loop{clock};
        Log log;
        auto captured = std::make_shared<CapturingLogSink>();
        log.AddSink(captured);
        MemoryPreferenceStore prefs;
        HostAppServices app(FixedAppSettings(), loop);
        AnalyticsServices services{&clock, &loop, &log, &prefs, &app, c.platform};
        AnalyticsRuntime runtime(services);

        LumafexLogger::Initialize(c.level);
        LumafexLogger::Write("Tag", "a message");

        // Written lines arrive at Info whatever level the logger was given, ERROR included.
        auto lines = captured->Messages(LogLevel::Info);
        if (c.written) {
            // The manual clock starts at 2026-01-01 00:00 UTC; local time is 90 minutes ahead.
            EXPECT_EQ(lines,
                      std::vector<std::string>{"2026-01-01 01:30:00 - Lumafex/Tag: a message"});
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

}  // namespace
}  // namespace tether::test
