#pragma once
// The engine's way in to what the public physics classes keep for it: the Bullet side of a
// world's physics, its fixed step, and each component's record in that world. Engine code only
// (the frame loop, the physics implementation, engine tests and benches). Main thread only.

#include "engine/physics/PhysicsWorldImpl.h"
#include "platform/Physics.h"

namespace tether {

class PhysicsAccess {
  public:
    static PhysicsWorldImpl& Impl(Physics& physics) { return *physics._impl; }
    // One fixed step: syncs what changed since the last step, steps by dt, writes the dynamic
    // bodies' poses out.
    static void Step(Physics& physics, float dt) { physics._impl->Step(dt); }

    static ObjectRecord* Record(const Collider& collider) { return collider._record; }
    static void SetRecord(Collider& collider, ObjectRecord* record) { collider._record = record; }
    static ObjectRecord* Record(const Rigidbody& rigidbody) { return rigidbody._record; }
    static void SetRecord(Rigidbody& rigidbody, ObjectRecord* record) {
        rigidbody._record = record;
    }
    static JointRecord* Record(const HingeJoint& joint) { return joint._record; }
    static ObjectRecord* Record(const GameObject& object) { return object._physicsRecord; }
    static void SetRecord(HingeJoint& joint, JointRecord* record) { joint._record = record; }
};

}  // namespace tether
