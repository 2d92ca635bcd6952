#pragma once
// Registers the start-up behaviour for scene files.

#include "platform/ComponentRegistry.h"

namespace tether {

void RegisterStartupComponents(ComponentRegistry& registry);

}  // namespace tether
