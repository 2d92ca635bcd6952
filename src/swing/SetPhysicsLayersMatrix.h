#pragma once
// When created, stops collisions between objects that are both on layer 2, for the whole
// physics world and for good. Main thread only.

#include "platform/Scene.h"

namespace tether {

class SetPhysicsLayersMatrix : public Behaviour {
  public:
    void Awake() override;
};

}  // namespace tether
