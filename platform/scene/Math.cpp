/*
 * Turns directions into rotations and rotations back into Euler angles. The general formulas break
 * down for zero-length, parallel or opposite directions and near the poles, so those cases are
 * tested first and get a fixed answer. The tests rely on Vec3::normalized() returning zero for a
 * vector too short to have a direction.
 */
#include "platform/scene/Math.h"

#include <algorithm>

namespace tarn {

Quat Quat::lookRotation(Vec3 forward, Vec3 up) {
    const Vec3 f = forward.normalized();
    if (f.lengthSquared() < 1e-10f) {
        return identity();
    }
    Vec3 r = Vec3::cross(up, f).normalized();
    if (r.lengthSquared() < 1e-10f) {
        // Looking straight up or down: any right-hand axis will do.
        r = Vec3::cross(Vec3::forward(), f).normalized();
        // Still zero when both `up` and f lie along z.
        if (r.lengthSquared() < 1e-10f) {
            r = Vec3::right();
        }
    }
    const Vec3 u = Vec3::cross(f, r);
    // Columns r, u, f form the rotation matrix.
    const float m00 = r.x, m01 = u.x, m02 = f.x;
    const float m10 = r.y, m11 = u.y, m12 = f.y;
    const float m20 = r.z, m21 = u.z, m22 = f.z;
    // Each branch makes s four times one quaternion component, chosen so that the divisor stays
    // well away from zero. For the identity the trace is 3, s is 4 and w is 1.
    const float trace = m00 + m11 + m22;
    Quat q;
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.normalized();
}

Quat Quat::fromTo(Vec3 from, Vec3 to) {
    const Vec3 a = from.normalized();
    const Vec3 b = to.normalized();
    const float d = Vec3::dot(a, b);
    if (d > 0.999999f) {
        return identity();
    }
    if (d < -0.999999f) {
        // Opposite directions have no cross product, so turn half way round about a perpendicular
        // axis; when a itself lies along x, up() supplies it.
        Vec3 axis = Vec3::cross(Vec3::right(), a);
        if (axis.lengthSquared() < 1e-6f) {
            axis = Vec3::cross(Vec3::up(), a);
        }
        return angleAxis(180.0f, axis);
    }
    const Vec3 c = Vec3::cross(a, b);
    // Normalizing (cross, 1 + dot) halves the angle without trigonometry: at 90 degrees both parts
    // have length 1 and become 0.707, the sine and cosine of 45. A zero input vector ends here as
    // the identity.
    return Quat{c.x, c.y, c.z, 1.0f + d}.normalized();
}

Vec3 Quat::eulerAngles() const {
    // Inverse of euler(): rotation = Y * X * Z.
    const float sinX = std::clamp(2.0f * (w * x - y * z), -1.0f, 1.0f);
    float ex = std::asin(sinX);
    float ey, ez;
    // Within about 0.8 degrees of straight up or down, y and z turn about the same axis, so the
    // whole turn is given to y.
    if (std::abs(sinX) > 0.9999f) {
        ey = std::atan2(-2.0f * (x * z - w * y), 1.0f - 2.0f * (y * y + z * z));
        ez = 0;
    } else {
        ey = std::atan2(2.0f * (x * z + w * y), 1.0f - 2.0f * (x * x + y * y));
        ez = std::atan2(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z));
    }
    auto wrap = [](float degrees) { return degrees < 0 ? degrees + 360.0f : degrees; };
    return {wrap(ex * kRadToDeg), wrap(ey * kRadToDeg), wrap(ez * kRadToDeg)};
}

}  // namespace tarn
