/*
 * Hands the report dispatcher the context's play counters and SDK logger and the pipeline's event
 * requests, so the context and the pipeline must be made before this object.
 */
#include "analytics/front/AnalyticsFront.h"

#include "analytics/front/LumafexBehaviour.h"

namespace tether {

AnalyticsFront::AnalyticsFront(AnalyticsContext& context, AnalyticsPipeline& pipeline)
    : _dispatcher(context.Counters(), pipeline.Requests(), context.SdkLogger()) {}

AnalyticsFront::~AnalyticsFront() = default;

LumafexBehaviour* AnalyticsFront::RunningBehaviour() const {
    return _runningBehaviour.Get();
}

void AnalyticsFront::SetRunningBehaviour(LumafexBehaviour* behaviour) {
    _runningBehaviour = behaviour;
}

}  // namespace tether
