#pragma once
// The analytics client of one run: everything it keeps, as members in dependency order, made
// from the host's services and destroyed in reverse (front, then pipeline, then the context with
// its loggers and session helper), with no callbacks at its end. The static entry points that the
// game and its scene data call (Lumafex, AnalyticsManager, QuorvaneAnalyticsManager,
// Tracker::Instance, AnalyticsSessionHelper::DefaultHelper, LumafexLogger) forward to the current
// one. One at a time; create and destroy on the main thread.
//
// Where the pieces live: storage/ (context, loggers, counters, user id, session), events/ (the
// event and its line), pipeline/ (the tracker: event-file writer, upload queue, send loop),
// front/ (entry points, providers, start-up object, diagnostics screen).

#include "analytics/front/AnalyticsFront.h"
#include "analytics/pipeline/AnalyticsPipeline.h"
#include "analytics/storage/AnalyticsContext.h"

namespace tether {

class AnalyticsRuntime {
  public:
    explicit AnalyticsRuntime(const AnalyticsServices& services)
        : _context(services), _pipeline(_context), _front(_context) {}
    AnalyticsRuntime(const AnalyticsRuntime&) = delete;
    AnalyticsRuntime& operator=(const AnalyticsRuntime&) = delete;

    AnalyticsContext& Context() { return _context; }
    AnalyticsPipeline& Pipeline() { return _pipeline; }
    AnalyticsFront& Front() { return _front; }

  private:
    AnalyticsContext _context;
    AnalyticsPipeline _pipeline;
    AnalyticsFront _front;
};

}  // namespace tether
