/*
 * A plain record of four floats used for matrix columns, rows and homogeneous points. It offers
 * indexed access, in-place and free scaling and addition, and a conversion to CVector3 that drops
 * w. The index operators count on x, y, z and w lying next to each other, which the 16-byte size
 * assertion backs.
 */
#pragma once
// Four-component float vector: matrix columns and rows, homogeneous points.

#include "vrn/common/CVector3.h"

namespace vrn {

class CVector4 {
public:
    CVector4() = default;  // components unset
    constexpr CVector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    // (x, y, z)
    operator CVector3() const { return CVector3(x, y, z); }

    // Component i, 0 to 3 (not checked).
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    CVector4& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }

    // Every component is divided, w included, so a homogeneous point divided by its own w ends
    // with w equal to 1.
    CVector4& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        w /= s;
        return *this;
    }

    CVector4& operator+=(const CVector4& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        w += v.w;
        return *this;
    }

    float x;
    float y;
    float z;
    float w;
};

static_assert(sizeof(CVector4) == 16);

inline CVector4 operator*(float s, const CVector4& v) {
    return CVector4(s * v.x, s * v.y, s * v.z, s * v.w);
}

inline CVector4 operator+(const CVector4& a, const CVector4& b) {
    return CVector4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}

}  // namespace vrn
