#pragma once
// Three-component float vector and its free operations.

#include "vrn/common/CQuaternion.h"
#include "vrn/common/Maths.h"

namespace vrn {

class CVector3 {
public:
    CVector3() = default;  // components unset
    constexpr CVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    // The vector part of a quaternion.
    explicit constexpr CVector3(const CQuaternion& q) : x(q.x), y(q.y), z(q.z) {}

    void Set(float x_, float y_, float z_) {
        x = x_;
        y = y_;
        z = z_;
    }

    // Component i: 0 x, 1 y, 2 z (not checked).
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    // Scales to unit length; a vector whose squared length is within the
    // tolerance of zero becomes (0, 0, 0).
    void Normalise() {
        const float q = x * x + y * y + z * z;
        if (IsZero(q)) {
            x = y = z = 0.0f;
            return;
        }
        const float f = InvSqrt(q);
        x *= f;
        y *= f;
        z *= f;
    }

    float DistanceTo(const CVector3& b) const {
        const float dx = x - b.x, dy = y - b.y, dz = z - b.z;
        return Sqrt(dx * dx + dy * dy + dz * dz);
    }

    float x;
    float y;
    float z;
};

static_assert(sizeof(CVector3) == 12);

inline CVector3 operator-(const CVector3& a, const CVector3& b) {
    return CVector3(a.x - b.x, a.y - b.y, a.z - b.z);
}

inline CVector3 Cross(const CVector3& a, const CVector3& b) {
    return CVector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

inline CVector3 Normalise(const CVector3& v) {
    CVector3 n(v);
    n.Normalise();
    return n;
}

inline float Length(const CVector3& v) {
    return Sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

inline float Distance(const CVector3& a, const CVector3& b) {
    return a.DistanceTo(b);
}

inline float DistanceSquared(const CVector3& a, const CVector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Constants, initialised at compile time so that no global of another file sees them unset.
inline constexpr CVector3 kZeroVector(0.0f, 0.0f, 0.0f);
inline constexpr CVector3 kXAxis(1.0f, 0.0f, 0.0f);
inline constexpr CVector3 kYAxis(0.0f, 1.0f, 0.0f);
inline constexpr CVector3 kZAxis(0.0f, 0.0f, 1.0f);

}  // namespace vrn
