/*
 * Checks the vector, quaternion and matrix operations against results known by hand or built
 * another way. Rotations are mostly compared by what they do to a vector, since different angles
 * or quaternions can stand for the same turn.
 */
#include <gtest/gtest.h>

#include "platform/Math.h"

namespace tether {
namespace {

void ExpectNear(Vector3 a, Vector3 b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(Math, TurnAboutDepthAxisTakesXTowardsY) {
    ExpectNear(Quaternion::AngleAxis(90, {0, 0, 1}) * Vector3::Right(), Vector3::Up());
    ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3::Right(), Vector3::Up());
    // Euler applies z, then x, then y.
    Quaternion q = Quaternion::Euler(30, 40, 50);
    // The rightmost factor acts on the vector first, so this turns by 50 about z, then 30 about x,
    // then 40 about y.
    Quaternion expected = Quaternion::AngleAxis(40, Vector3::Up()) *
                          Quaternion::AngleAxis(30, Vector3::Right()) *
                          Quaternion::AngleAxis(50, Vector3::Forward());
    ExpectNear(q * Vector3{1, 2, 3}, expected * Vector3{1, 2, 3});
}

TEST(Math, EulerAnglesRoundTripInZeroTo360) {
    for (Vector3 angles :
         {Vector3{10, 20, 30}, Vector3{0, 270, 0}, Vector3{350, 5, 180}, Vector3{0, 0, 300}}) {
        Vector3 back = Quaternion::Euler(angles).EulerAngles();
        // The angles may come back as another triple for the same rotation, so the turned vectors
        // are compared instead of the angles.
        ExpectNear(Quaternion::Euler(back) * Vector3{1, 2, 3},
                   Quaternion::Euler(angles) * Vector3{1, 2, 3});
        EXPECT_GE(back.x, 0.0f);
        EXPECT_LT(back.y, 360.0f);
    }
    ExpectNear(Quaternion::Euler(0, 0, -90).EulerAngles(), {0, 0, 270});
}

TEST(Math, LookRotationPointsForwardWithUpInPlane) {
    Quaternion q = Quaternion::LookRotation({1, 0, 0}, Vector3::Up());
    ExpectNear(q * Vector3::Forward(), {1, 0, 0});
    ExpectNear(q * Vector3::Up(), {0, 1, 0});
    // A zero vector gives no direction to look in, and the result is exactly the identity.
    EXPECT_EQ(Quaternion::LookRotation({0, 0, 0}), Quaternion::Identity());
    // Forward parallel to up still gives a valid rotation.
    ExpectNear(Quaternion::LookRotation({0, 1, 0}) * Vector3::Forward(), {0, 1, 0});
}

TEST(Math, SlerpClampsAndTakesTheShortArc) {
    Quaternion a = Quaternion::Identity();
    Quaternion b = Quaternion::AngleAxis(90, Vector3::Up());
    EXPECT_NEAR(
        Quaternion::Angle(Quaternion::Slerp(a, b, 0.5f), Quaternion::AngleAxis(45, Vector3::Up())),
        0, 0.1);
    // A fraction of 2 is held at 1 and ends on b.
    EXPECT_NEAR(Quaternion::Angle(Quaternion::Slerp(a, b, 2.0f), b), 0, 0.1);
    // Negating all four parts leaves the rotation the same. Without the sign check, halfway would
    // be 135 degrees the other way instead of 45.
    Quaternion negated{-b.x, -b.y, -b.z, -b.w};
    EXPECT_NEAR(Quaternion::Angle(Quaternion::Slerp(a, negated, 0.5f),
                                  Quaternion::AngleAxis(45, Vector3::Up())),
                0, 0.1);
}

TEST(Math, MoveTowardsAndRotateTowards) {
    ExpectNear(Vector3::MoveTowards({0, 0, 0}, {10, 0, 0}, 3), {3, 0, 0});
    ExpectNear(Vector3::MoveTowards({0, 0, 0}, {1, 0, 0}, 3), {1, 0, 0});  // lands on a near target
    // Quarter turn limited to 0.5 rad, length 1 -> 3 limited to +1.
    Vector3 turned = Vector3::RotateTowards({1, 0, 0}, {0, 3, 0}, 0.5f, 1.0f);
    EXPECT_NEAR(turned.Magnitude(), 2.0f, 1e-4f);
    EXPECT_NEAR(std::atan2(turned.y, turned.x), 0.5f, 1e-4f);
    // Both limits exceed what is needed, so the result stops at the target without overshooting.
    ExpectNear(Vector3::RotateTowards({1, 0, 0}, {0, 1, 0}, 10.0f, 1.0f), {0, 1, 0});
    // A zero vector moves in a straight line.
    ExpectNear(Vector3::RotateTowards({0, 0, 0}, {0, 5, 0}, 0.1f, 1.0f), {0, 1, 0});
}

TEST(Math, AffineInverseUndoesTrs) {
    // The scale differs per axis, so the inverse has to undo it as well as the turn and the shift.
    Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), {2, 3, 4});
    ExpectNear(m.InverseAffine().MultiplyPoint(m.MultiplyPoint({5, -6, 7})), {5, -6, 7}, 1e-3f);
}

}  // namespace
}  // namespace tether
