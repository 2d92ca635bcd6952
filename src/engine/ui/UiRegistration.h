#pragma once
// Registers the user-interface components for scene files: RectTransform, EventSystem,
// Selectable, Button, InputField, Image, Text and BoxCollider2D. 2-vector fields are written
// as [x, y, 0] like every other vector.

#include "platform/ComponentRegistry.h"

namespace tether {

void RegisterUiEngineComponents(ComponentRegistry& registry);

}  // namespace tether
