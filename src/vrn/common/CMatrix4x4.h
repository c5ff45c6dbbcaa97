#pragma once
// The renderer's 4x4 float matrix.
//
// Storage is column by column: column i is e[4i] to e[4i+3], the element in row r,
// column c is e[4c + r]. Points are column vectors (p' = M p), so A * B applies B
// first. Columns 0 to 2 are the local X, Y and Z axes of the placed frame (their
// lengths are the scales), column 3 is the position; an affine matrix has the bottom
// row 0, 0, 0, 1. The memory image equals a Direct3D row-vector matrix of the same
// transform, so it goes to the GPU unchanged.

#include "vrn/common/CQuaternion.h"
#include "vrn/common/CVector3.h"
#include "vrn/common/CVector4.h"

namespace vrn {

// Rotation orders: the sequence of rotations about the fixed world axes, the first
// letter applied first. The public engine layer uses kRotationZXY.
enum ERotationOrder {
    kRotationXYZ = 0,  // Rz * Ry * Rx
    kRotationXZY = 1,  // Ry * Rz * Rx
    kRotationYZX = 2,  // Rx * Rz * Ry
    kRotationYXZ = 3,  // Rz * Rx * Ry
    kRotationZXY = 4,  // Ry * Rx * Rz
    kRotationZYX = 5,  // Rx * Ry * Rz
};

class CMatrix4x4 {
public:
    // Elements unset.
    CMatrix4x4() = default;

    // Arguments in mathematical row order: the first four are row 0.
    constexpr CMatrix4x4(float m00, float m01, float m02, float m03, float m10, float m11, float m12,
                         float m13, float m20, float m21, float m22, float m23, float m30, float m31,
                         float m32, float m33)
        : e{m00, m10, m20, m30, m01, m11, m21, m31, m02, m12, m22, m32, m03, m13, m23, m33} {}

    // Sixteen floats copied as stored (asStored) or transposed; null throws "Invalid parameter".
    CMatrix4x4(const float* elements, bool asStored);

    // The four vectors become the columns (asColumns) or the rows.
    CMatrix4x4(const CVector4& v0, const CVector4& v1, const CVector4& v2, const CVector4& v3,
               bool asColumns);

    // asColumns: axes become columns 0 to 2 (w 0), the position column 3, e15 = 1.
    // Otherwise the vectors fill x, y, z of rows 0 to 3 and the last column is 0, 0, 0, 1.
    CMatrix4x4(const CVector3& xAxis, const CVector3& yAxis, const CVector3& zAxis, const CVector3& position,
               bool asColumns);

    // Rotation of a unit quaternion.
    explicit CMatrix4x4(const CQuaternion& q);

    // Column i (not checked).
    CVector4& operator[](int i) { return columns[i]; }
    const CVector4& operator[](int i) const { return columns[i]; }

    // Checked element access: an index above 3 throws "Invalid parameter".
    CVector4 GetColumn(unsigned int i) const;
    CVector4 GetRow(unsigned int i) const;
    void SetColumn(unsigned int i, const CVector4& v);
    void SetRow(unsigned int i, const CVector4& v);
    // Only the first three components; the fourth keeps its value.
    void SetColumn(unsigned int i, const CVector3& v);
    void SetRow(unsigned int i, const CVector3& v);

    void SetColumns(const CVector4& c0, const CVector4& c1, const CVector4& c2, const CVector4& c3);
    void SetRows(const CVector4& r0, const CVector4& r1, const CVector4& r2, const CVector4& r3);
    // Columns with w components 0, 0, 0, 1.
    void SetColumns(const CVector3& xAxis, const CVector3& yAxis, const CVector3& zAxis,
                    const CVector3& position);
    // Rows 0 to 3 take x, y, z; the last column becomes 0, 0, 0, 1.
    void SetRows(const CVector3& r0, const CVector3& r1, const CVector3& r2, const CVector3& r3);
    // As the array constructor.
    void Set(const float* elements, bool asStored);

