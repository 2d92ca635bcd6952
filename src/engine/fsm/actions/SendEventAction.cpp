/*
 * Sends an event on entry, or from the first update at which the delay has passed, then finishes.
 */
#include "engine/fsm/actions/SendEventAction.h"

#include "engine/fsm/StateMachine.h"
#include "platform/World.h"

namespace tether {

void SendEventAction::Reset() {
    sendEvent = {};
    delay = 0.0f;
    toMachine.clear();
}

void SendEventAction::OnEnter() {
    _startTime = Fsm().GetWorld().GetTime().time;
    if (delay <= 0.0f) {
        Send();
        Finish();
    }
}

void SendEventAction::OnUpdate() {
    if (Fsm().GetWorld().GetTime().time - _startTime < delay) return;
    Send();
    Finish();
}

void SendEventAction::Send() {
    if (toMachine.empty()) {
        SendEvent(sendEvent);
        return;
    }
    // An absent event has no name to pass on. The machine's own name also matches here, so "*"
    // includes the sender.
    if (sendEvent.IsAbsent()) return;
    for (StateMachine* machine : Fsm().GetWorld().FindObjectsOfType<StateMachine>()) {
        if (toMachine == "*" || machine->Name() == toMachine) machine->SendEvent(sendEvent.Name());
    }
}

}  // namespace tether
