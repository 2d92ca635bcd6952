#pragma once
// Registration of the state-machine runtime: the StateMachine component and its operations for
// scene files, and the stock actions (SendEvent, Wait, SetStringValue, SetBoolValue,
// CallOperation, ComparePosition) for graphs.

#include "platform/ComponentRegistry.h"
#include "platform/Fsm.h"

namespace tether {

// "StateMachine" (fields "name", "graph"; method "SendEvent" [event]) and the operation
// "StateMachine.Broadcast" [event] or [event, machine name]. Every machine made from the registry
// gets these actions and text services, which must outlive the machines.
void RegisterStateMachineComponents(ComponentRegistry& registry, const FsmActionRegistry& actions,
                                    TextServices& text);
void RegisterStockActions(FsmActionRegistry& registry);

}  // namespace tether
