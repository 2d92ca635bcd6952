/*
 * Turns the state machines of a world into a JSON report, and that report into one line of text.
 * The line is built from the JSON rather than from the machines, so a renamed key must be changed
 * in both functions. Nothing here changes a machine.
 */
#include "engine/fsm/FsmSummary.h"

#include "engine/fsm/StateMachine.h"
#include "platform/World.h"

namespace tether {

nlohmann::json StateMachinesSummary(const World& world) {
    nlohmann::json machines = nlohmann::json::array();
    for (GameObject* object : world.AllObjects()) {
        for (StateMachine* machine : object->GetComponents<StateMachine>()) {
            nlohmann::json entry;
            entry["object"] = object->Path();
            entry["name"] = machine->Name();
            entry["loaded"] = machine->IsLoaded();
            std::string state = machine->ActiveStateName();
            // An empty state name is written as null, which StateMachinesLine later reads as not
            // started.
            entry["state"] = state.empty() ? nlohmann::json() : nlohmann::json(state);
            nlohmann::json strings = nlohmann::json::object();
            // A variable holding null text becomes JSON null, so it stays distinct from an empty
            // string.
            for (const auto& [name, variable] : machine->Graph().strings) {
                strings[name] =
                    variable->value ? nlohmann::json(ToUtf8(*variable->value)) : nlohmann::json();
            }
            nlohmann::json bools = nlohmann::json::object();
            for (const auto& [name, variable] : machine->Graph().bools)
                bools[name] = variable->value;
            entry["strings"] = std::move(strings);
            entry["bools"] = std::move(bools);
            entry["errors"] = machine->ErrorCount();
            // Records stop at MAX_ERROR_RECORDS while the count goes on: after 300 errors "errors"
            // is 300, but "lastError" is the message of the 256th.
            if (!machine->Errors().empty()) entry["lastError"] = machine->Errors().back().message;
            machines.push_back(std::move(entry));
        }
    }
    return machines;
}

std::string StateMachinesLine(const World& world) {
    std::string line;
    for (const auto& machine : StateMachinesSummary(world)) {
        if (!line.empty()) line += ", ";
        // The loaded test comes first because a machine without a graph has a null state too; the
        // null test must precede get<std::string>(), which throws on null.
        std::string state = !machine["loaded"].get<bool>() ? "(graph not loaded)"
                            : machine["state"].is_null()   ? "(not started)"
                                                           : machine["state"].get<std::string>();
        line += machine["name"].get<std::string>() + ": " + state;
    }
    return line.empty() ? "none" : line;
}

}  // namespace tether
