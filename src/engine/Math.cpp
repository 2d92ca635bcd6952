/*
 * Supplies the vector, quaternion and 4x4 matrix arithmetic behind moving, turning and placing
 * things in space. Rotations are treated as unit quaternions, and several functions normalize
 * their result so that rounding does not build up. Matrices act on column vectors and keep the
 * translation in the fourth column. Euler and EulerAngles share one axis order, and TRS,
 * MultiplyPoint and InverseAffine share one matrix layout, so each group has to change together.
 */
#include "platform/Math.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tether {

Vector3 Vector3::Lerp(Vector3 a, Vector3 b, float t) {
    t = mathf::Clamp01(t);
    return a + (b - a) * t;
}

// Compares squares, so the root is taken only when a partial step is needed. Squaring loses the
// sign, hence the separate test for a negative delta: at distance 1, a delta of -2 would otherwise
// pass as 1 <= 4 and snap to the target instead of moving away from it.
Vector3 Vector3::MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta) {
    Vector3 toTarget = target - current;
    float sqrDistance = toTarget.SqrMagnitude();
    if (sqrDistance == 0.0f ||
        (maxDistanceDelta >= 0.0f && sqrDistance <= maxDistanceDelta * maxDistanceDelta)) {
        return target;
    }
    float distance = std::sqrt(sqrDistance);
    return current + toTarget / distance * maxDistanceDelta;
}

namespace {
float ClampedMagnitudeStep(float from, float to, float maxDelta) {
    // From 5 to 2 with a delta of 1 gives 4; with a delta of 3 or more it lands exactly on 2.
    if (std::fabs(to - from) <= maxDelta) return to;
    return from + (to > from ? maxDelta : -maxDelta);
}
}  // namespace

// Direction and length are stepped separately, each with its own limit. A vector of almost no
// length has no direction to turn, so that case becomes a straight MoveTowards.
Vector3 Vector3::RotateTowards(Vector3 current, Vector3 target, float maxRadiansDelta,
                               float maxMagnitudeDelta) {
    float currentLength = current.Magnitude();
    float targetLength = target.Magnitude();
    if (currentLength > 1e-5f && targetLength > 1e-5f) {
        Vector3 from = current / currentLength;
        Vector3 to = target / targetLength;
        // Rounding can push the dot product of two unit vectors just past 1, where acos returns
        // NaN.
        float cosAngle = mathf::Clamp(Dot(from, to), -1.0f, 1.0f);
        float angle = std::acos(cosAngle);
        float newLength = ClampedMagnitudeStep(currentLength, targetLength, maxMagnitudeDelta);
        Vector3 direction;
        if (angle <= maxRadiansDelta || angle < 1e-6f) {
            direction = to;
        } else {
            // Turn in the plane of the two directions; pick any perpendicular when opposite.
            Vector3 axis = Cross(from, to);
            // Opposite directions have no cross product to give an axis. Right serves unless from
            // lies nearly along it, where that product would shrink towards zero too.
            if (axis.SqrMagnitude() < 1e-12f) {
                axis = Cross(from, std::fabs(from.x) < 0.9f ? Right() : Up());
            }
            axis = axis.Normalized();
            // ortho is perpendicular to from, on the side of to, so the cosine and sine mix below
            // is from turned by exactly the allowed angle.
            Vector3 ortho = Cross(axis, from);
            direction = from * std::cos(maxRadiansDelta) + ortho * std::sin(maxRadiansDelta);
        }
        return direction * newLength;
    }
    return MoveTowards(current, target, maxMagnitudeDelta);
}

float Vector3::Angle(Vector3 from, Vector3 to) {
    float denominator = std::sqrt(from.SqrMagnitude() * to.SqrMagnitude());
    // A vector without length makes no angle; this also keeps the division below away from zero.
    if (denominator < 1e-15f) return 0.0f;
    float cosAngle = mathf::Clamp(Dot(from, to) / denominator, -1.0f, 1.0f);
    return std::acos(cosAngle) * RAD_TO_DEG;
}

Quaternion Quaternion::AngleAxis(float degrees, Vector3 axis) {
    Vector3 unit = axis.Normalized();
    if (unit.SqrMagnitude() == 0.0f) return Identity();
    // The quaternion product applies its angle twice, so half goes in: 90 degrees about z gives
    // (0, 0, 0.707, 0.707).
    float half = degrees * DEG_TO_RAD * 0.5f;
    float s = std::sin(half);
    return {unit.x * s, unit.y * s, unit.z * s, std::cos(half)};
}

