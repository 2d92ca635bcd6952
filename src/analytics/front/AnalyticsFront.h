#pragma once
// The front layer's pieces, owned in dependency order: what the public operations keep (the
// settings and the token), the running start-up object, and the reports' dispatcher with its two
// providers (made on first use). Handed the context and the pipeline that its pieces use when it
// is made. A member of the analytics runtime, whose static entry points (Lumafex,
// AnalyticsManager, LumafexBehaviour::Instance) forward to it. Main thread.

#include "analytics/front/LumafexState.h"
#include "analytics/front/ReportDispatcher.h"
#include "analytics/pipeline/AnalyticsPipeline.h"
#include "analytics/storage/AnalyticsContext.h"
#include "platform/Scene.h"

namespace tether {

class LumafexBehaviour;

class AnalyticsFront {
  public:
    AnalyticsFront(AnalyticsContext& context, AnalyticsPipeline& pipeline);
    // Ends the providers first (they unsubscribe from the dispatcher's notifications).
    ~AnalyticsFront();
    AnalyticsFront(const AnalyticsFront&) = delete;
    AnalyticsFront& operator=(const AnalyticsFront&) = delete;

    LumafexState& State() { return _lumafex; }
    LumafexBehaviour* RunningBehaviour() const;
    void SetRunningBehaviour(LumafexBehaviour* behaviour);
    ReportDispatcher& Dispatcher() { return _dispatcher; }

  private:
    LumafexState _lumafex;
    Ref<LumafexBehaviour> _runningBehaviour;  // reads as null once it or its world has gone
    ReportDispatcher _dispatcher;
};

}  // namespace tether
