#pragma once
// Adds the text actions to the state machines' action registry.

#include "platform/Fsm.h"

namespace tether {

void RegisterTextActions(FsmActionRegistry& registry);

}  // namespace tether
