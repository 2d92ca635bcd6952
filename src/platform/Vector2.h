#pragma once
// A 2-vector of 32-bit floats, for user-interface rectangles and 2D colliders.

namespace tether {

struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float xValue, float yValue) : x(xValue), y(yValue) {}

    static constexpr Vector2 Zero() { return {0, 0}; }
    static constexpr Vector2 One() { return {1, 1}; }

    constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    // Exact comparison; use Approximately where the engine's tolerant comparison is wanted.
    constexpr bool operator==(const Vector2&) const = default;

    static constexpr Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
    static constexpr Vector2 Lerp(Vector2 a, Vector2 b, Vector2 t) {
        return {a.x + (b.x - a.x) * t.x, a.y + (b.y - a.y) * t.y};
    }
    // True when the two differ by less than 1e-5 in length.
    static constexpr bool Approximately(Vector2 a, Vector2 b) {
        Vector2 d = a - b;
        return d.x * d.x + d.y * d.y < 1e-10f;
    }
};

}  // namespace tether
