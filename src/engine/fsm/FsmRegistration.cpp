/*
 * Binds the names used in scene and graph JSON to C++ types, fields and callables, so that
 * machines and actions can be made from text. One function registers the StateMachine component,
 * its SendEvent method and a world-wide broadcast; the other fills the action registry that graphs
 * draw on. Calls from JSON arrive as untyped argument lists, which a small helper checks before a
 * machine sees an event. The quoted names are the file format: renaming one breaks the scenes or
 * graphs that use it.
 */
#include "engine/fsm/FsmRegistration.h"

#include "engine/fsm/StateMachine.h"
#include "engine/fsm/actions/CallOperation.h"
#include "engine/fsm/actions/ComparePosition.h"
#include "engine/fsm/actions/SendEventAction.h"
#include "engine/fsm/actions/SetValueAction.h"
#include "engine/fsm/actions/WaitAction.h"
#include "platform/World.h"

namespace tether {

namespace {

// Gives a pointer into args, valid only as long as args is, or null when the argument is missing
// or is not text. With args ["GO", 3], index 0 gives "GO", index 1 gives null because 3 is a
// number, and index 2 gives null because it is past the end.
const std::string* TextArgument(const OperationArgs& args, std::size_t index) {
    return index < args.size() ? std::get_if<std::string>(&args[index]) : nullptr;
}

}  // namespace

void RegisterStateMachineComponents(ComponentRegistry& registry, const FsmActionRegistry& actions,
                                    TextServices& text) {
    // One parse cache serves the machines made through this registration. The factory holds a
    // share of it and hands one to each machine, while actions and text are captured by reference
    // only.
    auto graphTexts = std::make_shared<FsmGraphTexts>();
    registry
        .Register<StateMachine>("StateMachine",
                                [&actions, &text, graphTexts] {
                                    return std::make_unique<StateMachine>(actions, text,
                                                                          graphTexts);
                                })
        .Field("name", &StateMachine::machineName)
        .Field("graph", &StateMachine::graph)
        .Method("SendEvent", std::function<void(StateMachine&, const OperationArgs&)>(
                                 [](StateMachine& machine, const OperationArgs& args) {
                                     // A call without a text event does nothing.
                                     if (const std::string* event = TextArgument(args, 0))
                                         machine.SendEvent(*event);
                                 }));
    registry.RegisterOperation(
        "StateMachine.Broadcast", [](World& world, const OperationArgs& args) {
            // The machines' names are compared only when a second text is given. ["GO", "Door"]
            // reaches the machines named Door, while ["GO"], or a second argument that is not
            // text, reaches every machine found.
            const std::string* event = TextArgument(args, 0);
            if (!event) return;
            const std::string* only = TextArgument(args, 1);
            for (StateMachine* machine : world.FindObjectsOfType<StateMachine>()) {
                if (!only || machine->Name() == *only) machine->SendEvent(*event);
            }
        });
}

void RegisterStockActions(FsmActionRegistry& registry) {
    registry.Register<SendEventAction>("SendEvent")
        .Category("StateMachine")
        .Description("Sends an event, now or after a delay, to this machine or to others.")
        .Field("sendEvent", &SendEventAction::sendEvent)
        .Required()
        .Field("delay", &SendEventAction::delay)
        .Tooltip("Seconds of game time to wait first.")
        .Field("toMachine", &SendEventAction::toMachine)
        .Tooltip("Empty for this machine, a machine name, or * for every machine.");
    registry.Register<WaitAction>("Wait")
        .Category("Time")
        .Description("Waits, then finishes and sends an event.")
        .Field("time", &WaitAction::time)
        .Required()
        .Tooltip("Seconds to wait.")
        .Field("finishEvent", &WaitAction::finishEvent)
        .Field("realTime", &WaitAction::realTime)
        .Tooltip("Ignore the time scale.");
    registry.Register<SetStringValue>("SetStringValue")
        .Category("String")
        .Description("Sets the value of a String Variable.")
        .Field("stringVariable", &SetStringValue::variable)
        .Required()
        .VariableOnly()
        .Field("stringValue", &SetStringValue::value)
        .Field("everyFrame", &SetStringValue::everyFrame);
    registry.Register<SetBoolValue>("SetBoolValue")
        .Category("Logic")
        .Description("Sets the value of a Bool Variable.")
        .Field("boolVariable", &SetBoolValue::variable)
        .Required()
        .VariableOnly()
        .Field("boolValue", &SetBoolValue::value)
        .Field("everyFrame", &SetBoolValue::everyFrame);
    registry.Register<CallOperation>("CallOperation")
        .Category("ScriptControl")
        .Description("Calls a public operation, or a method of a component, with arguments.")
        .Field("operation", &CallOperation::operation)
        .Required()
        .Field("target", &CallOperation::target)
        .Tooltip("Object whose component is called; none for this one.")
        .Field("arguments", &CallOperation::arguments);
    // None of these fields is required: with the defaults set by Reset, the action compares the y
    // of the machine's own object against 0 with no tolerance.
    registry.Register<ComparePosition>("ComparePosition")
        .Category("Transform")
        .Description("Compares one axis of a position against a value and sends an event.")
        .Field("gameObject", &ComparePosition::gameObject)
        .Field("axis", &ComparePosition::axis)
        .Field("value", &ComparePosition::value)
        .Field("tolerance", &ComparePosition::tolerance)
        .Field("lessThan", &ComparePosition::lessThan)
        .Field("equal", &ComparePosition::equal)
        .Field("greaterThan", &ComparePosition::greaterThan)
        .Field("everyFrame", &ComparePosition::everyFrame);
}

}  // namespace tether
