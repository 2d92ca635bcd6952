#pragma once
// Trails a target with smoothing at every physics step and keeps looking at it. Main thread only.

#include "platform/Scene.h"

namespace tether {

class CameraFollow2D : public Behaviour {
  public:
    Ref<Transform> target;       // reads as null once the target is destroyed
    float smoothSpeed = 0.125f;  // share of the remaining gap closed per physics step
    Vector3 offset;              // wanted position relative to the target, world axes

    void FixedUpdate() override;
};

}  // namespace tether
