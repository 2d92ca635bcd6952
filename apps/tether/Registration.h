#pragma once

#include "platform/ComponentRegistry.h"

namespace tether {

// Every component type, action and operation that scene files may name.
void RegisterEverything(ComponentRegistry& registry);

}  // namespace tether
