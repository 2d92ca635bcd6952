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
    // No event system was current at start-up.
    if (!system) return;

    GameObject* selected = system->CurrentSelectedGameObject();
    Selectable* current = selected ? selected->GetComponent<Selectable>() : nullptr;
    if (!current) return;

    Selectable* next = current->FindSelectableOnDown();
    if (next) {
        if (auto* field = next->GetGameObject().GetComponent<InputField>()) {
            PointerEventData click(system);
            field->OnPointerClick(click);
        }
        BaseEventData selection(system);
        system->SetSelectedGameObject(&next->GetGameObject(), &selection);
    } else {
        system->SetSelectedGameObject(system->firstSelectedGameObject);
    }
}

}  // namespace tether
