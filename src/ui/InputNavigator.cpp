/*
 * Moves the focus one control down in a frame where a navigation key goes down, however many of
 * them do. Update first settles that question, then asks the selected control for its lower
 * neighbour, using the event system that Start captured. With no neighbour below, the focus goes
 * back to the event system's first selected object.
 */
#include "ui/InputNavigator.h"

#include "platform/World.h"

namespace tether {

void InputNavigator::Start() {
    system = EventSystem::Current(GetWorld());
}

void InputNavigator::Update() {
    _keyDown = false;
    const Input& input = GetWorld().GetInput();
    if (input.AnyKeyDown()) {
        for (KeyCode key : NavigationKeys) {
            if (input.GetKeyDown(key)) {
                _keyDown = true;
                break;
            }
        }
    }
    if (!_keyDown) return;
    // No event system was current at start-up, or it is gone.
    EventSystem* events = system.Get();
    if (!events) return;

    GameObject* selected = events->CurrentSelectedGameObject();
    Selectable* current = selected ? selected->GetComponent<Selectable>() : nullptr;
    // With nothing selected, or a selected object that has no Selectable, the key press has no
    // effect.
    if (!current) return;

    Selectable* next = current->FindSelectableOnDown();
    if (next) {
        if (auto* field = next->GetGameObject().GetComponent<InputField>()) {
            PointerEventData click(events);
            field->OnPointerClick(click);
        }
        BaseEventData selection(events);
        events->SetSelectedGameObject(&next->GetGameObject(), &selection);
    } else {
        events->SetSelectedGameObject(events->firstSelectedGameObject.Get());
    }
}

}  // namespace tether
