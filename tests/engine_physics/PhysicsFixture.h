/*
 * Builds a private world whose fixed timestep equals the time passed to each frame, so Frames(50)
 * advances one simulated second. The helpers return references, letting tests go on changing what
 * they made. PhysicsScene stands alone for code that needs several worlds or must destroy one
 * midway, while PhysicsFixture joins it to a test base so that its members can be used by bare
 * name.
 */
#pragma once
// A world on a manual clock whose frames each run exactly one fixed physics step, with helpers
// that build bodies and colliders the way scene files do (fields set after attaching).

#include <gtest/gtest.h>

#include "engine/Clocks.h"
#include "engine/physics/PhysicsAccess.h"
#include "platform/World.h"

namespace tether {

struct PhysicsScene {
    static constexpr float STEP = 0.02f;

    ManualClock clock;
    Log log;
    // Must stay declared after clock and log: members are built in declaration order and destroyed
    // in reverse, so both exist for the world's whole life.
    World world{clock, log};

    PhysicsScene() {
        world.Settings().fixedTimestep = STEP;
        world.ApplySettings();
    }

    Physics& GetPhysics() { return world.GetPhysics(); }
    PhysicsWorldImpl& Impl() { return PhysicsAccess::Impl(world.GetPhysics()); }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            world.Frame(STEP);
        }
    }

    GameObject& Object(const std::string& name, Vector3 position, int layer = 0) {
        GameObject& object = world.CreateGameObject(name);
        object.GetTransform().SetPosition(position);
        object.SetLayer(layer);
        return object;
    }

    Rigidbody& AddBody(GameObject& object, float mass = 1.0f, bool useGravity = true) {
        auto& body = object.AddComponent<Rigidbody>();
        body.SetMass(mass);
        body.SetUseGravity(useGravity);
        return body;
    }

    SphereCollider& AddSphere(GameObject& object, float radius, Vector3 center = {}) {
        auto& sphere = object.AddComponent<SphereCollider>();
        sphere.SetRadius(radius);
        sphere.SetCenter(center);
        return sphere;
    }

    BoxCollider& AddBox(GameObject& object, Vector3 size, Vector3 center = {}) {
        auto& box = object.AddComponent<BoxCollider>();
        box.SetSize(size);
        box.SetCenter(center);
        return box;
    }
};

struct PhysicsFixture : ::testing::Test, PhysicsScene {};

}  // namespace tether
