#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PhysicsFixture.h"

namespace tether {
namespace {

using BodyTest = PhysicsFixture;

struct ForceCase {
    const char* name;
    ForceMode mode;
    bool beforeFirstStep;  // the body is not in Bullet yet
    float atOnce;          // x velocity right after AddForce
    float afterTwoSteps;   // x velocity after two steps with no further AddForce
};

class ForceModeTest : public PhysicsFixture, public ::testing::WithParamInterface<ForceCase> {};

// Mass 2, force 10 along x, step 0.02 s.
TEST_P(ForceModeTest, ChangesVelocityAtOnceOrOverOneStep) {
    const ForceCase& c = GetParam();
    GameObject& object = Object("Body", {});
    Rigidbody& body = AddBody(object, 2.0f, false);
    AddSphere(object, 0.5f);
    if (!c.beforeFirstStep) Frames(1);
    body.AddForce({10, 0, 0}, c.mode);
    EXPECT_FLOAT_EQ(body.Velocity().x, c.atOnce);
    Frames(2);
    EXPECT_NEAR(body.Velocity().x, c.afterTwoSteps, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ForceModeTest,
    ::testing::Values(ForceCase{"Impulse", ForceMode::Impulse, false, 5.0f, 5.0f},
                      ForceCase{"VelocityChange", ForceMode::VelocityChange, false, 10.0f, 10.0f},
                      ForceCase{"Force", ForceMode::Force, false, 0.0f, 0.1f},
                      ForceCase{"Acceleration", ForceMode::Acceleration, false, 0.0f, 0.2f},
                      ForceCase{"ImpulseBeforeFirstStep", ForceMode::Impulse, true, 5.0f, 5.0f},
                      ForceCase{"ForceBeforeFirstStep", ForceMode::Force, true, 0.0f, 0.1f}),
    [](const auto& info) { return std::string(info.param.name); });

struct FreezeCase {
    const char* name;
    std::uint32_t constraint;
    int axis;       // 0 x, 1 y, 2 z
    bool position;  // else rotation
};

class FreezeTest : public PhysicsFixture, public ::testing::WithParamInterface<FreezeCase> {};

float Component(Vector3 v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

TEST_P(FreezeTest, FrozenAxisHoldsAgainstVelocityAndGravity) {
    const FreezeCase& c = GetParam();
    GameObject& object = Object("Body", {1, 2, 3});
    Rigidbody& body = AddBody(object);
    body.SetConstraints(c.constraint);
    AddBox(object, {1, 1, 1});
    body.SetVelocity({1, 1, 1});
    body.SetAngularVelocity({1, 1, 1});
    Frames(10);
    Vector3 moved = object.GetTransform().Position() - Vector3{1, 2, 3};
    Vector3 spin = body.AngularVelocity();
    for (int axis = 0; axis < 3; ++axis) {
        bool frozen = axis == c.axis;
        if (c.position) {
            EXPECT_EQ(Component(moved, axis) == 0.0f, frozen) << "axis " << axis;
            EXPECT_NE(Component(spin, axis), 0.0f);
        } else {
            EXPECT_EQ(Component(spin, axis) == 0.0f, frozen) << "axis " << axis;
            EXPECT_NE(Component(moved, axis), 0.0f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Axes, FreezeTest,
                         ::testing::Values(FreezeCase{"PositionX", FREEZE_POSITION_X, 0, true},
                                           FreezeCase{"PositionY", FREEZE_POSITION_Y, 1, true},
                                           FreezeCase{"PositionZ", FREEZE_POSITION_Z, 2, true},
                                           FreezeCase{"RotationX", FREEZE_ROTATION_X, 0, false},
                                           FreezeCase{"RotationY", FREEZE_ROTATION_Y, 1, false},
                                           FreezeCase{"RotationZ", FREEZE_ROTATION_Z, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BodyTest, MovingTheTransformTeleportsTheBodyAndKeepsItsVelocity) {
    GameObject& object = Object("Body", {0, 10, 0});
    Rigidbody& body = AddBody(object, 1.0f, false);
    AddSphere(object, 0.5f);
    body.SetVelocity({2, 0, 0});
    Frames(5);
    EXPECT_NEAR(object.GetTransform().Position().x, 0.2f, 1e-5f);

    object.GetTransform().SetPosition({-5, 1, 0});
    object.GetTransform().SetRotation(Quaternion::Euler(0, 0, 90));
    EXPECT_NEAR(body.Position().x, -5.0f, 1e-6f);  // a sync point sees the teleport at once
    Frames(1);
    Vector3 p = object.GetTransform().Position();
    EXPECT_NEAR(p.x, -5.0f + 2.0f * STEP, 1e-5f);
    EXPECT_NEAR(p.y, 1.0f, 1e-5f);
    EXPECT_NEAR(body.Velocity().x, 2.0f, 1e-5f);
    EXPECT_LT(Quaternion::Angle(body.Rotation(), Quaternion::Euler(0, 0, 90)), 0.01f);
}

TEST_F(BodyTest, GravitySwitchAndKinematicBodies) {
    GameObject& floating = Object("Floating", {0, 5, 0});
    Rigidbody& floatingBody = AddBody(floating, 1.0f, false);
    AddSphere(floating, 0.5f);
    GameObject& kinematic = Object("Kinematic", {3, 5, 0});
    Rigidbody& kinematicBody = AddBody(kinematic);
    kinematicBody.SetIsKinematic(true);
    AddSphere(kinematic, 0.5f);
    GameObject& falling = Object("Falling", {6, 5, 0});
    AddBody(falling);
    AddSphere(falling, 0.5f);
    Frames(10);
    EXPECT_EQ(floating.GetTransform().Position().y, 5.0f);
    EXPECT_EQ(kinematic.GetTransform().Position().y, 5.0f);
    EXPECT_LT(falling.GetTransform().Position().y, 4.9f);

    // Switching gravity on takes effect at the next step; the kinematic body ignores pushes.
    floatingBody.SetUseGravity(true);
    kinematicBody.AddForce({0, 100, 0}, ForceMode::Impulse);
    Frames(10);
    EXPECT_LT(floating.GetTransform().Position().y, 4.9f);
    EXPECT_EQ(kinematic.GetTransform().Position().y, 5.0f);
}

TEST_F(BodyTest, MassSetAfterTheBodyExistsActsFromTheNextStep) {
    GameObject& object = Object("Ball", {0, 5, 0});
    Rigidbody& body = AddBody(object, 1.0f, false);
    AddSphere(object, 0.5f);
    Frames(1);
    body.SetMass(4.0f);
    Frames(1);
    body.AddForce({8, 0, 0}, ForceMode::Impulse);
    EXPECT_NEAR(body.Velocity().x, 2.0f, 1e-5f);
    body.SetConstraints(FREEZE_POSITION_X);
    Frames(1);
    EXPECT_EQ(body.Velocity().x, 0.0f);
}

struct CentreCase {
    const char* name;
    bool centreOnPivot;
    bool swings;
};

class CentreOfMassTest : public PhysicsFixture, public ::testing::WithParamInterface<CentreCase> {};

// A body pinned at its origin with its only collider hanging below, tilted by 30 degrees.
TEST_P(CentreOfMassTest, DecidesWhetherAPinnedBodySwings) {
    GameObject& object = Object("Body", {0, 5, 0});
    object.GetTransform().SetRotation(Quaternion::Euler(0, 0, 30));
    Rigidbody& body = AddBody(object);
    AddSphere(object, 0.5f, {0, -1, 0});
    auto& pin = object.AddComponent<HingeJoint>();
    pin.axis = Vector3::Forward();
    if (GetParam().centreOnPivot) body.SetCenterOfMass({0, 0, 0});
    Frames(20);
    float turned = Quaternion::Angle(object.GetTransform().Rotation(), Quaternion::Euler(0, 0, 30));
    EXPECT_EQ(turned > 5.0f, GetParam().swings) << turned;
    Vector3 expectedCentre = GetParam().centreOnPivot ? Vector3{} : Vector3{0, -1, 0};
    EXPECT_NEAR(Vector3::Distance(body.CenterOfMass(), expectedCentre), 0.0f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Centres, CentreOfMassTest,
                         ::testing::Values(CentreCase{"DerivedFromCollider", false, true},
                                           CentreCase{"SetOnPivot", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BodyTest, InertiaRotationDecidesWhetherASpinIsSteady) {
    // A rod spinning about its long axis spins steadily only while that is a principal axis.
    float steadyDrift[2];
    for (int rotated = 0; rotated < 2; ++rotated) {
        GameObject& object = Object(rotated ? "Rotated" : "Derived", {rotated * 10.0f, 0, 0});
        Rigidbody& body = AddBody(object, 1.0f, false);
        body.SetAngularDrag(0.0f);
        AddBox(object, {4, 0.5f, 0.5f});
        if (rotated) body.SetInertiaTensorRotation(Quaternion::Euler(0, 0, 30));
        body.SetAngularVelocity({5, 0.01f, 0});
        Frames(50);
        steadyDrift[rotated] = Vector3::Angle(body.AngularVelocity(), {1, 0, 0});
        world.Destroy(object);
        Frames(1);
    }
    EXPECT_LT(steadyDrift[0], 1.0f);
    EXPECT_GT(steadyDrift[1], 5.0f);
}

TEST_F(BodyTest, ColliderAddedLaterRebuildsTheBodyAndKeepsItsMotion) {
    GameObject& object = Object("Body", {0, 0, 0});
    Rigidbody& body = AddBody(object, 1.0f, false);
    body.SetVelocity({1, 0, 0});
    Frames(2);
    RaycastHit hit;
    EXPECT_FALSE(GetPhysics().Raycast({0.04f, 5, 0}, {0, -1, 0}, 10, ALL_LAYERS, hit));

    AddSphere(object, 0.5f);
    EXPECT_TRUE(GetPhysics().Raycast({0.04f, 5, 0}, {0, -1, 0}, 10, ALL_LAYERS, hit));
    Frames(1);
    EXPECT_NEAR(body.Velocity().x, 1.0f, 1e-6f);
    EXPECT_NEAR(object.GetTransform().Position().x, 0.06f, 1e-5f);
}

}  // namespace
}  // namespace tether

namespace tether {
namespace {

// A pile of boxes tumbling onto a floor; the positions after two seconds.
std::vector<Vector3> DropPile(PhysicsScene& scene) {
    GameObject& floor = scene.Object("Floor", {0, -0.5f, 0});
    scene.AddBox(floor, {20, 1, 20});
    std::vector<GameObject*> boxes;
    for (int i = 0; i < 12; ++i) {
        float f = static_cast<float>(i);
        GameObject& box =
            scene.Object("Box", {0.3f * static_cast<float>(i % 3), 1.0f + 1.1f * f, 0});
        box.GetTransform().SetRotation(Quaternion::Euler(10.0f * f, 7.0f * f, 0));
        Rigidbody& body = scene.AddBody(box);
        body.SetVelocity({static_cast<float>(i % 4) - 1.5f, 0, static_cast<float>(i % 3) - 1.0f});
        scene.AddBox(box, {1, 1, 1});
        boxes.push_back(&box);
    }
    scene.Frames(60);
    std::vector<Vector3> positions;
    for (GameObject* box : boxes) positions.push_back(box->GetTransform().Position());
    scene.world.Destroy(floor);
    for (GameObject* box : boxes) scene.world.Destroy(*box);
    scene.Frames(1);
    return positions;
}

TEST_F(BodyTest, ASceneBuiltAgainInTheSameWorldPlaysBitForBitTheSame) {
    std::vector<Vector3> first = DropPile(*this);
    std::vector<Vector3> second = DropPile(*this);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(Vector3)), 0);
}

// A level of many statics and a tumbling pile, loaded by name and loaded again, with a static
// made in play. With nothing of
// physics kept across the load, the level plays again bit for bit as it did the first time;
// with a kept static, that static stays found and the level's statics are there once.
TEST_F(BodyTest, ALevelLoadedAgainPlaysTheSameAndKeepsWhatStays) {
    constexpr int STATICS = 600;  // more than a sync adds one by one
    std::vector<GameObject*> boxes;
    world.SetSceneLoader([&](World&, const std::string&) {
        boxes.clear();
        for (int i = 0; i < STATICS; ++i) {
            GameObject& prop =
                Object("Prop", {static_cast<float>(i % 30) * 2, -5, 20.0f + (i / 30) * 2});
            AddBox(prop, {1, 1, 1});
        }
        GameObject& floor = Object("Floor", {0, -0.5f, 0});
        AddBox(floor, {20, 1, 20});
        for (int i = 0; i < 8; ++i) {
            float f = static_cast<float>(i);
            GameObject& box = Object("Box", {0.3f * static_cast<float>(i % 3), 1.0f + 1.1f * f, 0});
            box.GetTransform().SetRotation(Quaternion::Euler(10.0f * f, 7.0f * f, 0));
            AddBody(box).SetVelocity({static_cast<float>(i % 4) - 1.5f, 0, 0});
            AddBox(box, {1, 1, 1});
            boxes.push_back(&box);
        }
        return std::string();
    });
    auto play = [&] {
        world.LoadScene("Level");
        Frames(2);  // the load at the end of the first
        // One static of the level made in play, added to the broadphase on its own.
        AddBox(Object("Late", {-20, 0, 0}), {1, 1, 1});
        Frames(59);
        std::vector<Vector3> positions;
        for (GameObject* box : boxes) positions.push_back(box->GetTransform().Position());
        return positions;
    };
    auto propFound = [&](Vector3 at) {
        RaycastHit hit;
        return GetPhysics().Raycast(at + Vector3{0, 5, 0}, {0, -1, 0}, 10, ALL_LAYERS, hit) &&
               hit.gameObject->Name() == "Prop";
    };
    for (bool keptHasPhysics : {false, true}) {
        SCOPED_TRACE(keptHasPhysics ? "a kept static" : "nothing of physics kept");
        GameObject& kept = Object("Kept", {-50, 0, 0});
        world.DontDestroyOnLoad(kept);
        if (keptHasPhysics) AddBox(kept, {1, 1, 1});
        int keptObjects = keptHasPhysics ? 1 : 0;
        std::vector<Vector3> first = play();
        int count = Impl().CollisionObjectCount();
        EXPECT_EQ(count, STATICS + 2 + 8 + keptObjects);
        std::vector<Vector3> again = play();
        EXPECT_EQ(Impl().CollisionObjectCount(), count);
        if (!keptHasPhysics) {
            ASSERT_EQ(first.size(), again.size());
            EXPECT_EQ(std::memcmp(first.data(), again.data(), first.size() * sizeof(Vector3)), 0);
        }
        EXPECT_TRUE(propFound({0, -5, 20}));
        EXPECT_TRUE(propFound({58, -5, 58}));
        EXPECT_FALSE(propFound({1, -5, 21}));
        RaycastHit hit;
        EXPECT_EQ(GetPhysics().Raycast({-50, 5, 0}, {0, -1, 0}, 10, ALL_LAYERS, hit),
                  keptHasPhysics);
        world.Destroy(kept);
        Frames(1);
    }
}

// A behaviour of a level that goes makes a static as it goes and casts a ray: the statics that
// left before are out of the ray's way, and those that leave after it still leave.
TEST_F(BodyTest, AStaticMadeWhileALevelGoesStaysAndTheLevelStillLeaves) {
    struct Mourner : Behaviour {
        PhysicsScene* scene = nullptr;
        bool* hitOldProp = nullptr;
        void OnDestroy() override {
            GameObject& marker = scene->Object("Marker", {-30, 0, 0});
            scene->AddBox(marker, {1, 1, 1});
            RaycastHit hit;
            *hitOldProp = scene->GetPhysics().Raycast({40, 5, 0}, {0, -1, 0}, 10, ALL_LAYERS, hit);
        }
    };
    bool hitOldProp = true;
    bool withMourner = true;
    world.SetSceneLoader([&](World&, const std::string&) {
        // The mourner is made first, so that it goes last, after every prop.
        if (withMourner) {
            auto& mourner = Object("Mourner", {0, 50, 0}).AddComponent<Mourner>();
            mourner.scene = this;
            mourner.hitOldProp = &hitOldProp;
        }
        for (int i = 0; i < 600; ++i) AddBox(Object("Prop", {40.0f + i, 0, 0}), {1, 1, 1});
        return std::string();
    });
    world.LoadScene("Level");
    Frames(2);
    ASSERT_EQ(Impl().CollisionObjectCount(), 600);
    withMourner = false;
    world.LoadScene("Level");
    Frames(2);
    EXPECT_FALSE(hitOldProp);
    EXPECT_EQ(Impl().CollisionObjectCount(), 601);
    RaycastHit hit;
    ASSERT_TRUE(GetPhysics().Raycast({-30, 5, 0}, {0, -1, 0}, 10, ALL_LAYERS, hit));
    EXPECT_EQ(hit.gameObject->Name(), "Marker");
    ASSERT_TRUE(GetPhysics().Raycast({40, 5, 0}, {0, -1, 0}, 10, ALL_LAYERS, hit));
    EXPECT_EQ(hit.gameObject->Name(), "Prop");
}

// Objects leave in any order, in the frame they were moved in, with queued children: those left
// stay built, found by rays and by tag, in scene order.
TEST_F(BodyTest, DestroysInAnyOrderLeaveTheRestBuiltAndFound) {
    std::vector<GameObject*> boxes;
    for (int i = 0; i < 6; ++i) {
        GameObject& box = Object("Box " + std::to_string(i), {static_cast<float>(i) * 3, 0, 0});
        box.SetTag("Goal");
        AddBox(box, {1, 1, 1});
        boxes.push_back(&box);
    }
    GameObject& child = Object("Child", {0, 5, 0});
    AddSphere(child, 0.5f);
    child.GetTransform().SetParent(&boxes[1]->GetTransform());
    Frames(1);
    ASSERT_EQ(Impl().CollisionObjectCount(), 7);

    boxes[4]->GetTransform().SetPosition({12, 1, 0});  // queued for a teleport, then gone
    world.Destroy(child);
    for (int i : {0, 1, 4}) world.Destroy(*boxes[static_cast<std::size_t>(i)]);
    Frames(1);
    EXPECT_EQ(Impl().CollisionObjectCount(), 3);
    EXPECT_EQ(world.FindGameObjectsWithTag("Goal"),
              (std::vector<GameObject*>{boxes[2], boxes[3], boxes[5]}));
    for (int i : {2, 3, 5}) {
        RaycastHit hit;
        Vector3 above{static_cast<float>(i) * 3, 5, 0};
        ASSERT_TRUE(GetPhysics().Raycast(above, {0, -1, 0}, 10, ALL_LAYERS, hit)) << i;
        EXPECT_EQ(hit.gameObject, boxes[static_cast<std::size_t>(i)]);
    }
    RaycastHit hit;
    EXPECT_FALSE(GetPhysics().Raycast({0, 5, 0}, {0, -1, 0}, 10, ALL_LAYERS, hit));
}

// A level of many statics comes in one frame, and a second one while the first is there: every
// static is found by rays where it is and nowhere else, bodies land on them, and half of them
// going leaves the rest found.
TEST_F(BodyTest, ManyStaticsAddedAtOnceAreFoundHitAndLeave) {
    constexpr int PER_LEVEL = 700;  // more than a sync adds one by one
    constexpr std::uint32_t BOXES = 1u;
    auto level = [&](float z) {
        std::vector<GameObject*> boxes;
        for (int i = 0; i < PER_LEVEL; ++i) {
            GameObject& box = Object("Box", {static_cast<float>(i % 35) * 2, 0, z + (i / 35) * 2});
            AddBox(box, {1, 1, 1});
            boxes.push_back(&box);
        }
        return boxes;
    };
    std::vector<GameObject*> first = level(0);
    GameObject& faller = Object("Faller", {10, 3, 10}, 1);  // out of the rays below
    AddBody(faller);
    AddSphere(faller, 0.4f);
    Frames(1);
    std::vector<GameObject*> second = level(100);
    Frames(1);
    ASSERT_EQ(Impl().CollisionObjectCount(), 2 * PER_LEVEL + 1);

    auto found = [&](GameObject* box) {
        Vector3 at = box->GetTransform().Position();
        RaycastHit hit;
        return GetPhysics().Raycast(at + Vector3{0, 5, 0}, {0, -1, 0}, 10, BOXES, hit) &&
               hit.gameObject == box;
    };
    for (GameObject* box : first) ASSERT_TRUE(found(box));
    for (GameObject* box : second) ASSERT_TRUE(found(box));
    RaycastHit hit;
    EXPECT_FALSE(GetPhysics().Raycast({1, 5, 1}, {0, -1, 0}, 10, BOXES, hit));

    Frames(100);
    EXPECT_NEAR(faller.GetTransform().Position().y, 0.9f, 0.05f);  // resting on the box below

    for (std::size_t i = 0; i < first.size(); i += 2) world.Destroy(*first[i]);
    Frames(1);
    EXPECT_EQ(Impl().CollisionObjectCount(), 2 * PER_LEVEL - PER_LEVEL / 2 + 1);
    for (std::size_t i = 1; i < first.size(); i += 2) ASSERT_TRUE(found(first[i]));
    EXPECT_FALSE(GetPhysics().Raycast({0, 5, 0}, {0, -1, 0}, 10, BOXES, hit));  // where one went
}

// Colliders of the same kind and size, as built (their own size times the object's scale),
// share one Bullet shape, statics and bodies alike; one that changes size gets its own and
// leaves the others as they were, and the last to go takes the shape with it.
TEST_F(BodyTest, CollidersOfOneSizeShareAShapeUntilOneChanges) {
    auto shapeOf = [&](GameObject& object) -> const btCollisionShape* {
        for (btCollisionObject* built : Impl().CollisionObjects()) {
            if (static_cast<ObjectRecord*>(built->getUserPointer())->object != &object) continue;
            if (auto* compound = dynamic_cast<btCompoundShape*>(built->getCollisionShape()))
                return compound->getChildShape(0);
            return built->getCollisionShape();
        }
        return nullptr;
    };
    GameObject& box = Object("Box", {0, 0, 0});
    AddBox(box, {1, 2, 1});
    struct Case {
        const char* name;
        std::function<void(GameObject&)> build;
        bool shared;
    } cases[] = {
        {"a box of the same size",
         [&](GameObject& o) {
             AddBox(o, {1, 2, 1});
         },
         true},
        {"a box of a mirrored size",
         [&](GameObject& o) {
             AddBox(o, {-1, 2, 1});
         },
         true},
        {"half the size on twice the scale",
         [&](GameObject& o) {
             o.GetTransform().SetLocalScale({2, 2, 2});
             AddBox(o, {0.5f, 1, 0.5f});
         },
         true},
        {"off its object's centre",
         [&](GameObject& o) {
             AddBox(o, {1, 2, 1}, {0, 1, 0});
         },
         true},
        {"a trigger",
         [&](GameObject& o) {
             AddBox(o, {1, 2, 1}).SetIsTrigger(true);
         },
         true},
        {"a body's collider",
         [&](GameObject& o) {
             AddBody(o, 1.0f, false);
             AddBox(o, {1, 2, 1}, {0, 0.5f, 0});
         },
         true},
        {"a box a little taller",
         [&](GameObject& o) {
             AddBox(o, {1, 2.001f, 1});
         },
         false},
        {"a box turned on its side",
         [&](GameObject& o) {
             AddBox(o, {2, 1, 1});
         },
         false},
        {"a sphere", [&](GameObject& o) { AddSphere(o, 1.0f); }, false},
    };
    std::vector<GameObject*> others;
    for (const Case& c : cases) {
        GameObject& other = Object(c.name, {0, 0, 10.0f * static_cast<float>(others.size() + 1)});
        c.build(other);
        others.push_back(&other);
    }
    Frames(1);
    for (std::size_t i = 0; i < others.size(); ++i) {
        ASSERT_NE(shapeOf(*others[i]), nullptr) << cases[i].name;
        EXPECT_EQ(shapeOf(*others[i]) == shapeOf(box), cases[i].shared) << cases[i].name;
    }
    EXPECT_EQ(Impl().ShapeCount(), 4u);  // the shared one, the taller, the turned, the sphere

    // Grown, the first box has a shape of its own; the others keep theirs, and so their size.
    const btCollisionShape* before = shapeOf(*others[0]);
    box.GetComponent<BoxCollider>()->SetSize({1, 4, 1});
    Frames(1);
    EXPECT_NE(shapeOf(box), before);
    EXPECT_EQ(shapeOf(*others[0]), before);
    RaycastHit hit;
    ASSERT_TRUE(GetPhysics().Raycast({0, 5, 0}, {0, -1, 0}, 10, ALL_LAYERS, hit));
    EXPECT_NEAR(hit.point.y, 2.0f, 1e-4f);
    ASSERT_TRUE(GetPhysics().Raycast({0, 5, 10}, {0, -1, 0}, 10, ALL_LAYERS, hit));
    EXPECT_NEAR(hit.point.y, 1.0f, 1e-4f);

    world.Destroy(box);
    for (GameObject* other : others) world.Destroy(*other);
    Frames(1);
    EXPECT_EQ(Impl().ShapeCount(), 0u);
}

}  // namespace
}  // namespace tether
