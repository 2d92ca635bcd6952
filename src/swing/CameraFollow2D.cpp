#include "swing/CameraFollow2D.h"

namespace tether {

void CameraFollow2D::FixedUpdate() {
    if (!target) return;
    Transform& camera = GetTransform();
    Vector3 wanted = target->Position() + offset;
    Vector3 p = camera.Position();
    camera.SetPosition(p + (wanted - p) * mathf::Clamp01(smoothSpeed));
    camera.LookAt(target->Position(), Vector3::Up());
}

}  // namespace tether
