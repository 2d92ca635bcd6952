/*
 * Owns the event requests, made at once, and the tracker, made when first asked for.
 */
#include "analytics/pipeline/AnalyticsPipeline.h"

namespace tether {

AnalyticsPipeline::AnalyticsPipeline(AnalyticsContext& context)
    : _context(context), _requests(std::make_unique<EventRequests>(context, *this)) {}

AnalyticsPipeline::~AnalyticsPipeline() {
    // The requests were handed this pipeline and can reach the tracker through it, so they go
    // first.
    _requests.reset();
    _tracker.reset();
}

Tracker& AnalyticsPipeline::GetTracker() {
    // The context is read only on the first call; later calls return the same tracker, with the
    // URL template and data folder taken then.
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
