/*
 * Tests three behaviours placed in scenes: a camera that closes in on a target, a prop that loops
 * between a start and a target, and a component that switches off collisions within a layer.
 * SwingFixture supplies the world, and Frames advances it by a number of frames of a chosen
 * length. That length matters, since the camera moves per physics step and the prop per frame.
 * Fields are set after the component is added but before the first frame, which is when the
 * behaviours first use them.
 */
#include "SwingFixture.h"
#include "swing/CameraFollow2D.h"
#include "swing/PropMovementScript.h"
#include "swing/SetPhysicsLayersMatrix.h"

namespace tether {
namespace {

using SceneBehavioursTest = SwingFixture;

// One row of the smoothing table. The gap is 8 units: at 0.125 one step covers 1, and a second
// covers an eighth of the remaining 7, ending at 1.875.
struct FollowCase {
    const char* name;
    float smoothSpeed;
    double frameSeconds;  // 0.04 runs two physics steps
    float expectedX;
};

class CameraFollowTest : public SwingFixture, public ::testing::WithParamInterface<FollowCase> {};

// Target at x = 8, offset (0, 0, -10), camera starting at (0, 0, -10).
TEST_P(CameraFollowTest, ClosesItsShareOfTheGapAtEachPhysicsStepAndLooksAtTheTarget) {
    const FollowCase& c = GetParam();
    GameObject& target = Object("Target", {8, 0, 0});
    GameObject& camera = Object("Camera", {0, 0, -10});
    auto& follow = camera.AddComponent<CameraFollow2D>();
    follow.target = &target.GetTransform();
    follow.offset = {0, 0, -10};
    follow.smoothSpeed = c.smoothSpeed;
    // Always a single frame: its length alone decides whether zero, one or two physics steps run.
    Frames(1, c.frameSeconds);
    Vector3 p = camera.GetTransform().Position();
    EXPECT_NEAR(p.x, c.expectedX, 1e-5f);
    EXPECT_NEAR(p.z, -10.0f, 1e-5f);
    // A frame without a physics step leaves the camera as it was, facing +z.
    Vector3 toTarget = (target.GetTransform().Position() - p).Normalized();
    // Turning depends on a step having run, not on movement. NegativeNeverMoves stays at x = 0 yet
    // must still face the target, because its frame holds two steps. The direction is taken from
    // where the camera ends up.
    Vector3 expectedForward = c.frameSeconds < STEP ? Vector3::Forward() : toTarget;
    ExpectNear(camera.GetTransform().Forward(), expectedForward, 1e-4f);
}

// The last two rows fix the limits of smoothSpeed: 3 acts like 1 and lands on the target without
// overshooting, and -0.5 acts like 0 and does not back away.
INSTANTIATE_TEST_SUITE_P(Smoothing, CameraFollowTest,
                         ::testing::Values(FollowCase{"OneStep", 0.125f, 0.02, 1.0f},
                                           FollowCase{"TwoSteps", 0.125f, 0.04,
                                                      1.0f + 7.0f * 0.125f},
                                           FollowCase{"NoStep", 0.125f, 0.01, 0.0f},
                                           FollowCase{"OneJumpsToTarget", 1.0f, 0.02, 8.0f},
                                           FollowCase{"AboveOneIsClamped", 3.0f, 0.04, 8.0f},
                                           FollowCase{"NegativeNeverMoves", -0.5f, 0.04, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SceneBehavioursTest, CameraWithoutTargetStaysPut) {
    GameObject& camera = Object("Camera", {1, 2, 3});
    camera.AddComponent<CameraFollow2D>();
    Frames(3);
    ExpectNear(camera.GetTransform().Position(), {1, 2, 3});
}

// The threshold as a scene sets it, and the one the prop holds after its first frame.
struct ThresholdCase {
    float scene;
    float used;
};

TEST_F(SceneBehavioursTest, PropThresholdIsRaisedToItsFloorOnly) {
    for (ThresholdCase c : {ThresholdCase{0.0f, 0.15f}, ThresholdCase{0.1f, 0.15f},
                            ThresholdCase{0.15f, 0.15f}, ThresholdCase{0.4f, 0.4f}}) {
        auto& prop = Object("Prop", {}).AddComponent<PropMovementScript>();
        // Written after AddComponent, so the raise to 0.15 has to happen during the first frame to
        // be seen below.
        prop.TrahsHold = c.scene;
        Frames(1);
        EXPECT_FLOAT_EQ(prop.TrahsHold, c.used) << c.scene;
    }
}

// Moving at 1 unit/s towards x = 1 (frames of 0.02 s) and turning 0.5 rad/s towards 10 degrees
// about z: each loops back to its own start on arrival, independently.
TEST_F(SceneBehavioursTest, PropLoopsPositionAndAnglesBackToTheirStarts) {
    GameObject& object = Object("Prop", {0, 0, 0});
    auto& prop = object.AddComponent<PropMovementScript>();
    prop.isMoving = true;
    prop.targetPosition = {1, 0, 0};
    prop.speed = 1.0f;
    prop.isRotating = true;
    prop.targetRotation = {0, 0, 10};
    prop.speedRotation = 0.5f;
    // Set before the first frame, so 2 degrees becomes the start angle the prop returns to. The
    // last check of this test reads it back from startRotation.
    object.GetTransform().SetLocalEulerAngles({0, 0, 2});

    std::vector<int> positionResets;
    std::vector<int> angleResets;
    float lastX = 0.0f;
    float lastZ = 2.0f;
    for (int frame = 1; frame <= 200; ++frame) {
        Frames(1);
        float x = object.GetTransform().Position().x;
        float z = object.GetTransform().LocalEulerAngles().z;
        // Both values only grow towards their targets, so a drop from one frame to the next can
        // only be a jump back to the start.
        if (x < lastX) positionResets.push_back(frame);
        if (z < lastZ) angleResets.push_back(frame);
        // Never left resting inside the tolerance of the target.
        EXPECT_GE(1.0f - x, 0.15f - 1e-5f);
        lastX = x;
        lastZ = z;
    }
    // 0.85 units at 0.02 per frame: back to the start in frame 43, then every 43 frames.
    ASSERT_GE(positionResets.size(), 3u);
    EXPECT_EQ(positionResets[0], 43);
    EXPECT_EQ(positionResets[1] - positionResets[0], 43);
    EXPECT_FLOAT_EQ(object.GetTransform().Position().y, 0.0f);
    ASSERT_GE(angleResets.size(), 2u);
    // Different reset frames show that position and angles do not wait for each other.
    EXPECT_NE(angleResets[0], positionResets[0]);
    // The second loop takes as many frames as the first, so a reset restores the full starting
    // angle.
    EXPECT_EQ(angleResets[1] - angleResets[0], angleResets[0]);
    EXPECT_NEAR(prop.startRotation.z, 2.0f, 1e-5f);
}

// Steps of exact binary fractions land the prop exactly TrahsHold short of its targets: that is
// not yet an arrival; the next step is.
TEST_F(SceneBehavioursTest, PropArrivesOnlyStrictlyInsideTheTolerance) {
    GameObject& object = Object("Prop", {0, 0, 0});
    object.GetTransform().SetLocalEulerAngles({0, 0, 1});
    auto& prop = object.AddComponent<PropMovementScript>();
    // Above the floor of 0.15, so the prop keeps this value as it is.
    prop.TrahsHold = 0.25f;
    prop.isMoving = true;
    prop.targetPosition = {1, 0, 0};
    prop.speed = 2.0f;  // 0.25 per frame of 0.125 s
    prop.isRotating = true;
    prop.targetRotation = {0, 0, 3.25f};  // the length moves by at most 1 per frame
    prop.speedRotation = 1.0f;
    // In frame 3 x is 0.75, exactly 0.25 short, and stays there; frame 4 arrives and returns to 0.
    // The angle is exactly 0.25 short one frame earlier, at 3, so it is back at 1 in frame 3 and
    // moving again in frame 4. All these values are exact in binary, which is why they are
    // compared without a tolerance.
    const float expectedX[] = {0.25f, 0.5f, 0.75f, 0.0f};
    const float expectedZ[] = {2.0f, 3.0f, 1.0f, 2.0f};
    for (int frame = 0; frame < 4; ++frame) {
        Frames(1, 0.125);
        EXPECT_EQ(object.GetTransform().Position().x, expectedX[frame]) << "frame " << frame + 1;
        EXPECT_EQ(object.GetTransform().LocalEulerAngles().z, expectedZ[frame])
            << "frame " << frame + 1;
    }
}

TEST_F(SceneBehavioursTest, LayersMatrixStopsCollisionsOnLayerTwoOnly) {
    GameObject& settings = Object("Physics Settings", {});
    settings.AddComponent<SetPhysicsLayersMatrix>();
    // Checked before any frame has run: adding the component is enough to change the matrix.
    EXPECT_TRUE(world.GetPhysics().GetIgnoreLayerCollision(2, 2));
    EXPECT_FALSE(world.GetPhysics().GetIgnoreLayerCollision(2, 0));

    GameObject& floor = Object("Floor", {0, 0, 0});
    floor.SetLayer(2);
    floor.AddComponent<BoxCollider>().SetSize({20, 1, 4});
    GameObject* balls[2];
    // The balls start at x = 0 and x = 6, too far apart to touch and both above the floor, which
    // reaches 10 units to each side. Halving the layer turns 0 and 2 into the indices 0 and 1.
    for (int layer : {0, 2}) {
        GameObject& ball = Object("Ball", {layer * 3.0f, 2, 0});
        ball.SetLayer(layer);
        ball.AddComponent<Rigidbody>();
        ball.AddComponent<SphereCollider>().SetRadius(0.5f);
        balls[layer / 2] = &ball;
    }
    Frames(80);
    // The floor's top is at 0.5 and the radius is 0.5, so a resting ball has its centre near 1;
    // 0.9 leaves some room for contact error.
    EXPECT_GT(balls[0]->GetTransform().Position().y, 0.9f);
    // Below -1 the ball's centre is well under the floor's lower face at -0.5, so it has fallen
    // through and not merely sunk in.
    EXPECT_LT(balls[1]->GetTransform().Position().y, -1.0f);
}

}  // namespace
}  // namespace tether
