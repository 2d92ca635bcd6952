#pragma once
// A test world for the analytics subsystem: a manual clock, a main loop, a log that keeps its
// lines, an in-memory preference store and the host's application services with fixed values,
// wired into an analytics context that lives for one test.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "analytics/events/Event.h"
#include "analytics/storage/AnalyticsContext.h"
#include "analytics_common/LocalServices.h"
#include "engine/Clocks.h"
#include "engine/appservices/HostAppServices.h"
#include "engine/prefs/MemoryPreferenceStore.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"

namespace tether::test {

// A sink that keeps the lines written to log from now on, for the test to read.
inline std::shared_ptr<CapturingLogSink> CaptureLines(Log& log) {
    auto sink = std::make_shared<CapturingLogSink>();
    log.AddSink(sink);
    return sink;
}

class AnalyticsFixture : public ::testing::Test {
  protected:
    void SetUp() override { StartContext(); }
    void TearDown() override { EndContext(); }

    void StartContext(AppServicesSettings settings = FixedAppSettings()) {
        app = std::make_unique<HostAppServices>(std::move(settings), loop);
        context = std::make_unique<AnalyticsContext>(LocalServices(clock, loop, log, prefs, *app));
    }
    // Ends the run: its single instances go, the preference store stays (a restart).
    void EndContext() { context.reset(); }
    void Restart(AppServicesSettings settings = FixedAppSettings()) {
        EndContext();
        StartContext(std::move(settings));
    }
    // What Event::Create is handed, from this test's context.
    EventInputs Inputs() { return {clock, *app, context->UserIds(), context->SessionHelper()}; }

    ManualClock clock;
    MainLoop loop{clock};
    Log log;
    std::shared_ptr<CapturingLogSink> captured = CaptureLines(log);
    MemoryPreferenceStore prefs;
    std::unique_ptr<HostAppServices> app;
    std::unique_ptr<AnalyticsContext> context;
};

}  // namespace tether::test
