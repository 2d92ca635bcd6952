/*
 * Looks up a name written in the graph and calls what it finds once, on entry. Static operations
 * are tried before component methods, so an operation hides a method of the same name. A failed
 * lookup is reported, and the action still finishes.
 */
#include "engine/fsm/actions/CallOperation.h"

#include "platform/ComponentRegistry.h"
#include "platform/World.h"

namespace tether {

void CallOperation::Reset() {
    operation.clear();
    target = nullptr;
    arguments.clear();
}

void CallOperation::OnEnter() {
    Call();
    Finish();
}

void CallOperation::Call() {
    World& world = Fsm().GetWorld();
    const ComponentRegistry* registry = world.Registry();
    if (!registry) {
        ReportError("no component registry to look up \"" + operation + "\"");
        return;
    }
    OperationArgs values;
    // Evaluated at call time, so variables give their current values.
    for (const FsmArgument& argument : arguments) values.push_back(argument.Evaluate());

    if (const ComponentRegistry::Operation* found = registry->FindOperation(operation)) {
        (*found)(world, values);
        return;
    }
    // Splits at the last dot: "A.B.Run" means method "Run" of type "A.B".
    std::size_t dot = operation.rfind('.');
    const ComponentTypeInfo* type =
        dot == std::string::npos ? nullptr : registry->Find(operation.substr(0, dot));
    const MethodInfo* method = type ? type->FindMethod(operation.substr(dot + 1)) : nullptr;
    if (!method) {
        ReportError("no operation or component method named \"" + operation + "\"");
        return;
    }
    GameObject& object = target ? *target : Fsm().Owner();
    // Only the first matching component is called.
    for (const auto& component : object.Components()) {
        if (type->isInstance(*component)) {
            method->call(*component, values);
            return;
        }
    }
    ReportError("\"" + object.Path() + "\" has no " + type->name + " for \"" + operation + "\"");
}

}  // namespace tether
