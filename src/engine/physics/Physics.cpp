/*
 * Passes the public physics calls on to PhysicsWorldImpl.
 */
#include "platform/Physics.h"

#include "engine/physics/PhysicsWorldImpl.h"

namespace tether {

Physics::Physics() : _impl(std::make_unique<PhysicsWorldImpl>()) {}

// Defined here because destroying the unique_ptr needs the complete type.
Physics::~Physics() = default;

void Physics::SetGravity(Vector3 gravity) {
    _impl->SetGravity(gravity);
}

Vector3 Physics::Gravity() const {
    return _impl->Gravity();
}

void Physics::IgnoreLayerCollision(int layerA, int layerB, bool ignore) {
    _impl->IgnoreLayerCollision(layerA, layerB, ignore);
}

bool Physics::GetIgnoreLayerCollision(int layerA, int layerB) const {
    return _impl->GetIgnoreLayerCollision(layerA, layerB);
}

// Syncs pending changes first, so it sees objects moved since the last step; a zero direction or a
// distance not above zero gives false.
bool Physics::Raycast(Vector3 origin, Vector3 direction, float maxDistance, std::uint32_t layerMask,
                      RaycastHit& hit) {
    return _impl->Raycast(origin, direction, maxDistance, layerMask, hit);
}

}  // namespace tether
