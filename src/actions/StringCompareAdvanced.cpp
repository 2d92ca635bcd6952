/*
 * Compares two text variables and reports the outcome as a stored bool and an event. Entering the
 * state, and each update after it, goes through Compare, where the two switches choose between an
 * ordinal comparison and a culture comparison by the machine's text services. Both paths store the
 * result before they send the event, so whatever reacts to the event can already read the new
 * value.
 */
#include "actions/StringCompareAdvanced.h"

#include "platform/Log.h"

namespace tether {

void StringCompareAdvanced::Reset() {
    stringVariable = {};
    // Starts as a typed empty text, unlike stringVariable, which goes back to its default.
    compareTo = FsmString::Typed(u"");
    equalEvent = {};
    notEqualEvent = {};
    storeResult = {};
    everyFrame = false;
    ignoreAccents = false;
    ignoreCase = false;
}

void StringCompareAdvanced::OnEnter() {
    Compare();
    // With everyFrame set the action stays unfinished, so that updates can repeat the comparison;
    // each repeat sends an event again, even if the outcome is unchanged.
    if (!everyFrame) Finish();
}

void StringCompareAdvanced::OnUpdate() {
    Compare();
}

void StringCompareAdvanced::Compare() {
    if (!ignoreAccents && !ignoreCase) {
        DoStringCompare();
    } else if (ignoreAccents && !ignoreCase) {
        DoStringCompareWithIgnoreAccents();
    } else if (!ignoreAccents && ignoreCase) {
        DoStringCompareWithIgnoreCase();
    } else {
        DoStringCompareWithIgnoreAccentsAndCase();
    }
}

void StringCompareAdvanced::DoStringCompare() {
    // If either operand is absent, nothing is stored and neither event is sent.
    if (stringVariable.IsAbsent() || compareTo.IsAbsent()) return;
    bool equal = OrdinalEquals(stringVariable.Value(), compareTo.Value());
    if (!storeResult.IsAbsent()) storeResult.SetValue(equal);
    SendEvent(equal ? equalEvent : notEqualEvent);
}

void StringCompareAdvanced::DoStringCompareWithIgnoreAccents() {
    DoCultureCompare(CompareOptions::IgnoreNonSpace, false);
}

void StringCompareAdvanced::DoStringCompareWithIgnoreCase() {
    DoCultureCompare(CompareOptions::IgnoreCase, false);
}

// Both switches on compare with no options at all, so accents and case both count; the
// warning tells the designer so.
void StringCompareAdvanced::DoStringCompareWithIgnoreAccentsAndCase() {
    DoCultureCompare(CompareOptions::None, true);
}

void StringCompareAdvanced::DoCultureCompare(CompareOptions options, bool warnWhenEqual) {
    if (stringVariable.IsAbsent() || compareTo.IsAbsent()) return;
    const NullableText& first = stringVariable.Value();
    const NullableText& second = compareTo.Value();
    if (Fsm().Text().Compare(first, second, options) != 0) {
        if (!storeResult.IsAbsent()) storeResult.SetValue(false);
        SendEvent(notEqualEvent);
        return;
    }
    if (!storeResult.IsAbsent()) storeResult.SetValue(true);
    // Logged only for an equal outcome, and ahead of the event.
    if (warnWhenEqual) Fsm().GetLog().Warning("Doing string comparisment with accents and cases");
    SendEvent(equalEvent);
}

}  // namespace tether
