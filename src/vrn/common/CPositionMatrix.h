#pragma once
// The local matrix of a scene node: a CMatrix4x4 that answers placement questions
// on its own elements. Columns 0 to 2 are the local axes (their lengths are the
// scales), column 3 is the position; in use the matrix stays affine.
//
// Everything is inline and adds no name to a passing exception's call stack; only
// the operations taking a rotation order can fail ("Invalid parameter").
//
// A column of length zero (scale 0) keeps a zero scale: the scale setters leave it
// as it is, and the local rotations keep it zero while turning the other axis.

#include "vrn/common/CMatrix4x4.h"

namespace vrn {

class CPositionMatrix : public CMatrix4x4 {
public:
    CPositionMatrix() = default;  // elements unset
    CPositionMatrix(const CMatrix4x4& m) : CMatrix4x4(m) {}

    // Rotation in the given order, the axes scaled by scale, then placed at position.
    CPositionMatrix(const CVector3& position, const CVector3& angles, int order, const CVector3& scale) {
        SetRotation(angles, order);
        columns[0] *= scale.x;
        columns[1] *= scale.y;
        columns[2] *= scale.z;
        SetColumn(3, position);
    }

    CPositionMatrix& operator=(const CMatrix4x4& m) {
        if (&m != this) CMatrix4x4::operator=(m);
        return *this;
    }

    CMatrix4x4& GetMatrix() { return *this; }
    const CMatrix4x4& GetMatrix() const { return *this; }

    // ---- Position ----
    float GetX() const { return e[12]; }
    float GetY() const { return e[13]; }
    float GetZ() const { return e[14]; }
    void SetX(float x) { e[12] = x; }
    void SetY(float y) { e[13] = y; }
    void SetZ(float z) { e[14] = z; }
    void SetPosition(const CVector3& v) { SetColumn(3, v); }

    // Moves along the world axes.
    void MoveX(float d) { e[12] += d; }
    void MoveY(float d) { e[13] += d; }
    void MoveZ(float d) { e[14] += d; }
    void Move(const CVector3& v) {
        e[12] += v.x;
        e[13] += v.y;
        e[14] += v.z;
    }

    // Moves along the frame's own axes, in scaled units.
    void MoveLocalX(float d) { columns[3] += d * columns[0]; }
    void MoveLocalY(float d) { columns[3] += d * columns[1]; }
    void MoveLocalZ(float d) { columns[3] += d * columns[2]; }
    void MoveLocal(const CVector3& v) {
        columns[3] += (v.x * columns[0] + v.y * columns[1]) + v.z * columns[2];
    }

    // ---- Rotation ----

    // Read from the elements as stored: scales other than 1 are not divided out.
    CVector3 GetEulerAngles(int order) const {
        CVector3 angles;
        CMatrix4x4::GetEulerAngles(&angles, order);
        return angles;
    }

    // Replaces the rotation, keeping the scales and the position.
    void SetEulerAngles(const CVector3& angles, int order) {
        const CVector3 position(e[12], e[13], e[14]);
        const CVector3 scale = GetScale();
        SetRotation(angles, order);
        columns[0] *= scale.x;
        columns[1] *= scale.y;
        columns[2] *= scale.z;
        SetColumn(3, position);
    }

    // Turns the frame in place about a world-axis line through its own position.
    void RotateX(float angle) { RotateWorld(XRotationMatrix(angle)); }
    void RotateY(float angle) { RotateWorld(YRotationMatrix(angle)); }
    void RotateZ(float angle) { RotateWorld(ZRotationMatrix(angle)); }

    // Turns the frame about its own axis; each axis keeps its scale.
    void RotateLocalX(float angle) { RotateLocal(XRotationMatrix(angle), 1, 2); }
    void RotateLocalY(float angle) { RotateLocal(YRotationMatrix(angle), 0, 2); }
    void RotateLocalZ(float angle) { RotateLocal(ZRotationMatrix(angle), 0, 1); }

    // ---- Scale ----
    float GetScaleX() const { return ColumnLength(0); }
    float GetScaleY() const { return ColumnLength(1); }
    float GetScaleZ() const { return ColumnLength(2); }
    CVector3 GetScale() const { return CVector3(ColumnLength(0), ColumnLength(1), ColumnLength(2)); }

    void SetScaleX(float s) { SetColumnScale(0, s); }
    void SetScaleY(float s) { SetColumnScale(1, s); }
    void SetScaleZ(float s) { SetColumnScale(2, s); }
    void SetScale(float s) {
        SetColumnScale(0, s);
        SetColumnScale(1, s);
        SetColumnScale(2, s);
    }
    void SetScale(const CVector3& s) {
        SetColumnScale(0, s.x);
        SetColumnScale(1, s.y);
        SetColumnScale(2, s.z);
    }

    void Scale(float f) {
        columns[0] *= f;
        columns[1] *= f;
        columns[2] *= f;
    }
    void ScaleX(float f) { columns[0] *= f; }
    void ScaleY(float f) { columns[1] *= f; }
    void ScaleZ(float f) { columns[2] *= f; }

private:
    float ColumnLength(int i) const { return Length(CVector3(columns[i])); }

    // Column i times s / its length; a zero column stays as it is.
    void SetColumnScale(int i, float s) {
        const float length = ColumnLength(i);
        if (length > 0.0f) {
            columns[i] /= length;
            columns[i] *= s;
        }
    }

    void RotateWorld(const CMatrix4x4& rotation) {
        const CVector3 position(e[12], e[13], e[14]);
        *this = rotation * *this;
        SetColumn(3, position);
    }

    // this := this * rotation with columns a and b taken at unit length, then given
    // their lengths back; the third axis and the position are untouched. A zero-length
    // axis is stood in for by the unit direction completing the frame, so the other one
    // still turns, and it gets its zero length back.
    void RotateLocal(const CMatrix4x4& rotation, int a, int b) {
        const float lengthA = ColumnLength(a);
        const float lengthB = ColumnLength(b);
        if (lengthA > 0.0f) columns[a] /= lengthA;
        if (lengthB > 0.0f) columns[b] /= lengthB;
        if (!(lengthA > 0.0f)) CompleteFrame(a);
        if (!(lengthB > 0.0f)) CompleteFrame(b);
        *this *= rotation;
        columns[a] *= lengthA;
        columns[b] *= lengthB;
    }

    // Column i := the unit cross product of the next two axis columns (zero when they
    // leave no direction).
    void CompleteFrame(int i) {
        const CVector3 n = Normalise(
            Cross(Normalise(CVector3(columns[(i + 1) % 3])), Normalise(CVector3(columns[(i + 2) % 3]))));
        columns[i] = CVector4(n.x, n.y, n.z, 0.0f);
    }
};

static_assert(sizeof(CPositionMatrix) == sizeof(CMatrix4x4));

}  // namespace vrn
