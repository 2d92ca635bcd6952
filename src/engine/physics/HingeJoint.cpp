#include "engine/physics/PhysicsWorldImpl.h"
#include "platform/World.h"

namespace tether {

HingeJoint::~HingeJoint() {
    if (auto* record = static_cast<JointRecord*>(_handle)) record->impl->UnregisterJoint(*this);
}

void HingeJoint::OnAttached() {
    GetWorld().GetPhysics().Impl().RegisterJoint(*this);
}

void HingeJoint::OnDetached() {
    if (auto* record = static_cast<JointRecord*>(_handle)) record->impl->UnregisterJoint(*this);
}

}  // namespace tether
