#pragma once
// 2D colliders as data: nothing simulates them here; user-interface code fits them and hit
// tests may read them.

#include "platform/Scene.h"
#include "platform/Vector2.h"

namespace tether {

class BoxCollider2D : public Component {
  public:
    Vector2 size = Vector2::One();  // full width and height, local units
    Vector2 offset;                 // centre of the box relative to the object's origin
    bool isTrigger = false;
};

}  // namespace tether
