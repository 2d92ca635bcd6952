#include "ui/TrainCamera.h"

#include "platform/World.h"

namespace tether {

void TrainCamera::LateUpdate() {
    Transform* aimed = target.Get();
    if (!aimed || !trs) return;
    Vector3 aim = aimed->Position() + aimed->Right() * offset.x + aimed->Up() * offset.y +
                  aimed->Forward() * offset.z;
    Quaternion desired = Quaternion::LookRotation(aim - trs->Position(), Vector3::Up());
    // Slerp clamps the factor, so a factor of 1 or more snaps onto the aim point.
    trs->SetRotation(
        Quaternion::Slerp(trs->Rotation(), desired, GetWorld().GetTime().deltaTime * speed));
}

}  // namespace tether
