/*
 * Keeps a rigid body's settings in the component and passes its motion to the physics world
 * through the record RecordOf finds. Setters store their field first and then mark the record, so
 * the sync that handles the mark finds the new value. Without a record the fields just wait,
 * velocities are kept in the pending fields and poses come from the transform.
 */
#include "engine/physics/PhysicsAccess.h"
#include "platform/World.h"

namespace tether {

namespace {
ObjectRecord* RecordOf(const Rigidbody& rigidbody) {
    return PhysicsAccess::Record(rigidbody);
}
}  // namespace

// Covers a body destroyed while still registered; with no record there is nothing to leave.
Rigidbody::~Rigidbody() {
    if (ObjectRecord* record = RecordOf(*this)) record->impl->UnregisterRigidbody(*this);
}

void Rigidbody::OnAttached() {
    PhysicsAccess::Impl(GetWorld().GetPhysics()).RegisterRigidbody(*this);
}

void Rigidbody::OnDetached() {
    if (ObjectRecord* record = RecordOf(*this)) record->impl->UnregisterRigidbody(*this);
}

void Rigidbody::OnActiveChanged(bool active) {
    if (ObjectRecord* record = RecordOf(*this)) record->impl->ObjectActiveChanged(*record, active);
}

void Rigidbody::OnLayerChanged(int /*layer*/) {
    if (ObjectRecord* record = RecordOf(*this)) record->impl->MarkChanged(*record, CHANGE_LAYER);
}

// Gravity and frozen axes can be applied to the body as built; mass, the kinematic flag, centre of
// mass and inertia need a new one. Without a record no mark is lost, as a new record starts with
// CHANGE_REBUILD.
void Rigidbody::Changed(bool rebuild) {
    if (ObjectRecord* record = RecordOf(*this))
        record->impl->MarkChanged(*record, rebuild ? CHANGE_REBUILD : CHANGE_BODY_FLAGS);
}

void Rigidbody::SetMass(float mass) {
    _mass = mass;
    Changed(true);
}

void Rigidbody::SetUseGravity(bool useGravity) {
    _useGravity = useGravity;
    Changed(false);
}

void Rigidbody::SetIsKinematic(bool isKinematic) {
    _isKinematic = isKinematic;
    Changed(true);
}

void Rigidbody::SetConstraints(std::uint32_t constraints) {
    _constraints = constraints;
    Changed(false);
}

Vector3 Rigidbody::Velocity() const {
    const ObjectRecord* record = RecordOf(*this);
    return record ? record->impl->Velocity(*this) : _pendingVelocity;
}

void Rigidbody::SetVelocity(Vector3 velocity) {
    if (ObjectRecord* record = RecordOf(*this)) {
        record->impl->SetVelocity(*this, velocity);
    } else {
        _pendingVelocity = velocity;
    }
}

Vector3 Rigidbody::AngularVelocity() const {
    const ObjectRecord* record = RecordOf(*this);
    return record ? record->impl->AngularVelocity(*this) : _pendingAngularVelocity;
}

void Rigidbody::SetAngularVelocity(Vector3 velocity) {
    if (ObjectRecord* record = RecordOf(*this)) {
        record->impl->SetAngularVelocity(*this, velocity);
    } else {
        _pendingAngularVelocity = velocity;
    }
}

void Rigidbody::SetCenterOfMass(Vector3 localPoint) {
    _centerOfMass = localPoint;
    // Tells a centre deliberately set to zero from one never set.
    _centerOfMassSet = true;
    Changed(true);
}

void Rigidbody::SetInertiaTensorRotation(Quaternion rotation) {
    // Only the direction of the quaternion counts: one of length 2 is stored at length 1.
    _inertiaRotation = rotation.Normalized();
    _inertiaRotationSet = true;
    Changed(true);
}

// Unlike a velocity, a force given without a record is dropped, not kept for later.
void Rigidbody::AddForce(Vector3 force, ForceMode mode) {
    if (ObjectRecord* record = RecordOf(*this)) record->impl->AddForce(*this, force, mode);
}

Vector3 Rigidbody::Position() const {
    const ObjectRecord* record = RecordOf(*this);
    return record ? record->impl->Position(*this) : GetTransform().Position();
}

Quaternion Rigidbody::Rotation() const {
    const ObjectRecord* record = RecordOf(*this);
    return record ? record->impl->Rotation(*this) : GetTransform().Rotation();
}

}  // namespace tether
