/*
 * Forwards a collider's changes to the physics world through the record it gets on registering.
 * Without a record the calls do nothing, so detaching and then destroying a collider unregisters
 * it once.
 */
#include "engine/physics/PhysicsAccess.h"
#include "platform/World.h"

namespace tether {

Collider::~Collider() {
    if (auto* record = PhysicsAccess::Record(*this)) record->impl->UnregisterCollider(*this);
}

void Collider::OnAttached() {
    PhysicsAccess::Impl(GetWorld().GetPhysics()).RegisterCollider(*this);
}

void Collider::OnDetached() {
    if (auto* record = PhysicsAccess::Record(*this)) record->impl->UnregisterCollider(*this);
}

void Collider::OnActiveChanged(bool active) {
    if (auto* record = PhysicsAccess::Record(*this))
        record->impl->ObjectActiveChanged(*record, active);
}

void Collider::OnLayerChanged(int /*layer*/) {
    if (auto* record = PhysicsAccess::Record(*this))
        record->impl->MarkChanged(*record, CHANGE_LAYER);
}

// Only queues a rebuild, so several setters in a row cost one at the next sync. Before attachment
// the setters just store their value, which the first build reads.
void Collider::ShapeChanged() {
    if (auto* record = PhysicsAccess::Record(*this))
        record->impl->MarkChanged(*record, CHANGE_REBUILD);
}

void Collider::SetIsTrigger(bool isTrigger) {
    _isTrigger = isTrigger;
    ShapeChanged();
}

void Collider::SetCenter(Vector3 center) {
    _center = center;
    ShapeChanged();
}

void BoxCollider::SetSize(Vector3 size) {
    _size = size;
    ShapeChanged();
}

void SphereCollider::SetRadius(float radius) {
    _radius = radius;
    ShapeChanged();
}

}  // namespace tether
