/*
 * Steps position and Euler angles towards their targets each frame, replacing a step that lands
 * within tolerance by the start value. Start records those values, so the loop returns to wherever
 * the prop stood then.
 */
#include "swing/PropMovementScript.h"

#include <cmath>

#include "platform/World.h"

namespace tether {

namespace {

constexpr float MIN_TRAHS_HOLD = 0.15f;
// How far the Euler triple's length may move towards the target's in one frame.
constexpr float MAX_MAGNITUDE_DELTA = 1.0f;

bool Within(Vector3 a, Vector3 b, float tolerance) {
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance &&
           std::fabs(a.z - b.z) < tolerance;
}

}  // namespace

void PropMovementScript::Start() {
    startPosition = GetTransform().Position();
    startRotation = GetTransform().LocalEulerAngles();
    // The arrival test is strict, so at 0 even an exact arrival would fail and the prop would
    // never loop.
    if (TrahsHold < MIN_TRAHS_HOLD) TrahsHold = MIN_TRAHS_HOLD;
}

void PropMovementScript::Update() {
    Transform& prop = GetTransform();
    float dt = GetWorld().GetTime().deltaTime;
    if (isMoving) {
        Vector3 next = Vector3::MoveTowards(prop.Position(), targetPosition, speed * dt);
        prop.SetPosition(Within(targetPosition, next, TrahsHold) ? startPosition : next);
    }
    if (isRotating) {
        // Treats the angle triples as plain vectors; the length limit is per frame, not scaled by
        // dt.
        Vector3 next = Vector3::RotateTowards(prop.LocalEulerAngles(), targetRotation,
                                              speedRotation * dt, MAX_MAGNITUDE_DELTA);
        prop.SetLocalEulerAngles(Within(targetRotation, next, TrahsHold) ? startRotation : next);
    }
}

}  // namespace tether
