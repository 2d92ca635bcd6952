// The rope the swing controller makes: the body hinged at its centre to the "Anchor" body, and
// the anchor hinged to the world where it stands. It must behave as a rigid massless rod: the
// length holds and the period is the exact pendulum period, whatever the two masses are.

#include <cmath>
#include <vector>

#include "PhysicsFixture.h"

namespace tether {
namespace {

constexpr double GRAVITY = 9.81;
const Vector3 PIVOT{0.0f, 10.0f, 0.0f};

// Complete elliptic integral of the first kind K(k), by the arithmetic-geometric mean.
double EllipticK(double k) {
    double a = 1.0;
    double b = std::sqrt(1.0 - k * k);
    while (std::fabs(a - b) > 1e-15 * a) {
        double mean = 0.5 * (a + b);
        b = std::sqrt(a * b);
        a = mean;
    }
    return PI / (2.0 * a);
}

// Period of a point mass on a massless rigid rod released at rest from amplitudeDegrees.
double ExactPeriod(double length, double amplitudeDegrees) {
    double k = std::sin(amplitudeDegrees * PI / 180.0 / 2.0);
    return 4.0 * std::sqrt(length / GRAVITY) * EllipticK(k);
}

struct Swing {
    double period = 0.0;   // s, mean over the whole swings measured
    double stretch = 0.0;  // worst |length - rod| / rod
    int swings = 0;
};

// The body released at rest amplitudeDegrees off the vertical below the pivot, hooked as the
// swing controller hooks it: the anchor moved to the pivot, both hinges added in one frame.
Swing SwingRope(float length, float amplitudeDegrees, float anchorMass, float bodyMass,
                int wantedSwings) {
    PhysicsScene scene;
    float angle = amplitudeDegrees * DEG_TO_RAD;
    GameObject& anchor = scene.Object("Anchor", PIVOT);
    Rigidbody& anchorBody = scene.AddBody(anchor, anchorMass, false);
    Vector3 start = PIVOT + Vector3{std::sin(angle), -std::cos(angle), 0.0f} * length;
    GameObject& body = scene.Object("Player", start);
    Rigidbody& rb = scene.AddBody(body, bodyMass);
    rb.SetConstraints(FREEZE_POSITION_Z | FREEZE_ROTATION_X | FREEZE_ROTATION_Y);
    scene.AddSphere(body, 0.5f);
    rb.SetCenterOfMass(Vector3::Zero());
    rb.SetInertiaTensorRotation(Quaternion::Identity());
    auto& joint = body.AddComponent<HingeJoint>();
    joint.axis = Vector3::Forward();
    joint.connectedBody = &anchorBody;
    auto& pin = anchor.AddComponent<HingeJoint>();
    pin.axis = Vector3::Forward();

    Swing swing;
    double firstCrossing = -1.0;
    double lastCrossing = -1.0;
    double before = std::sin(angle);
    double limit = 1.5 * wantedSwings * ExactPeriod(length, amplitudeDegrees) + 1.0;
    int steps = static_cast<int>(limit / PhysicsScene::STEP);
    for (int i = 1; i <= steps && swing.swings < wantedSwings; ++i) {
        scene.Frames(1);
        Vector3 p = body.GetTransform().Position();
        double dx = static_cast<double>(p.x) - PIVOT.x;
        double dy = static_cast<double>(p.y) - PIVOT.y;
        double rod = std::sqrt(dx * dx + dy * dy);
        swing.stretch = std::max(swing.stretch, std::fabs(rod - length) / length);
        // Crossings of the vertical on the way back, the way the body first moves.
        double after = dx / rod;
        if (before > 0.0 && after <= 0.0) {
            double t = (i - 1 + before / (before - after)) * PhysicsScene::STEP;
            if (firstCrossing < 0.0) {
                firstCrossing = t;
            } else {
                ++swing.swings;
            }
            lastCrossing = t;
        }
        before = after;
    }
    if (swing.swings > 0) swing.period = (lastCrossing - firstCrossing) / swing.swings;
    return swing;
}

struct RopeCase {
    float length;     // m
    float amplitude;  // degrees
    float anchorMass;
    float bodyMass;
};

TEST(RopeTest, HoldsItsLengthAndTheExactPeriodForAnyMassRatio) {
    const RopeCase cases[] = {
        {1, 10, 0.01f, 1},  {1, 45, 0.01f, 1},  {1, 90, 0.01f, 1}, {1, 90, 0.5f, 1},
        {1, 90, 10, 1},     {1, 10, 10, 1},     {2, 60, 0.01f, 1}, {2, 60, 0.5f, 1},
        {2, 60, 2, 1},      {3, 90, 1, 1},      {5, 30, 0.01f, 1}, {5, 90, 10, 1},
        {10, 10, 0.01f, 1}, {10, 90, 0.01f, 1}, {10, 90, 0.5f, 1}, {10, 90, 10, 1},
        {1, 90, 0.05f, 5},  {10, 45, 1, 0.1f},
    };
    for (const RopeCase& c : cases) {
        Swing swing = SwingRope(c.length, c.amplitude, c.anchorMass, c.bodyMass, 3);
        double exact = ExactPeriod(c.length, c.amplitude);
        SCOPED_TRACE(testing::Message()
                     << "rod " << c.length << " m, " << c.amplitude << " degrees, anchor "
                     << c.anchorMass << " kg, body " << c.bodyMass << " kg");
        ASSERT_EQ(swing.swings, 3);
        EXPECT_NEAR(swing.period, exact, 0.01 * exact);
        EXPECT_LE(swing.stretch, 0.005);
    }
}

// The anchor has no collider; its own turning would add its inertia to the pendulum's. The
// heaviest anchor on the shortest rod swings as a feather-light one does.
TEST(RopeTest, AnAnchorWithoutCollidersAddsNoInertiaToTheSwing) {
    Swing heavy = SwingRope(1.0f, 10.0f, 10.0f, 1.0f, 3);
    Swing light = SwingRope(1.0f, 10.0f, 0.01f, 1.0f, 3);
    ASSERT_EQ(heavy.swings, 3);
    ASSERT_EQ(light.swings, 3);
    EXPECT_NEAR(heavy.period, light.period, 0.001 * light.period);
}

}  // namespace
}  // namespace tether
