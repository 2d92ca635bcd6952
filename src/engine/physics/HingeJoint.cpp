/*
 * Registers the hinge on attach and unregisters it on detach or destruction; the constraint itself
 * waits for a step that finds its bodies built.
 */
#include "engine/physics/PhysicsAccess.h"
#include "platform/World.h"

namespace tether {

HingeJoint::~HingeJoint() {
    if (auto* record = PhysicsAccess::Record(*this)) record->impl->UnregisterJoint(*this);
}

void HingeJoint::OnAttached() {
    PhysicsAccess::Impl(GetWorld().GetPhysics()).RegisterJoint(*this);
}

void HingeJoint::OnDetached() {
    if (auto* record = PhysicsAccess::Record(*this)) record->impl->UnregisterJoint(*this);
}

}  // namespace tether