    // Builders: each overwrites the whole matrix.
    void MakeIdentity();
    void MakeTranslation(const CVector3& p);
    void MakeRotationX(float angle);
    void MakeRotationY(float angle);
    void MakeRotationZ(float angle);
    // Euler rotation in one of the orders 0 to 5; another order throws "Invalid parameter".
    void SetRotation(const CVector3& angles, int order);
    void MakeRotation(const CVector3& axis, float angle);
    void MakeScaling(const CVector3& s);
    void MakeScaling(float s);

    // Queries and decompositions.
    bool IsIdentity() const;
    // Euler angles of the rotation in the given order, read from the elements as stored.
    void GetEulerAngles(CVector3* angles, int order) const;
    // Unit axis and angle (0 to pi) of the rotation; angle 0 comes with kZAxis.
    void GetAxisAngle(CVector3* axis, float* angle) const;

    // Inverses and transposes.
    void MakeTranspose();
    CMatrix4x4 Transpose() const;
    // Inverse of a rotation plus translation; keeps e3, e7, e11 and e15.
    void MakeInverseRotTrans();
    CMatrix4x4 InverseRotTrans() const;
    // Inverse of any affine matrix; a singular one throws
    // "Cannot calculate inverse of singular matrix".
    CMatrix4x4 AffineInverse() const;

    // Turns the axes to face target from the position (column 3), keeping the
    // position and the w components; scales are lost.
    void FaceTarget(const CVector3& target, const CVector3& up, bool towards);

    CMatrix4x4& operator*=(float s);
    CMatrix4x4& operator/=(float s);
    // this = this * m.
    CMatrix4x4& operator*=(const CMatrix4x4& m);
    // this = this * m for affine matrices; the bottom row keeps its value.
    CMatrix4x4& AffineMultiply(const CMatrix4x4& m);

    // M (x, y, z, 1), all four rows.
    CVector4 TransformPoint4(const CVector3& p) const;
    // M (x, y, z, 1), the first three rows.
    CVector3 TransformPoint(const CVector3& p) const;
    // Upper 3x3 times v.
    CVector3 TransformVector(const CVector3& v) const;

    union {
        float e[16];
        CVector4 columns[4];
    };
};

static_assert(sizeof(CMatrix4x4) == 64);

// Free builders returning new matrices.
CMatrix4x4 IdentityMatrix();
CMatrix4x4 TranslationMatrix(const CVector3& p);
CMatrix4x4 XRotationMatrix(float angle);
CMatrix4x4 YRotationMatrix(float angle);
CMatrix4x4 ZRotationMatrix(float angle);
CMatrix4x4 RotationMatrix(const CVector3& angles, int order);
CMatrix4x4 AxisAngleMatrix(const CVector3& axis, float angle);
CMatrix4x4 ScalingMatrix(const CVector3& s);
CMatrix4x4 ScalingMatrix(float s);
CMatrix4x4 FaceTargetMatrix(const CVector3& position, const CVector3& target, const CVector3& up,
                            bool towards);

// All sixteen pairs AreEqual.
bool operator==(const CMatrix4x4& a, const CMatrix4x4& b);
bool operator!=(const CMatrix4x4& a, const CMatrix4x4& b);

CMatrix4x4 operator*(float s, const CMatrix4x4& m);
CMatrix4x4 operator*(const CMatrix4x4& m, float s);
CMatrix4x4 operator/(const CMatrix4x4& m, float s);
// a * b (b applied first).
CMatrix4x4 operator*(const CMatrix4x4& a, const CMatrix4x4& b);
// a * b for affine matrices; the bottom row is 0, 0, 0, 1.
CMatrix4x4 AffineMultiply(const CMatrix4x4& a, const CMatrix4x4& b);
// M v.
CVector4 operator*(const CMatrix4x4& m, const CVector4& v);
// Row vector times matrix: component i is v . column i.
CVector4 operator*(const CVector4& v, const CMatrix4x4& m);

// The identity, initialised at compile time.
// clang-format off
inline constexpr CMatrix4x4 kIdentityMatrix(1.0f, 0.0f, 0.0f, 0.0f,
                                            0.0f, 1.0f, 0.0f, 0.0f,
                                            0.0f, 0.0f, 1.0f, 0.0f,
                                            0.0f, 0.0f, 0.0f, 1.0f);
// clang-format on

}  // namespace vrn
