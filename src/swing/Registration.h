#pragma once
// The swing play behaviours as scene files name them.

#include "platform/ComponentRegistry.h"

namespace tether {

void RegisterSwingComponents(ComponentRegistry& registry);

}  // namespace tether
