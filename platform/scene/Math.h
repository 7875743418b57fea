/*
 * Value types for 2D and 3D vectors and for rotations held as quaternions, with arithmetic that
 * returns new values except for the compound assignments. Rotations are built from angles or
 * directions, combined with the quaternion product and applied to vectors with the second
 * operator*. Applying and inverting assume unit length, which the product does not restore, so
 * code that accumulates rotations has to call normalized().
 */
#pragma once

// Small vector and rotation types of the engine. Left-handed, y up, z forward; angles in degrees
// at the API, as scene data and scripts write them.

#include <cmath>

namespace tarn {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDegToRad = kPi / 180.0f;
inline constexpr float kRadToDeg = 180.0f / kPi;

struct Vec2 {
    float x = 0, y = 0;

    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
    constexpr bool operator==(const Vec2&) const = default;
    float length() const { return std::sqrt(x * x + y * y); }
    Vec2 normalized() const {
        const float len = length();
        // A vector no longer than 1e-5 becomes zero instead of being divided by a tiny length.
        return len > 1e-5f ? *this / len : Vec2{};
    }
};

struct Vec3 {
    float x = 0, y = 0, z = 0;

    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vec3& operator+=(Vec3 o) { return *this = *this + o; }
    constexpr Vec3& operator-=(Vec3 o) { return *this = *this - o; }
    // Exact comparison without tolerance, so two positions reached by different arithmetic may
    // differ.
    constexpr bool operator==(const Vec3&) const = default;

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float lengthSquared() const { return x * x + y * y + z * z; }
    Vec3 normalized() const {
        const float len = length();
        // Callers can detect a missing direction by testing the result for zero, as
        // Quat::lookRotation does.
        return len > 1e-5f ? *this / len : Vec3{};
    }
    static constexpr float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // The order of arguments sets the sign: cross(up(), forward()) is right(), and swapping them
    // gives its negative.
    static constexpr Vec3 cross(Vec3 a, Vec3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static float distance(Vec3 a, Vec3 b) { return (a - b).length(); }
    static constexpr Vec3 scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static constexpr Vec3 up() { return {0, 1, 0}; }
    static constexpr Vec3 forward() { return {0, 0, 1}; }
    static constexpr Vec3 right() { return {1, 0, 0}; }
    static constexpr Vec3 one() { return {1, 1, 1}; }
};

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;

    static constexpr Quat identity() { return {}; }

    // The axis need not be unit length. 90 degrees about up() gives (0, 0.707, 0, 0.707), which
    // carries forward() to right().
    static Quat angleAxis(float degrees, Vec3 axis) {
        const Vec3 a = axis.normalized();
        const float half = degrees * kDegToRad * 0.5f;
        const float s = std::sin(half);
        return {a.x * s, a.y * s, a.z * s, std::cos(half)};
    }

    // Rotation about z, then x, then y (the order scene data and scripts use for Euler angles).
    static Quat euler(float xDeg, float yDeg, float zDeg) {
        // The right-hand factor acts first, so z is written last. eulerAngles() inverts exactly
        // this order, and the two must change together.
        return angleAxis(yDeg, Vec3::up()) * angleAxis(xDeg, Vec3::right()) *
               angleAxis(zDeg, Vec3::forward());
    }
    static Quat euler(Vec3 degrees) { return euler(degrees.x, degrees.y, degrees.z); }

    // The rotation whose forward is `forward` and whose up is as close to `up` as it can be.
    static Quat lookRotation(Vec3 forward, Vec3 up = Vec3::up());

    // From one direction to another, the shortest way.
    static Quat fromTo(Vec3 from, Vec3 to);

    // Degrees from 0 to 360, with x within 90 of zero either way: -30 reads back as 330. The
    // triple may differ from the one given to euler(): (100, 0, 0) comes back as (80, 180, 180),
    // the same rotation.
    Vec3 eulerAngles() const;

    // (a * b) * v equals a * (b * v), so a parent's rotation goes on the left of its child's.
    constexpr Quat operator*(Quat q) const {
        return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
                w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z};
    }

    // Equals q * v * inverse(q) with fewer multiplications, for a unit quaternion.
    constexpr Vec3 operator*(Vec3 v) const {
        const Vec3 u{x, y, z};
        const Vec3 t = Vec3::cross(u, v) * 2.0f;
        return v + t * w + Vec3::cross(u, t);
    }

    // The conjugate, which is the inverse at unit length alone.
    constexpr Quat inverse() const { return {-x, -y, -z, w}; }
    Quat normalized() const {
        const float len = std::sqrt(x * x + y * y + z * z + w * w);
        return len > 0 ? Quat{x / len, y / len, z / len, w / len} : identity();
    }
    // Compares components, so q and -q count as different although they rotate alike.
    constexpr bool operator==(const Quat&) const = default;
};

}  // namespace tarn
