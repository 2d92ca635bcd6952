/*
 * Tracks the selected object and tells its handlers when the selection moves. A change runs in a
 * fixed order: the old object's deselect handlers, the new selection, then the new object's select
 * handlers. Event systems add themselves to the UiSystem service when enabled, and Current asks
 * that service which one is in charge.
 */
#include <algorithm>
#include <vector>

#include "platform/Ui.h"
#include "platform/UiEvents.h"
#include "platform/World.h"

namespace tether {

namespace {

// Handlers on the object whose behaviour is active and enabled, in component order.
template <class Handler>
std::vector<Handler*> HandlersOn(GameObject& object) {
    // Gathered before any handler is called, so one that adds a component does not upset the walk.
    std::vector<Handler*> handlers;
    for (const auto& component : object.Components()) {
        auto* handler = dynamic_cast<Handler*>(component.get());
        if (!handler) continue;
        if (auto* behaviour = dynamic_cast<Behaviour*>(component.get());
            behaviour && !behaviour->IsActiveAndEnabled()) {
            continue;
        }
        handlers.push_back(handler);
    }
    return handlers;
}

}  // namespace

// A destroyed object counts as no selection, even while the reference still reaches it.
GameObject* EventSystem::CurrentSelectedGameObject() const {
    GameObject* selected = _selected.Get();
    return selected && !selected->IsDestroyed() ? selected : nullptr;
}

void EventSystem::SetSelectedGameObject(GameObject* selected, BaseEventData* eventData) {
    // A handler that asks for another selection during the change is refused with an error, which
    // prevents recursion.
    if (_selecting) {
        GetWorld().GetLog().Error(
            "EventSystem: a selection was asked for while one was being made");
        return;
    }
    if (selected && selected->IsDestroyed()) selected = nullptr;
    GameObject* previous = CurrentSelectedGameObject();
    if (selected == previous) return;
    _selecting = true;
    if (previous) {
        for (IDeselectHandler* handler : HandlersOn<IDeselectHandler>(*previous))
            handler->OnDeselect(eventData);
    }
    // Set only now, so deselect handlers still see the old object as selected, while select
    // handlers see the new one.
    _selected = selected;
    if (selected) {
        for (ISelectHandler* handler : HandlersOn<ISelectHandler>(*selected))
            handler->OnSelect(eventData);
    }
    _selecting = false;
}

EventSystem* EventSystem::Current(const World& world) {
    auto* ui = world.GetServices().Find<UiSystem>();
    return ui ? ui->CurrentEventSystem() : nullptr;
}

void EventSystem::Start() {
    // A selection made before Start is kept.
    if (!CurrentSelectedGameObject() && firstSelectedGameObject) {
        SetSelectedGameObject(firstSelectedGameObject.Get());
    }
}

void EventSystem::OnEnable() {
    if (auto* ui = GetWorld().GetServices().Find<UiSystem>()) ui->AddEventSystem(*this);
}

void EventSystem::OnDisable() {
    if (auto* ui = GetWorld().GetServices().Find<UiSystem>()) ui->RemoveEventSystem(*this);
}

void EventSystem::OnDetached() {
    if (auto* ui = GetWorld().GetServices().Find<UiSystem>()) ui->RemoveEventSystem(*this);
}

}  // namespace tether
