#pragma once

#include "platform/ComponentRegistry.h"
#include "platform/Fsm.h"

namespace tether {

// Every component type, action and operation that scene files may name.
void RegisterEverything(ComponentRegistry& registry);
// Every action type that state-machine graphs may name.
void RegisterActions(FsmActionRegistry& registry);

}  // namespace tether