Quaternion Quaternion::Euler(float xDegrees, float yDegrees, float zDegrees) {
    // Applied z first, then x, then y.
    Quaternion qx = AngleAxis(xDegrees, Vector3::Right());
    Quaternion qy = AngleAxis(yDegrees, Vector3::Up());
    Quaternion qz = AngleAxis(zDegrees, Vector3::Forward());
    // The rightmost factor acts on a vector first. Reordering these would change what given angles
    // mean and break EulerAngles, which is solved for this product.
    return qy * qx * qz;
}

Quaternion Quaternion::Normalized() const {
    float length = std::sqrt(x * x + y * y + z * z + w * w);
    if (length < 1e-12f) return Identity();
    return {x / length, y / length, z / length, w / length};
}

// Expanded form of q * v * inverse(q), valid only for a unit quaternion. A quarter turn about z on
// (1, 0, 0) has t = (0, 1.414, 0), and the sum comes to (0, 1, 0).
Vector3 Quaternion::operator*(Vector3 v) const {
    Vector3 u{x, y, z};
    Vector3 t = Vector3::Cross(u, v) * 2.0f;
    return v + t * w + Vector3::Cross(u, t);
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 upwards) {
    Vector3 f = forward.Normalized();
    if (f.SqrMagnitude() == 0.0f) return Identity();
    Vector3 r = Vector3::Cross(upwards, f);
    if (r.SqrMagnitude() < 1e-12f) {
        // Forward parallel to up: any right axis will do.
        r = Vector3::Cross(std::fabs(f.y) < 0.9f ? Vector3::Up() : Vector3::Right(), f);
    }
    r = r.Normalized();
    // The given up is only a hint: this recomputed one is perpendicular to f, and already of unit
    // length because f and r are.
    Vector3 u = Vector3::Cross(f, r);
    // Rotation matrix with columns r, u, f.
    float m00 = r.x, m01 = u.x, m02 = f.x;
    float m10 = r.y, m11 = u.y, m12 = f.y;
    float m20 = r.z, m21 = u.z, m22 = f.z;
    float trace = m00 + m11 + m22;
    Quaternion q;
    // Each branch first finds a component that is not near zero, and s is four times it, so the
    // divisions stay well conditioned. Using the first branch for a half turn would divide by
    // zero, since trace + 1 is then 0.
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.Normalized();
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
    t = mathf::Clamp01(t);
    float cosTheta = Dot(a, b);
    // q and -q are the same rotation; flipping b makes the blend take the shorter way round.
    if (cosTheta < 0.0f) {
        b = {-b.x, -b.y, -b.z, -b.w};
        cosTheta = -cosTheta;
    }
    float wa, wb;
    // Close together, sinTheta nears zero and the division loses precision. Linear weights are
    // near enough there, and the final Normalized restores unit length.
    if (cosTheta > 0.9995f) {
        wa = 1.0f - t;
        wb = t;
    } else {
        float theta = std::acos(cosTheta);
        float sinTheta = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / sinTheta;
        wb = std::sin(t * theta) / sinTheta;
    }
    Quaternion q{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb,
                 a.w * wa + b.w * wb};
    return q.Normalized();
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
    // The dot product is the cosine of half the angle between the rotations. Its sign is dropped
    // because q and -q are equal turns, so the result lies in 0 to 180.
    float d = std::fabs(Dot(a.Normalized(), b.Normalized()));
    d = std::min(d, 1.0f);
    return 2.0f * std::acos(d) * RAD_TO_DEG;
}

namespace {
float WrapDegrees(float degrees) {
    float wrapped = std::fmod(degrees, 360.0f);
    if (wrapped < 0.0f) wrapped += 360.0f;
    // Adding 360 to a tiny negative such as -0.000001 rounds to exactly 360 in a float, which this
    // turns into 0.
    if (wrapped >= 360.0f) wrapped -= 360.0f;
    return wrapped;
}
}  // namespace

