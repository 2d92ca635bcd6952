#include "analytics/front/AnalyticsFront.h"

#include <cassert>

#include "analytics/front/LumafexBehaviour.h"

namespace tether {

AnalyticsFront::AnalyticsFront(AnalyticsContext& context)
    : _context(context), _lumafex(Lumafex::MakeState()), _manager(AnalyticsManager::MakeState()) {
    assert(!context.Front() && "one front per analytics context");
    _context.Attach(this);
}

AnalyticsFront::~AnalyticsFront() {
    _manager.reset();
    _runningBehaviour = nullptr;
    _lumafex.reset();
    _context.Attach(static_cast<AnalyticsFront*>(nullptr));
}

LumafexBehaviour* AnalyticsFront::RunningBehaviour() const {
    return _runningBehaviour.Get();
}

void AnalyticsFront::SetRunningBehaviour(LumafexBehaviour* behaviour) {
    _runningBehaviour = behaviour;
}

AnalyticsFront* AnalyticsFront::Find() {
    return AnalyticsContext::Exists() ? AnalyticsContext::Current().Front() : nullptr;
}

AnalyticsFront& AnalyticsFront::Current() {
    AnalyticsFront* front = AnalyticsContext::Current().Front();
    assert(front && "no AnalyticsFront: the host makes an AnalyticsRuntime first");
    return *front;
}

}  // namespace tether
