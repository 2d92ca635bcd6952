#pragma once
// Makes the camera on the same object render a depth texture, keeping its other depth flags.

#include "platform/Scene.h"

namespace tether {

class FixMobileDepth : public Behaviour {
  public:
    void Awake() override;
};

}  // namespace tether
