#pragma once
// The front layer's pieces, owned in dependency order: the state of Lumafex (the settings and the
// token), the running start-up object, and the state of AnalyticsManager with its two providers
// (made on first use). Attached to the context while it lives, so that the static operations
// the game calls forward to it. A member of the analytics runtime. Main thread.

#include <memory>

#include "analytics/front/AnalyticsManager.h"
#include "analytics/front/Lumafex.h"
#include "analytics/storage/AnalyticsContext.h"
#include "platform/Scene.h"

namespace tether {

class LumafexBehaviour;

class AnalyticsFront {
  public:
    explicit AnalyticsFront(AnalyticsContext& context);
    // Ends the providers first (they unsubscribe from the manager's notifications).
    ~AnalyticsFront();
    AnalyticsFront(const AnalyticsFront&) = delete;
    AnalyticsFront& operator=(const AnalyticsFront&) = delete;

    // The front of the current context; null when there is none.
    static AnalyticsFront* Find();
    static AnalyticsFront& Current();

    Lumafex::State& LumafexState() { return *_lumafex; }
    LumafexBehaviour* RunningBehaviour() const;
    void SetRunningBehaviour(LumafexBehaviour* behaviour);
    AnalyticsManager::State& ManagerState() { return *_manager; }
    bool ProvidersMade() const { return _providersMade; }
    void MarkProvidersMade() { _providersMade = true; }

  private:
    AnalyticsContext& _context;
    std::unique_ptr<Lumafex::State, Lumafex::StateDeleter> _lumafex;
    Ref<LumafexBehaviour> _runningBehaviour;  // reads as null once it or its world has gone
    std::unique_ptr<AnalyticsManager::State, AnalyticsManager::StateDeleter> _manager;
    bool _providersMade = false;
};

}  // namespace tether
