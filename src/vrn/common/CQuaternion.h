#pragma once

namespace vrn {

// A quaternion record: scalar part w, vector part x, y, z (stored in that order).
// Read by the matrix constructor for unit quaternions and by CVector3's constructor.
class CQuaternion {
public:
    CQuaternion() = default;  // components unset
    constexpr CQuaternion(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}

    float w;
    float x;
    float y;
    float z;
};

static_assert(sizeof(CQuaternion) == 16);

}  // namespace vrn
