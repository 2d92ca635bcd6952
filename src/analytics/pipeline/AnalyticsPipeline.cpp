#include "analytics/pipeline/AnalyticsPipeline.h"

#include <cassert>

namespace tether {

AnalyticsPipeline::AnalyticsPipeline(AnalyticsContext& context)
    : _context(context), _managerState(QuorvaneAnalyticsManager::MakeState()) {
    assert(!context.Pipeline() && "one pipeline per analytics context");
    _context.Attach(this);
}

AnalyticsPipeline::~AnalyticsPipeline() {
    _managerState.reset();
    _tracker.reset();
    _context.Attach(static_cast<AnalyticsPipeline*>(nullptr));
}

AnalyticsPipeline* AnalyticsPipeline::Find() {
    return AnalyticsContext::Exists() ? AnalyticsContext::Current().Pipeline() : nullptr;
}

AnalyticsPipeline& AnalyticsPipeline::Current() {
    AnalyticsPipeline* pipeline = AnalyticsContext::Current().Pipeline();
    assert(pipeline && "no AnalyticsPipeline: the host makes an AnalyticsRuntime first");
    return *pipeline;
}

Tracker& AnalyticsPipeline::GetTracker() {
    if (!_tracker) {
        TrackerServices services;
        services.clock = &_context.Clock();
        services.mainLoop = &_context.Loop();
        services.engineLog = &_context.EngineLog();
        services.logger = &_context.Logger();
        services.http = _context.Http();
        services.gatewayUrlTemplate = _context.GatewayUrlTemplate();
        services.dataFolder = _context.App().PersistentDataPath();
        services.dataFolderProblemReported = _context.DataFolderProblemReported();
        _tracker = std::make_unique<Tracker>(services);
    }
    return *_tracker;
}

}  // namespace tether
