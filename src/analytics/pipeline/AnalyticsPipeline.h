#pragma once
// The pipeline layer's pieces, owned in dependency order: the tracker (event files and the send
// loop, made on first use from the context's services) and the event requests (session
// parameters, the start-up queue, requests waiting for the advertising id). Handed the context
// it reads when it is made. A member of the analytics runtime, whose static entry points
// (QuorvaneAnalyticsManager, Tracker::Instance) forward to it. Main thread.

#include <memory>

#include "analytics/pipeline/EventRequests.h"
#include "analytics/pipeline/Tracker.h"
#include "analytics/storage/AnalyticsContext.h"

namespace tether {

class AnalyticsPipeline {
  public:
    explicit AnalyticsPipeline(AnalyticsContext& context);
    // Ends the requests, then the tracker, which writes out every event handed to it.
    ~AnalyticsPipeline();
    AnalyticsPipeline(const AnalyticsPipeline&) = delete;
    AnalyticsPipeline& operator=(const AnalyticsPipeline&) = delete;

    Tracker& GetTracker();
    // The tracker once something made it; null before.
    Tracker* FindTracker() const { return _tracker.get(); }
    EventRequests& Requests() { return *_requests; }

  private:
    AnalyticsContext& _context;
    std::unique_ptr<Tracker> _tracker;
    std::unique_ptr<EventRequests> _requests;
};

}  // namespace tether
