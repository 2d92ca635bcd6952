#pragma once
// An empty behaviour that scenes may carry; its start-up and frame steps do nothing.

#include "platform/Scene.h"

namespace tether {

class NewBehaviourScript : public Behaviour {
  public:
    void Start() override {}
    void Update() override {}
};

}  // namespace tether
