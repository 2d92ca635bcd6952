#pragma once
// Registers the user-interface behaviours and the small scene utilities for scene files.

#include "platform/ComponentRegistry.h"

namespace tether {

void RegisterUiComponents(ComponentRegistry& registry);

}  // namespace tether
