/*
 * Starts editing on a left click or on selection, provided the field is active, enabled and
 * interactable, and ends it on deselection.
 */
#include "platform/UiEvents.h"

namespace tether {

void InputField::ActivateInputField() {
    if (!IsActiveAndEnabled() || !IsInteractable()) return;
    _editing = true;
}

void InputField::OnPointerClick(PointerEventData& eventData) {
    if (eventData.button != PointerButton::Left) return;
    ActivateInputField();
}

void InputField::OnSelect(BaseEventData* eventData) {
    // The base class handles the selection before editing starts.
    Selectable::OnSelect(eventData);
    ActivateInputField();
}

void InputField::OnDeselect(BaseEventData* eventData) {
    Selectable::OnDeselect(eventData);
    DeactivateInputField();
}

}  // namespace tether
