#pragma once
// Turns a camera smoothly to look at a point fixed relative to a moving target. The camera
// never moves.

#include "platform/Scene.h"

namespace tether {

class TrainCamera : public Behaviour {
  public:
    Ref<Transform> target;
    Vector3 offset;      // aim point in the target's own axes (right, up, forward)
    float speed = 1.0f;  // share of the remaining turn closed per second of frame time

    void Awake() override { trs = &GetTransform(); }
    void LateUpdate() override;

    Transform* trs = nullptr;  // the camera's own transform
};

}  // namespace tether
