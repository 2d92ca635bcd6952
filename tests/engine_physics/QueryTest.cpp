/*
 * Casts rays into the physics world and drops balls on floors to check that queries and layer
 * rules follow the current state of the scene. The raycast tests run no frames, so each collider,
 * move, layer change or activation has to be visible to the very next query. The layer tests step
 * the world and judge by the ball's height whether it landed or fell through. The last test casts
 * rays from a behaviour while its world is being torn down.
 */
#include "PhysicsFixture.h"

namespace tether {
namespace {

constexpr int HIDDEN_LAYER = 8;

using QueryTest = PhysicsFixture;

// Three unit boxes along +x at 2, 4 and 6; the nearest is on a layer that the mask may skip.
struct RayCase {
    const char* name;
    std::uint32_t mask;
    float maxDistance;
    const char* expectedHit;  // null for none
    // Read only when a hit is expected. It also serves as the hit point's x, because the ray
    // starts at the origin and runs along +x.
    float distance;
};

class RaycastTest : public PhysicsFixture, public ::testing::WithParamInterface<RayCase> {};

TEST_P(RaycastTest, StopsAtTheFirstColliderOnAMaskedLayer) {
    const RayCase& c = GetParam();
    GameObject& hidden = Object("Hidden", {2, 0, 0}, HIDDEN_LAYER);
    AddBox(hidden, {1, 1, 1});
    GameObject& near = Object("Near", {4, 0, 0});
    AddBox(near, {1, 1, 1});
    GameObject& far = Object("Far", {6, 0, 0});
    AddBox(far, {1, 1, 1});

    RaycastHit hit;
    // The direction has length 3 on purpose: distances must come back in world units, not in
    // multiples of the vector. The hidden box's near face is at 2 - 0.5 = 1.5, which would read
    // 0.5 if measured in direction lengths.
    bool found = GetPhysics().Raycast({0, 0, 0}, {3, 0, 0}, c.maxDistance, c.mask, hit);
    ASSERT_EQ(found, c.expectedHit != nullptr);
    // After a miss the contents of hit are not examined.
    if (!found) return;
    EXPECT_EQ(hit.gameObject->Name(), c.expectedHit);
    EXPECT_EQ(hit.collider, hit.gameObject->GetComponent<Collider>());
    EXPECT_NEAR(hit.distance, c.distance, 1e-4f);
    EXPECT_NEAR(hit.point.x, c.distance, 1e-4f);
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-4f);
}

// Layer n is bit n of a mask, so this keeps every bit but bit 8.
constexpr std::uint32_t WITHOUT_HIDDEN = ~(1u << HIDDEN_LAYER);

// TooShort ends at 3.4, just before the near box's face at 3.5. NothingInMask selects only layer
// 20, where no box is placed.
INSTANTIATE_TEST_SUITE_P(Masks, RaycastTest,
                         ::testing::Values(RayCase{"AllLayers", ALL_LAYERS, 100, "Hidden", 1.5f},
                                           RayCase{"SkipsMaskedLayer", WITHOUT_HIDDEN, 100, "Near",
                                                   3.5f},
                                           RayCase{"TooShort", WITHOUT_HIDDEN, 3.4f, nullptr, 0},
                                           RayCase{"NothingInMask", 1u << 20, 100, nullptr, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueryTest, RayNamesTheColliderOfABodyThatItHits) {
    GameObject& object = Object("Body", {0, 0, 0});
    AddBody(object, 1.0f, false);
    AddSphere(object, 0.5f, {0, 2, 0});
    BoxCollider& box = AddBox(object, {1, 1, 1}, {0, -2, 0});
    RaycastHit hit;
    // Two colliders share one body. The ray runs at y = -2, through the box and well below the
    // sphere at y = 2, so the result must name the collider actually struck, not merely the body
    // or the collider attached first. The box's face towards the ray is at x = 0.5.
    ASSERT_TRUE(GetPhysics().Raycast({5, -2, 0}, {-1, 0, 0}, 10, ALL_LAYERS, hit));
    EXPECT_EQ(hit.collider, &box);
    EXPECT_EQ(hit.gameObject, &object);
    EXPECT_NEAR(hit.point.x, 0.5f, 1e-4f);
}

TEST_F(QueryTest, RaySeesMovedLayerChangedAndInactiveObjects) {
    GameObject& box = Object("Box", {3, 0, 0});
    AddBox(box, {1, 1, 1});
    RaycastHit hit;
    ASSERT_TRUE(GetPhysics().Raycast({}, {1, 0, 0}, 10, ALL_LAYERS, hit));

    box.GetTransform().SetPosition({6, 0, 0});
    ASSERT_TRUE(GetPhysics().Raycast({}, {1, 0, 0}, 10, ALL_LAYERS, hit));
    // The near face is now at 6 - 0.5 = 5.5; a stale position would give 2.5.
    EXPECT_NEAR(hit.distance, 5.5f, 1e-4f);

    box.SetLayer(HIDDEN_LAYER);
    EXPECT_FALSE(GetPhysics().Raycast({}, {1, 0, 0}, 10, WITHOUT_HIDDEN, hit));
    box.SetLayer(0);
    box.SetActive(false);
    EXPECT_FALSE(GetPhysics().Raycast({}, {1, 0, 0}, 10, ALL_LAYERS, hit));
    box.SetActive(true);
    EXPECT_TRUE(GetPhysics().Raycast({}, {1, 0, 0}, 10, ALL_LAYERS, hit));
}

// Nothing is re-read at a step: a setter or a moved ancestor has to reach the built world.
TEST_F(QueryTest, RaySeesColliderSettersAndMovedParents) {
    GameObject& ball = Object("Ball", {0, 0, 0});
    SphereCollider& sphere = AddSphere(ball, 0.5f);
    GameObject& platform = Object("Platform", {10, 0, 0});
    // The plank is given no position of its own, so it sits where its parent does and moves only
    // through the parent.
    GameObject& plank = world.CreateGameObject("Plank", &platform.GetTransform());
    AddBox(plank, {1, 1, 1});
    RaycastHit hit;
    // Casts from y = 5 down to y = -5 at the given x and overwrites the shared hit, so each check
    // must follow the cast it belongs to.
    auto downAt = [&](float x) {
        return GetPhysics().Raycast({x, 5, 0}, {0, -1, 0}, 10, ALL_LAYERS, hit);
    };
    ASSERT_TRUE(downAt(0));
    EXPECT_NEAR(hit.point.y, 0.5f, 1e-4f);

    sphere.SetRadius(1.0f);
    ASSERT_TRUE(downAt(0));
    EXPECT_NEAR(hit.point.y, 1.0f, 1e-4f);
    sphere.SetCenter({0, 1, 0});
    ASSERT_TRUE(downAt(0));
    // Centre 1 plus radius 1 puts the top of the sphere at 2.
    EXPECT_NEAR(hit.point.y, 2.0f, 1e-4f);

    ASSERT_TRUE(downAt(10));
    EXPECT_EQ(hit.gameObject, &plank);
    platform.GetTransform().SetPosition({20, 0, 0});
    // The old place has to be empty as well: the plank must move, not be found at both positions.
    EXPECT_FALSE(downAt(10));
    ASSERT_TRUE(downAt(20));
    EXPECT_EQ(hit.gameObject, &plank);
    platform.GetTransform().SetLocalScale({1, 3, 1});
    ASSERT_TRUE(downAt(20));
    // The parent's scale stretches the half height from 0.5 to 1.5.
    EXPECT_NEAR(hit.point.y, 1.5f, 1e-4f);
}

struct IgnoreCase {
    const char* name;
    int ballLayer;
    int floorLayer;
    // Whether collisions between layer 2 and itself are turned off before the objects are made.
    // The rule matters only when ball and floor are both on layer 2.
    bool ignoreTwoTwo;
    bool fallsThrough;
};

class LayerIgnoreTest : public PhysicsFixture, public ::testing::WithParamInterface<IgnoreCase> {};

TEST_P(LayerIgnoreTest, DecidesWhetherABallLandsOnTheFloor) {
    const IgnoreCase& c = GetParam();
    if (c.ignoreTwoTwo) GetPhysics().IgnoreLayerCollision(2, 2);
    GameObject& floor = Object("Floor", {0, 0, 0}, c.floorLayer);
    AddBox(floor, {10, 1, 10});
    GameObject& ball = Object("Ball", {0, 2, 0}, c.ballLayer);
    AddBody(ball);
    AddSphere(ball, 0.5f);
    Frames(100);
    // The floor's top is at 0.5, so a ball that lands rests near y = 1, while two seconds of free
    // fall carry it some 20 units down. Zero separates the two outcomes clearly.
    EXPECT_EQ(ball.GetTransform().Position().y < 0.0f, c.fallsThrough)
        << ball.GetTransform().Position().y;
}

INSTANTIATE_TEST_SUITE_P(Layers, LayerIgnoreTest,
                         ::testing::Values(IgnoreCase{"BothOnTwoIgnored", 2, 2, true, true},
                                           IgnoreCase{"BothOnTwoAllowed", 2, 2, false, false},
                                           IgnoreCase{"OnlyBallOnTwo", 2, 0, true, false},
                                           IgnoreCase{"BothDefault", 0, 0, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueryTest, SwitchingTheIgnoreRuleActsOnBodiesAlreadyTouching) {
    GameObject& floor = Object("Floor", {0, 0, 0}, 2);
    AddBox(floor, {10, 1, 10});
    GameObject& ball = Object("Ball", {0, 1, 0}, 2);
    AddBody(ball);
    AddSphere(ball, 0.5f);
    Frames(50);
    EXPECT_NEAR(ball.GetTransform().Position().y, 1.0f, 0.05f);  // resting on the floor

    // The ball already rests on the floor, so the rule has to reach an existing contact and not
    // only pairs that meet later.
    GetPhysics().IgnoreLayerCollision(2, 2);
    EXPECT_TRUE(GetPhysics().GetIgnoreLayerCollision(2, 2));
    Frames(50);
    EXPECT_LT(ball.GetTransform().Position().y, 0.0f);

    GetPhysics().IgnoreLayerCollision(2, 2, false);
    ball.GetTransform().SetPosition({0, 1.2f, 0});
    // Clears the speed gained during the fall, so that the ball drops the last 0.2 from rest and
    // has time to settle within the 50 frames.
    ball.GetComponent<Rigidbody>()->SetVelocity({});
    Frames(50);
    EXPECT_NEAR(ball.GetTransform().Position().y, 1.0f, 0.05f);
}

TEST_F(QueryTest, ABodyMovedOntoAnIgnoredLayerFallsThrough) {
    GetPhysics().IgnoreLayerCollision(2, 2);
    GameObject& floor = Object("Floor", {0, 0, 0}, 2);
    AddBox(floor, {10, 1, 10});
    GameObject& ball = Object("Ball", {0, 1, 0}, 0);
    AddBody(ball);
    AddSphere(ball, 0.5f);
    Frames(50);
    EXPECT_NEAR(ball.GetTransform().Position().y, 1.0f, 0.05f);
    // Here the rule stays fixed and the ball changes layer while in contact, so the pair has to be
    // judged again by its new layers.
    ball.SetLayer(2);
    Frames(50);
    EXPECT_LT(ball.GetTransform().Position().y, 0.0f);
}

TEST_F(QueryTest, IgnoreMatrixIsSymmetricAndBoundsChecked) {
    GetPhysics().IgnoreLayerCollision(3, 9);
    EXPECT_TRUE(GetPhysics().GetIgnoreLayerCollision(9, 3));
    EXPECT_FALSE(GetPhysics().GetIgnoreLayerCollision(3, 3));
    // Indices outside the layer range are dropped on writing and read back as not ignored.
    GetPhysics().IgnoreLayerCollision(-1, 40);
    EXPECT_FALSE(GetPhysics().GetIgnoreLayerCollision(-1, 40));
}

// A world that goes lets its colliders go with it, and a behaviour still being told so meets
// only those still there: one that left is no longer hit, one that goes later is.
struct Probe : Behaviour {
    // Not owned. It must be set before the probe is destroyed, because OnDestroy writes through
    // it, and the vector must outlive the world.
    std::vector<std::string>* seen = nullptr;
    void OnDestroy() override {
        // x = 0 is where "Gone first" stood and x = 4 is where "Gone last" stands, so the two
        // entries appear in that order.
        for (float x : {0.0f, 4.0f}) {
            RaycastHit hit;
            bool found =
                GetWorld().GetPhysics().Raycast({x, 5, 0}, {0, -1, 0}, 10, ALL_LAYERS, hit);
            seen->push_back(found ? hit.gameObject->Name() : "nothing");
        }
    }
};

TEST(WorldTeardownTest, BehavioursToldOfTheEndSeeOnlyWhatIsStillThere) {
    // Declared outside the block because the probe fills it while the scene is being destroyed at
    // the closing brace.
    std::vector<std::string> seen;
    {
        // Roots go last made first: the props and the first box before the probe, then the last.
        PhysicsScene scene;
        scene.AddBox(scene.Object("Gone last", {4, 0, 0}), {1, 1, 1});
        scene.Object("Probe", {20, 0, 0}).AddComponent<Probe>().seen = &seen;
        scene.AddBox(scene.Object("Gone first", {0, 0, 0}), {1, 1, 1});
        // The props stand from x = 100 to x = 1298, clear of both rays. Made after the probe, all
        // 600 go before it, so its casts run after a large number of removals.
        for (int i = 0; i < 600; ++i) {
            scene.AddBox(scene.Object("Prop", {100.0f + static_cast<float>(i) * 2, 0, 0}),
                         {1, 1, 1});
        }
        scene.Frames(1);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"nothing", "Gone last"}));
}

}  // namespace
}  // namespace tether
