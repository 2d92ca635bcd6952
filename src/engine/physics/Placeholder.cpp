// Stands in for the physics world until the Bullet implementation lands beside it; the build
// drops this file as soon as any other source exists in this folder.
#include "platform/Physics.h"
namespace tether {
class PhysicsWorldImpl {
  public:
    Vector3 g;
};
Collider::~Collider() = default;
void Collider::OnAttached() {}
void Collider::OnDetached() {}
void Collider::OnActiveChanged(bool) {}
Rigidbody::~Rigidbody() = default;
Vector3 Rigidbody::Velocity() const {
    return {};
}
void Rigidbody::SetVelocity(Vector3) {}
Vector3 Rigidbody::AngularVelocity() const {
    return {};
}
void Rigidbody::SetAngularVelocity(Vector3) {}
void Rigidbody::SetCenterOfMass(Vector3) {}
void Rigidbody::SetInertiaTensorRotation(Quaternion) {}
void Rigidbody::AddForce(Vector3, ForceMode) {}
Vector3 Rigidbody::Position() const {
    return {};
}
Quaternion Rigidbody::Rotation() const {
    return {};
}
void Rigidbody::OnAttached() {}
void Rigidbody::OnDetached() {}
void Rigidbody::OnActiveChanged(bool) {}
HingeJoint::~HingeJoint() = default;
void HingeJoint::OnAttached() {}
void HingeJoint::OnDetached() {}
Physics::Physics() : _impl(std::make_unique<PhysicsWorldImpl>()) {}
Physics::~Physics() = default;
void Physics::SetGravity(Vector3 g) {
    _impl->g = g;
}
Vector3 Physics::Gravity() const {
    return _impl->g;
}
void Physics::IgnoreLayerCollision(int, int, bool) {}
bool Physics::GetIgnoreLayerCollision(int, int) const {
    return false;
}
bool Physics::Raycast(Vector3, Vector3, float, std::uint32_t, RaycastHit&) {
    return false;
}
void Physics::Step(float) {}
}  // namespace tether
