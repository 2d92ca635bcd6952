/*
 * Turns a left click on an active, interactable button into the operation it names. Without a
 * target the name is looked up among the registry's operations; with one it is "Type.Method",
 * called on the target's component. A name that cannot be resolved only logs a warning.
 */
#include "platform/ComponentRegistry.h"
#include "platform/UiEvents.h"
#include "platform/World.h"

namespace tether {

void Button::OnPointerClick(PointerEventData& eventData) {
    if (eventData.button != PointerButton::Left) return;
    if (!IsActiveAndEnabled() || !IsInteractable()) return;
    Press();
}

// Does not check whether the button is enabled; OnPointerClick does. The press is counted even
// when nothing can be called.
void Button::Press() {
    ++_pressCount;
    World& world = GetWorld();
    auto warn = [&](const std::string& why) {
        // Appended piece by piece: GCC 12 gives a false -Wrestrict on chained literal + string.
        std::string message = "Button \"";
        message += GetGameObject().Path();
        message += "\": ";
        message += why;
        world.GetLog().Warning(message);
    };
    const ComponentRegistry* registry = world.Registry();
    std::string quoted = "\"" + onClickOperation + "\"";
    if (!registry) return warn("no component registry to find " + quoted);
    if (!onClickTarget) {
        const ComponentRegistry::Operation* operation = registry->FindOperation(onClickOperation);
        if (!operation) return warn("no operation " + quoted);
        (*operation)(world, {});
        return;
    }
    // "Type.Method" on a component of the target object.
    std::size_t dot = onClickOperation.rfind('.');
    // Splitting at the last dot lets type names hold dots: "A.B.Run" gives type "A.B" and method
    // "Run".
    const ComponentTypeInfo* type =
        dot == std::string::npos ? nullptr : registry->Find(onClickOperation.substr(0, dot));
    const MethodInfo* method = type ? type->FindMethod(onClickOperation.substr(dot + 1)) : nullptr;
    if (!method) return warn("no operation " + quoted);
    for (const auto& component : onClickTarget->Components()) {
        if (type->isInstance(*component)) {
            // Only the first matching component is called.
            method->call(*component, {});
            return;
        }
    }
    std::string target = onClickTarget->Path();
    warn(target + " has no " + type->name);
}

}  // namespace tether
