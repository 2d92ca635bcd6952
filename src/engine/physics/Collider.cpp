#include "engine/physics/PhysicsWorldImpl.h"
#include "platform/World.h"

namespace tether {

Collider::~Collider() {
    if (auto* record = static_cast<ObjectRecord*>(_handle)) record->impl->UnregisterCollider(*this);
}

void Collider::OnAttached() {
    GetWorld().GetPhysics().Impl().RegisterCollider(*this);
}

void Collider::OnDetached() {
    if (auto* record = static_cast<ObjectRecord*>(_handle)) record->impl->UnregisterCollider(*this);
}

void Collider::OnActiveChanged(bool active) {
    if (auto* record = static_cast<ObjectRecord*>(_handle))
        record->impl->ObjectActiveChanged(*record, active);
}

}  // namespace tether