Vector3 Quaternion::EulerAngles() const {
    // Inverse of q = qy * qx * qz.
    Quaternion q = Normalized();
    float sinX = 2.0f * (q.w * q.x - q.y * q.z);
    float xAngle, yAngle, zAngle;
    if (std::fabs(sinX) >= 0.99999f) {
        // Gimbal lock: put the whole turn about the vertical into y.
        xAngle = std::copysign(PI / 2.0f, sinX);
        // With z fixed at 0, y / w is the tangent of half the y angle.
        yAngle = 2.0f * std::atan2(q.y, q.w);
        zAngle = 0.0f;
    } else {
        xAngle = std::asin(sinX);
        yAngle = std::atan2(2.0f * (q.w * q.y + q.x * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
        zAngle = std::atan2(2.0f * (q.w * q.z + q.x * q.y), 1.0f - 2.0f * (q.x * q.x + q.z * q.z));
    }
    return {WrapDegrees(xAngle * RAD_TO_DEG), WrapDegrees(yAngle * RAD_TO_DEG),
            WrapDegrees(zAngle * RAD_TO_DEG)};
}

Matrix4x4 Matrix4x4::TRS(Vector3 t, Quaternion r, Vector3 s) {
    Matrix4x4 result;
    // Scale acts first, then rotation, then translation.
    Vector3 xAxis = r * Vector3::Right() * s.x;
    Vector3 yAxis = r * Vector3::Up() * s.y;
    Vector3 zAxis = r * Vector3::Forward() * s.z;
    float values[16] = {xAxis.x, xAxis.y, xAxis.z, 0, yAxis.x, yAxis.y, yAxis.z, 0,
                        zAxis.x, zAxis.y, zAxis.z, 0, t.x,     t.y,     t.z,     1};
    std::copy(std::begin(values), std::end(values), result.m);
    return result;
}

// The product applies o first and this matrix second.
Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
    Matrix4x4 result;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += At(row, k) * o.At(k, column);
            result.At(row, column) = sum;
        }
    }
    return result;
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
    return {At(0, 0) * p.x + At(0, 1) * p.y + At(0, 2) * p.z + At(0, 3),
            At(1, 0) * p.x + At(1, 1) * p.y + At(1, 2) * p.z + At(1, 3),
            At(2, 0) * p.x + At(2, 1) * p.y + At(2, 2) * p.z + At(2, 3)};
}

// Leaves out the translation, as a direction has no place; scale still changes its length.
Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
    return {At(0, 0) * v.x + At(0, 1) * v.y + At(0, 2) * v.z,
            At(1, 0) * v.x + At(1, 1) * v.y + At(1, 2) * v.z,
            At(2, 0) * v.x + At(2, 1) * v.y + At(2, 2) * v.z};
}

Matrix4x4 Matrix4x4::InverseAffine() const {
    // Invert the 3x3 part by cofactors, then the translation.
    float a = At(0, 0), b = At(0, 1), c = At(0, 2);
    float d = At(1, 0), e = At(1, 1), f = At(1, 2);
    float g = At(2, 0), h = At(2, 1), i = At(2, 2);
    float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    Matrix4x4 result;
    // A flattened matrix, such as one with a zero scale, has no inverse and yields a
    // default-constructed one. The determinant is cubic in scale, so a uniform scale of 1e-7
    // (determinant 1e-21) counts as flat too.
    if (std::fabs(det) < 1e-20f) return result;
    float inv = 1.0f / det;
    result.At(0, 0) = (e * i - f * h) * inv;
    result.At(0, 1) = (c * h - b * i) * inv;
    result.At(0, 2) = (b * f - c * e) * inv;
    result.At(1, 0) = (f * g - d * i) * inv;
    result.At(1, 1) = (a * i - c * g) * inv;
    result.At(1, 2) = (c * d - a * f) * inv;
    result.At(2, 0) = (d * h - e * g) * inv;
    result.At(2, 1) = (b * g - a * h) * inv;
    result.At(2, 2) = (a * e - b * d) * inv;
    Vector3 t{At(0, 3), At(1, 3), At(2, 3)};
    // Needs the inverted 3x3 part to be complete. For scale 2 and translation 6 it gives 0.5 * 6 =
    // 3, stored as -3.
    Vector3 it = result.MultiplyVector(t);
    result.At(0, 3) = -it.x;
    result.At(1, 3) = -it.y;
    result.At(2, 3) = -it.z;
    return result;
}

}  // namespace tether
