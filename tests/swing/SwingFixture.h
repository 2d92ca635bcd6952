/*
 * Builds a small simulated world for tests of the swing controller and gives them helpers to drive
 * and inspect it. A test calls Player to create the body and its companions, adds tether points
 * and blockers where it needs them, then advances time with Frames, Press and Release. Input and
 * physics move on only when a frame runs, so results are read after one of those calls. The body,
 * rb, controller and releaseSound pointers stay null until Player has run.
 */
#pragma once
// A world on a manual clock (one physics step per 0.02 s frame) with the objects that the swing
// controller needs: a body on the "Player" layer with its rigid body, audio source and line
// renderer, the "Anchor", both markers, and tether points placed by each test.

#include <gtest/gtest.h>

#include <vector>

#include "engine/Clocks.h"
#include "engine/physics/PhysicsAccess.h"
#include "platform/World.h"
#include "swing/SwingController.h"

namespace tether {

// Reaches the controller's private steps for tests.
struct SwingControllerAccess {
    static GameObject* FindClosestTetherPoint(const SwingController& controller,
                                              const std::vector<GameObject*>& points) {
        return controller.FindClosestTetherPoint({points.begin(), points.end()});
    }
};

// Used both as the index of the layer name in the settings and as the body's layer, so the two
// cannot drift apart.
constexpr int PLAYER_LAYER = 8;
constexpr float STEP = 0.02f;

struct SwingScene {
    // Members are built in this order and destroyed in reverse. The world takes references to the
    // clock and the log, so both must come before it.
    ManualClock clock;
    Log log;
    World world{clock, log};
    ManualInputSource input;
    GameObject* body = nullptr;
    Rigidbody* rb = nullptr;
    SwingController* controller = nullptr;
    AudioSource* releaseSound = nullptr;

    SwingScene() {
        world.Settings().layerNames[PLAYER_LAYER] = "Player";
        world.Settings().tags.push_back("Tether Points");
        world.Settings().fixedTimestep = STEP;
        world.ApplySettings();
        world.SetInputSource(&input);
    }

    GameObject& Object(const std::string& name, Vector3 position) {
        GameObject& object = world.CreateGameObject(name);
        object.GetTransform().SetPosition(position);
        return object;
    }

    GameObject& TetherPoint(Vector3 position, float radius = 0.3f) {
        GameObject& point = Object("Tether Point", position);
        point.SetTag("Tether Points");
        // The radius matters to tests that measure to the collider's surface rather than to the
        // point's centre.
        point.AddComponent<SphereCollider>().SetRadius(radius);
        return point;
    }

    GameObject& Blocker(Vector3 position, Vector3 size) {
        GameObject& box = Object("Crate", position);
        box.AddComponent<BoxCollider>().SetSize(size);
        return box;
    }

    // The body and the named objects; Start runs with the first frame.
    SwingController& Player(Vector3 position, float maxTetherDistance = 10.0f,
                            bool gravity = true) {
        GameObject& anchor = Object("Anchor", {0, -20, 0});
        Rigidbody& anchorBody = anchor.AddComponent<Rigidbody>();
        anchorBody.SetMass(0.5f);
        // With gravity off the anchor does not fall from its parking place while nothing uses it.
        anchorBody.SetUseGravity(false);
        Object("Indicator", {0, -30, 0});
        Object("IndicatorSphere", {0, -30, 0});
        GameObject& sound = Object("ReleaseSfx", {});
        releaseSound = &sound.AddComponent<AudioSource>();

        body = &Object("Player", position);
        body->SetLayer(PLAYER_LAYER);
        rb = &body->AddComponent<Rigidbody>();
        rb->SetUseGravity(gravity);
        // Freezing Z and the turns about X and Y keeps the motion in the XY plane, with rotation
        // left only about Z.
        rb->SetConstraints(FREEZE_POSITION_Z | FREEZE_ROTATION_X | FREEZE_ROTATION_Y);
        body->AddComponent<SphereCollider>().SetRadius(0.5f);
        body->AddComponent<AudioSource>();
        body->AddComponent<LineRenderer>().enabled = false;
        // Added after the components it works with, and its fields are filled in before any frame
        // runs, so Start already sees the final values.
        controller = &body->AddComponent<SwingController>();
        controller->maxTetherDistance = maxTetherDistance;
        controller->releaseSound = releaseSound;
        return *controller;
    }

    void Frames(int count, double seconds = STEP) {
        for (int i = 0; i < count; ++i) {
            world.Frame(seconds);
        }
    }
    // The pointer stays held through later Frames calls until Release clears it.
    void Press() {
        input.state.pointerHeld[0] = true;
        Frames(1);
    }
    void Release() {
        input.state.pointerHeld[0] = false;
        Frames(1);
    }

    Vector3 Position(const std::string& name) const {
        return world.Find(name)->GetTransform().Position();
    }
    int ConnectPlays() const { return body->GetComponent<AudioSource>()->PlayCount(); }
    // Looks at every object in the world, so a hinge is counted whichever object carries it.
    int HingeCount() const {
        int count = 0;
        for (GameObject* object : world.AllObjects()) {
            count += static_cast<int>(object->GetComponents<HingeJoint>().size());
        }
        return count;
    }
    // Counts what the physics implementation holds, whereas HingeCount counts components, so a
    // test can check each side by itself.
    int Constraints() { return PhysicsAccess::Impl(world.GetPhysics()).ConstraintCount(); }
};

struct SwingFixture : ::testing::Test, SwingScene {};

inline void ExpectNear(Vector3 actual, Vector3 expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

}  // namespace tether
