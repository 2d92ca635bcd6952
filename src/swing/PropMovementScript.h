#pragma once
// Moves and/or turns a prop towards a target every frame; on arrival within TrahsHold on all
// three axes it jumps back to where it began, so the motion repeats without end. Position and
// angles loop independently. Main thread only.

#include "platform/Scene.h"

namespace tether {

class PropMovementScript : public Behaviour {
  public:
    float TrahsHold = 0.0f;  // arrival tolerance per axis; raised to 0.15 at start-up
    bool isMoving = false;
    Vector3 targetPosition;  // world position
    float speed = 0.0f;      // world units per second
    bool isRotating = false;
    Vector3 targetRotation;      // local Euler angles, degrees
    float speedRotation = 0.0f;  // radians per second between the two Euler triples
    Vector3 startPosition;
    Vector3 startRotation;

    void Start() override;
    void Update() override;
};

}  // namespace tether
