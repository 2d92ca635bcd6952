/*
 * Closes a clamped share of the gap to the offset target per physics step: at 0.125, 8 units
 * become 7.
 */
#include "swing/CameraFollow2D.h"

namespace tether {

void CameraFollow2D::FixedUpdate() {
    Transform* followed = target.Get();
    if (!followed) return;
    Transform& camera = GetTransform();
    Vector3 wanted = followed->Position() + offset;
    Vector3 p = camera.Position();
    camera.SetPosition(p + (wanted - p) * mathf::Clamp01(smoothSpeed));
    // Turned after the move, so the aim fits the new position.
    camera.LookAt(followed->Position(), Vector3::Up());
}

}  // namespace tether
