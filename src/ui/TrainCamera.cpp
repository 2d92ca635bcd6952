#include "ui/TrainCamera.h"

#include "platform/World.h"

namespace tether {

void TrainCamera::LateUpdate() {
    if (!target || !trs) return;
    Vector3 aim = target->Position() + target->Right() * offset.x + target->Up() * offset.y +
                  target->Forward() * offset.z;
    Quaternion desired = Quaternion::LookRotation(aim - trs->Position(), Vector3::Up());
    // Slerp clamps the factor, so a factor of 1 or more snaps onto the aim point.
    trs->SetRotation(
        Quaternion::Slerp(trs->Rotation(), desired, GetWorld().GetTime().deltaTime * speed));
}

}  // namespace tether
