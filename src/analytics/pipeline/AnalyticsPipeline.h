#pragma once
// The pipeline layer's pieces, owned in dependency order: the tracker (event files and the send
// loop, made on first use from the context's services) and the state of QuorvaneAnalyticsManager
// (session parameters, the start-up queue, requests waiting for the advertising id). Attached to
// the context while it lives, so that Tracker::Instance() and the manager's static operations
// forward to it. A member of the analytics runtime; pipeline tests make one of their own.
// Main thread.

#include <memory>

#include "analytics/pipeline/QuorvaneAnalyticsManager.h"
#include "analytics/pipeline/Tracker.h"
#include "analytics/storage/AnalyticsContext.h"

namespace tether {

class AnalyticsPipeline {
  public:
    explicit AnalyticsPipeline(AnalyticsContext& context);
    // Ends the manager's state, then the tracker, which writes out every event handed to it.
    ~AnalyticsPipeline();
    AnalyticsPipeline(const AnalyticsPipeline&) = delete;
    AnalyticsPipeline& operator=(const AnalyticsPipeline&) = delete;

    // The pipeline of the current context; null when there is none.
    static AnalyticsPipeline* Find();
    static AnalyticsPipeline& Current();

    Tracker& GetTracker();
    // The tracker once something made it; null before.
    Tracker* FindTracker() const { return _tracker.get(); }
    QuorvaneAnalyticsManager::State& ManagerState() { return *_managerState; }

  private:
    AnalyticsContext& _context;
    std::unique_ptr<Tracker> _tracker;
    std::unique_ptr<QuorvaneAnalyticsManager::State, QuorvaneAnalyticsManager::StateDeleter>
        _managerState;
};

}  // namespace tether
