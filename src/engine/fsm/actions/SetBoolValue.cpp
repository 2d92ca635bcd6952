/*
 * Copies one bool handle into another on entry and, with everyFrame, on each update; if either
 * handle is absent, nothing is written.
 */
#include "engine/fsm/actions/SetBoolValue.h"

namespace tether {

void SetBoolValue::Reset() {
    boolVariable = {};
    boolValue = FsmBool::Typed(false);
    everyFrame = false;
}

void SetBoolValue::OnEnter() {
    Set();
    if (!everyFrame) Finish();
}

void SetBoolValue::OnUpdate() { Set(); }

void SetBoolValue::Set() {
    if (boolVariable.IsAbsent() || boolValue.IsAbsent()) return;
    boolVariable.SetValue(boolValue.Value());
}

}  // namespace tether
