#pragma once

#include "platform/ComponentRegistry.h"
#include "platform/Fsm.h"

namespace tether {

// Every component type, action and operation that scene files may name. The state machines get
// these actions and text services.
void RegisterEverything(ComponentRegistry& registry, const FsmActionRegistry& actions,
                        TextServices& text);
// Every action type that state-machine graphs may name.
void RegisterActions(FsmActionRegistry& registry);

}  // namespace tether
