/*
 * Copies a text handle into a variable on entry, and on each update with everyFrame; an absent
 * handle on either side skips the write.
 */
#include "engine/fsm/actions/SetStringValue.h"

namespace tether {

void SetStringValue::Reset() {
    stringVariable = {};
    stringValue = FsmString::Typed(u"");
    everyFrame = false;
}

void SetStringValue::OnEnter() {
    Set();
    if (!everyFrame) Finish();
}

void SetStringValue::OnUpdate() { Set(); }

void SetStringValue::Set() {
    if (stringVariable.IsAbsent() || stringValue.IsAbsent()) return;
    stringVariable.SetValue(stringValue.Value());
}

}  // namespace tether
