/*
 * Drives hinge joints through a stepped physics world and checks both their motion and their
 * lifetime. SwingPendulum builds a fresh scene, hangs a body from the pivot in one of two
 * arrangements and returns its path, which the parameterised tests compare with the rod length,
 * the small-angle period and a second run. The later tests use the fixture's own world and count
 * constraints around steps, destruction and deactivation. A new joint has no constraint until a
 * frame runs, so they advance a frame before expecting one.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "PhysicsFixture.h"

namespace tether {
namespace {

constexpr float GRAVITY = 9.81f;
constexpr float ROD_LENGTH = 2.0f;
const Vector3 PIVOT{0.0f, 5.0f, 0.0f};

enum class Arrangement {
    BodyToPinnedAnchor,  // body hinged at its centre to an anchor body pinned to the world
    BodyToWorld,         // one hinge whose anchor point sits on the pivot
};

// A pendulum released at rest from angleDegrees off the vertical; records the body's position
// after every physics step.
std::vector<Vector3> SwingPendulum(Arrangement arrangement, float angleDegrees, float seconds) {
    PhysicsScene scene;
    float angle = angleDegrees * DEG_TO_RAD;
    Vector3 start = PIVOT + Vector3{std::sin(angle), -std::cos(angle), 0.0f} * ROD_LENGTH;
    GameObject& bob = scene.Object("Bob", start);
    Rigidbody& bobBody = scene.AddBody(bob);
    // Leaves only motion in the XY plane and rotation about z, the same freedom the hinge axis
    // allows.
    bobBody.SetConstraints(FREEZE_POSITION_Z | FREEZE_ROTATION_X | FREEZE_ROTATION_Y);
    scene.AddSphere(bob, 0.25f);

    auto& joint = bob.AddComponent<HingeJoint>();
    joint.axis = Vector3::Forward();
    if (arrangement == Arrangement::BodyToPinnedAnchor) {
        GameObject& anchor = scene.Object("Anchor", PIVOT);
        Rigidbody& anchorBody = scene.AddBody(anchor, 0.2f);
        joint.connectedBody = &anchorBody;
        // With no connectedBody this second hinge ties the anchor to the world. Without it the
        // anchor, which has gravity on, would fall along with the bob.
        auto& pin = anchor.AddComponent<HingeJoint>();
        pin.axis = Vector3::Forward();
    } else {
        // The anchor point is given in the bob's own space: at 60 degrees the bob starts at (1.73,
        // 4, 0), so the pivot lies at about (-1.73, 1, 0) from it.
        joint.anchor = bob.GetTransform().InverseTransformPoint(PIVOT);
    }

    std::vector<Vector3> path;
    // Rounding keeps a quotient that lands just under a whole number from losing a step; 10 s
    // gives 500 steps.
    int steps = static_cast<int>(std::lround(seconds / PhysicsScene::STEP));
    for (int i = 0; i < steps; ++i) {
        scene.Frames(1);
        path.push_back(bob.GetTransform().Position());
    }
    return path;
}

struct ArrangementCase {
    const char* name;
    Arrangement arrangement;
};

class PendulumTest : public ::testing::TestWithParam<ArrangementCase> {};

TEST_P(PendulumTest, KeepsItsLengthOverTenSecondsOfWideSwings) {
    std::vector<Vector3> path = SwingPendulum(GetParam().arrangement, 60.0f, 10.0f);
    float worst = 0.0f;
    float lowest = PIVOT.y;
    for (Vector3 p : path) {
        worst = std::max(worst, std::fabs(Vector3::Distance(p, PIVOT) - ROD_LENGTH) / ROD_LENGTH);
        // A body stuck at its start would pass the length check, so the lowest point is tracked
        // too: it starts at y = 4 and must come within 0.04 of y = 3.
        lowest = std::min(lowest, p.y);
        ASSERT_FLOAT_EQ(p.z, 0.0f);
    }
    EXPECT_LT(worst, 0.01f);
    EXPECT_NEAR(lowest, PIVOT.y - ROD_LENGTH, 0.02f * ROD_LENGTH);  // it really swung through
}

TEST_P(PendulumTest, SmallSwingsKeepTheTextbookPeriod) {
    std::vector<Vector3> path = SwingPendulum(GetParam().arrangement, 3.0f, 10.0f);
    // Times at which the body crosses below the pivot moving the way it first moved.
    std::vector<double> crossings;
    for (std::size_t i = 1; i < path.size(); ++i) {
        float before = path[i - 1].x - PIVOT.x;
        float after = path[i].x - PIVOT.x;
        if (before > 0.0f && after <= 0.0f) {
            // path[i - 1] was recorded at time i * STEP, so the crossing lies a fraction of a step
            // after that. Going from 0.03 to -0.01 gives 0.03 / 0.04 = 0.75 of a step. The divisor
            // is positive because before > 0 and after <= 0.
            double fraction = before / (before - after);
            crossings.push_back((static_cast<double>(i) + fraction) * PhysicsScene::STEP);
        }
    }
    ASSERT_GE(crossings.size(), 3u);
    double measured =
        (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    // About 2.84 s for this rod, so ten seconds hold four crossings, the first after a quarter
    // period. The formula holds for small angles only, hence the 3 degree release.
    double expected = 2.0 * PI * std::sqrt(ROD_LENGTH / GRAVITY);
    EXPECT_NEAR(measured, expected, 0.02 * expected);
}

TEST_P(PendulumTest, RunsBitForBitTheSameTwice) {
    std::vector<Vector3> first = SwingPendulum(GetParam().arrangement, 45.0f, 3.0f);
    std::vector<Vector3> second = SwingPendulum(GetParam().arrangement, 45.0f, 3.0f);
    // Equal sizes must be certain first, since memcmp reads the first path's byte count from both.
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(Vector3)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Arrangements, PendulumTest,
    ::testing::Values(ArrangementCase{"BodyToPinnedAnchor", Arrangement::BodyToPinnedAnchor},
                      ArrangementCase{"BodyToWorld", Arrangement::BodyToWorld}),
    [](const auto& info) { return std::string(info.param.name); });

using HingeJointTest = PhysicsFixture;

TEST_F(HingeJointTest, ConnectedAnchorIsTakenFromThePosesAtTheNextStep) {
    GameObject& anchor = Object("Anchor", {1, 4, 0});
    Rigidbody& anchorBody = AddBody(anchor, 0.1f, false);
    GameObject& bob = Object("Bob", {4, 0, 0});
    AddBody(bob);
    AddSphere(bob, 0.5f);
    auto& joint = bob.AddComponent<HingeJoint>();
    joint.axis = Vector3::Forward();
    joint.connectedBody = &anchorBody;
    EXPECT_EQ(Impl().ConstraintCount(), 0);

    // The expected offset is (4, 0, 0) - (1, 4, 0) = (3, -4, 0). One step of free fall is about
    // 0.004, far above the tolerance, so poses read after such a fall would not match.
    Frames(1);
    EXPECT_EQ(Impl().ConstraintCount(), 1);
    // The bob's centre, in the anchor's frame, at the moment the joint was made.
    EXPECT_NEAR(joint.connectedAnchor.x, 3.0f, 1e-5f);
    EXPECT_NEAR(joint.connectedAnchor.y, -4.0f, 1e-5f);
    EXPECT_NEAR(joint.connectedAnchor.z, 0.0f, 1e-5f);
}

TEST_F(HingeJointTest, DestroyingTheJointLetsTheBodyFallAtTheEndOfTheFrame) {
    GameObject& bob = Object("Bob", {0, 3, 0});
    AddBody(bob);
    AddSphere(bob, 0.5f);
    auto& joint = bob.AddComponent<HingeJoint>();
    joint.axis = Vector3::Forward();
    Frames(10);
    EXPECT_NEAR(bob.GetTransform().Position().y, 3.0f, 1e-3f);  // pinned at its own centre

    world.Destroy(joint);
    EXPECT_EQ(Impl().ConstraintCount(), 1);  // still there until the frame ends
    Frames(1);
    EXPECT_EQ(Impl().ConstraintCount(), 0);
    Frames(10);
    // Ten steps are 0.2 s. With velocity advanced before position, free fall covers 9.81 * 0.02² *
    // 55, about 0.216, which ends near 2.78; fewer frames would not reach the limit.
    EXPECT_LT(bob.GetTransform().Position().y, 2.8f);
}

TEST_F(HingeJointTest, DestroyedConnectedBodyTakesTheJointDownWithoutPinningToTheWorld) {
    GameObject& anchor = Object("Anchor", {0, 5, 0});
    Rigidbody& anchorBody = AddBody(anchor, 0.1f, false);
    GameObject& bob = Object("Bob", {0, 3, 0});
    AddBody(bob);
    AddSphere(bob, 0.5f);
    auto& joint = bob.AddComponent<HingeJoint>();
    joint.axis = Vector3::Forward();
    joint.connectedBody = &anchorBody;
    Frames(2);
    ASSERT_EQ(Impl().ConstraintCount(), 1);

    world.Destroy(anchor);
    Frames(1);
    EXPECT_EQ(joint.connectedBody, nullptr);
    // A null connectedBody normally means a hinge to the world. These extra steps would give the
    // joint its chance to be rebuilt that way, which would hold the bob near y = 3.
    Frames(10);
    EXPECT_EQ(Impl().ConstraintCount(), 0);
    EXPECT_LT(bob.GetTransform().Position().y, 2.8f);
}

TEST_F(HingeJointTest, JointWaitsWhileItsObjectIsInactive) {
    GameObject& bob = Object("Bob", {0, 3, 0});
    AddBody(bob);
    AddSphere(bob, 0.5f);
    auto& joint = bob.AddComponent<HingeJoint>();
    joint.axis = Vector3::Forward();
    Frames(1);
    bob.SetActive(false);
    // Deactivation takes effect at once, with no frame in between, for the constraint and the
    // collision object alike.
    EXPECT_EQ(Impl().ConstraintCount(), 0);
    EXPECT_EQ(Impl().CollisionObjectCount(), 0);
    Frames(5);
    bob.SetActive(true);
    Frames(5);
    EXPECT_EQ(Impl().ConstraintCount(), 1);
    // Five steps of free fall would drop the bob by about 0.06, so this shows that the hinge holds
    // again from the first steps after reactivation.
    EXPECT_NEAR(bob.GetTransform().Position().y, 3.0f, 1e-3f);
}

}  // namespace
}  // namespace tether
