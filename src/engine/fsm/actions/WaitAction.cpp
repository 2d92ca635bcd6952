/*
 * Measures a wait as the clock's reading now less the one stored on entry, then finishes and sends
 * the event.
 */
#include "engine/fsm/actions/WaitAction.h"

#include "platform/World.h"

namespace tether {

void WaitAction::Reset() {
    time = 1.0f;
    finishEvent = {};
    realTime = false;
}

double WaitAction::Now() const {
    const Time& clock = Fsm().GetWorld().GetTime();
    return realTime ? clock.unscaledTime : clock.time;
}

void WaitAction::OnEnter() {
    _startTime = Now();
    // A time of zero or less ends here, without needing an update.
    if (time <= 0.0f) {
        Finish();
        SendEvent(finishEvent);
    }
}

void WaitAction::OnUpdate() {
    if (Now() - _startTime < static_cast<double>(time)) return;
    Finish();
    SendEvent(finishEvent);
}

}  // namespace tether
