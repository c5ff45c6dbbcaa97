#include "vrn/common/CMatrix4x4.h"

#include <algorithm>

#include "vrn/common/CFatalException.h"

namespace vrn {

namespace {

// Below this length the antisymmetric part (2 sin(angle) times the axis) is rounding
// noise: the matrix is a half turn, for which both signs of the axis are right.
constexpr float kAntisymmetricNoise = 1e-5f;
// Above this angle the axis comes from the symmetric part of the matrix, whose
// off-diagonal sums stay well conditioned while sin(angle) goes to zero.
constexpr float kNearHalfTurnAngle = 2.3561945f;  // 3 pi / 4

float Clamp1(float x) {
    return std::clamp(x, -1.0f, 1.0f);
}

}  // namespace

// ---- Construction and element access ----

CMatrix4x4::CMatrix4x4(const float* elements, bool asStored) {
    VRN_TRY
        if (!elements) VRN_RAISE("Invalid parameter");
        Set(elements, asStored);
    VRN_CATCH("vrn::CMatrix4x4::CMatrix4x4")
}

CMatrix4x4::CMatrix4x4(const CVector4& v0, const CVector4& v1, const CVector4& v2, const CVector4& v3,
                       bool asColumns) {
    if (asColumns)
        SetColumns(v0, v1, v2, v3);
    else
        SetRows(v0, v1, v2, v3);
}

CMatrix4x4::CMatrix4x4(const CVector3& xAxis, const CVector3& yAxis, const CVector3& zAxis,
                       const CVector3& position, bool asColumns) {
    if (asColumns)
        SetColumns(xAxis, yAxis, zAxis, position);
    else
        SetRows(xAxis, yAxis, zAxis, position);
}

CMatrix4x4::CMatrix4x4(const CQuaternion& q) {
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    e[0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    e[1] = 2.0f * x * y + 2.0f * w * z;
    e[2] = 2.0f * x * z - 2.0f * w * y;
    e[3] = 0.0f;
    e[4] = 2.0f * x * y - 2.0f * w * z;
    e[5] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    e[6] = 2.0f * y * z + 2.0f * w * x;
    e[7] = 0.0f;
    e[8] = 2.0f * x * z + 2.0f * w * y;
    e[9] = 2.0f * y * z - 2.0f * w * x;
    e[10] = 1.0f - 2.0f * x * x - 2.0f * y * y;
    e[11] = 0.0f;
    e[12] = e[13] = e[14] = 0.0f;
    e[15] = 1.0f;
}

CVector4 CMatrix4x4::GetColumn(unsigned int i) const {
    VRN_TRY
        if (i > 3) VRN_RAISE("Invalid parameter");
        return columns[i];
    VRN_CATCH("vrn::CMatrix4x4::GetColumn")
}

CVector4 CMatrix4x4::GetRow(unsigned int i) const {
    VRN_TRY
        if (i > 3) VRN_RAISE("Invalid parameter");
        return CVector4(e[i], e[i + 4], e[i + 8], e[i + 12]);
    VRN_CATCH("vrn::CMatrix4x4::GetRow")
}

void CMatrix4x4::SetColumn(unsigned int i, const CVector4& v) {
    VRN_TRY
        if (i > 3) VRN_RAISE("Invalid parameter");
        columns[i] = v;
    VRN_CATCH("vrn::CMatrix4x4::SetColumn")
}

void CMatrix4x4::SetRow(unsigned int i, const CVector4& v) {
    VRN_TRY
        if (i > 3) VRN_RAISE("Invalid parameter");
        e[i] = v.x;
        e[i + 4] = v.y;
        e[i + 8] = v.z;
        e[i + 12] = v.w;
    VRN_CATCH("vrn::CMatrix4x4::SetRow")
}

void CMatrix4x4::SetColumn(unsigned int i, const CVector3& v) {
    VRN_TRY
        if (i > 3) VRN_RAISE("Invalid parameter");
        e[4 * i] = v.x;
        e[4 * i + 1] = v.y;
        e[4 * i + 2] = v.z;
    VRN_CATCH("vrn::CMatrix4x4::SetColumn")
}

void CMatrix4x4::SetRow(unsigned int i, const CVector3& v) {
    VRN_TRY
        if (i > 3) VRN_RAISE("Invalid parameter");
        e[i] = v.x;
        e[i + 4] = v.y;
        e[i + 8] = v.z;
    VRN_CATCH("vrn::CMatrix4x4::SetRow")
}

void CMatrix4x4::SetColumns(const CVector4& c0, const CVector4& c1, const CVector4& c2, const CVector4& c3) {
    columns[0] = c0;
    columns[1] = c1;
    columns[2] = c2;
    columns[3] = c3;
}

void CMatrix4x4::SetRows(const CVector4& r0, const CVector4& r1, const CVector4& r2, const CVector4& r3) {
    const CVector4* rows[4] = {&r0, &r1, &r2, &r3};
    // Read every row before writing: a row may be a column of this matrix.
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t[4 * c + r] = (*rows[r])[c];
    std::copy(t, t + 16, e);
}

void CMatrix4x4::SetColumns(const CVector3& xAxis, const CVector3& yAxis, const CVector3& zAxis,
                            const CVector3& position) {
    const CVector4 c0(xAxis.x, xAxis.y, xAxis.z, 0.0f);
    const CVector4 c1(yAxis.x, yAxis.y, yAxis.z, 0.0f);
    const CVector4 c2(zAxis.x, zAxis.y, zAxis.z, 0.0f);
    const CVector4 c3(position.x, position.y, position.z, 1.0f);
    SetColumns(c0, c1, c2, c3);
}

void CMatrix4x4::SetRows(const CVector3& r0, const CVector3& r1, const CVector3& r2, const CVector3& r3) {
    SetRows(CVector4(r0.x, r0.y, r0.z, 0.0f), CVector4(r1.x, r1.y, r1.z, 0.0f),
            CVector4(r2.x, r2.y, r2.z, 0.0f), CVector4(r3.x, r3.y, r3.z, 1.0f));
}

void CMatrix4x4::Set(const float* elements, bool asStored) {
    VRN_TRY
        if (!elements) VRN_RAISE("Invalid parameter");
        float t[16];
        for (int k = 0; k < 16; ++k)
            t[asStored ? k : (k % 4) * 4 + k / 4] = elements[k];
        std::copy(t, t + 16, e);
    VRN_CATCH("vrn::CMatrix4x4::Set")
}

// ---- Builders ----

void CMatrix4x4::MakeIdentity() {
    *this = kIdentityMatrix;
}

void CMatrix4x4::MakeTranslation(const CVector3& p) {
    *this = kIdentityMatrix;
    e[12] = p.x;
    e[13] = p.y;
    e[14] = p.z;
}

void CMatrix4x4::MakeRotationX(float angle) {
    float s, c;
    SinCos(angle, s, c);
    *this = CMatrix4x4(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, c, -s, 0.0f, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

void CMatrix4x4::MakeRotationY(float angle) {
    float s, c;
    SinCos(angle, s, c);
    *this = CMatrix4x4(c, 0.0f, s, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -s, 0.0f, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

void CMatrix4x4::MakeRotationZ(float angle) {
    float s, c;
    SinCos(angle, s, c);
    *this = CMatrix4x4(c, -s, 0.0f, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

void CMatrix4x4::SetRotation(const CVector3& angles, int order) {
    VRN_TRY
        if (order < kRotationXYZ || order > kRotationZYX) VRN_RAISE("Invalid parameter");
        float sx, cx, sy, cy, sz, cz;
        SinCos(angles.x, sx, cx);
        SinCos(angles.y, sy, cy);
        SinCos(angles.z, sz, cz);
        // Closed forms of the products of the elementary rotations, first-applied on the right.
        switch (order) {
        case kRotationXYZ:  // Rz Ry Rx
            e[0] = cy * cz;
            e[1] = cy * sz;
            e[2] = -sy;
            e[4] = sx * sy * cz - cx * sz;
            e[5] = sx * sy * sz + cx * cz;
            e[6] = sx * cy;
            e[8] = cx * sy * cz + sx * sz;
            e[9] = cx * sy * sz - sx * cz;
            e[10] = cx * cy;
            break;
        case kRotationXZY:  // Ry Rz Rx
            e[0] = cy * cz;
            e[1] = sz;
            e[2] = -sy * cz;
            e[4] = sx * sy - cx * cy * sz;
            e[5] = cx * cz;
            e[6] = cx * sy * sz + sx * cy;
            e[8] = cx * sy + sx * cy * sz;
            e[9] = -sx * cz;
            e[10] = cx * cy - sx * sy * sz;
            break;
        case kRotationYZX:  // Rx Rz Ry
            e[0] = cy * cz;
            e[1] = cx * cy * sz + sx * sy;
            e[2] = sx * cy * sz - cx * sy;
            e[4] = -sz;
            e[5] = cx * cz;
            e[6] = sx * cz;
            e[8] = sy * cz;
            e[9] = cx * sy * sz - sx * cy;
            e[10] = cx * cy + sx * sy * sz;
            break;
        case kRotationYXZ:  // Rz Rx Ry
            e[0] = cy * cz - sx * sy * sz;
            e[1] = cy * sz + sx * sy * cz;
            e[2] = -cx * sy;
            e[4] = -cx * sz;
            e[5] = cx * cz;
            e[6] = sx;
            e[8] = sy * cz + sx * cy * sz;
            e[9] = sy * sz - sx * cy * cz;
            e[10] = cx * cy;
            break;
        case kRotationZXY:  // Ry Rx Rz
            e[0] = cy * cz + sx * sy * sz;
            e[1] = cx * sz;
            e[2] = sx * cy * sz - sy * cz;
            e[4] = sx * sy * cz - cy * sz;
            e[5] = cx * cz;
            e[6] = sx * cy * cz + sy * sz;
            e[8] = cx * sy;
            e[9] = -sx;
            e[10] = cx * cy;
            break;
        default:  // kRotationZYX: Rx Ry Rz
            e[0] = cy * cz;
            e[1] = cx * sz + sx * sy * cz;
            e[2] = sx * sz - cx * sy * cz;
            e[4] = -cy * sz;
            e[5] = cx * cz - sx * sy * sz;
            e[6] = cx * sy * sz + sx * cz;
            e[8] = sy;
            e[9] = -sx * cy;
            e[10] = cx * cy;
            break;
        }
        e[3] = e[7] = e[11] = 0.0f;
        e[12] = e[13] = e[14] = 0.0f;
        e[15] = 1.0f;
    VRN_CATCH("vrn::CMatrix4x4::SetRotation")
}

void CMatrix4x4::MakeRotation(const CVector3& axis, float angle) {
    const CVector3 a = Normalise(axis);  // a zero axis stays zero
    float s, c;
    SinCos(angle, s, c);
    const float t = 1.0f - c;
    const float x = a.x, y = a.y, z = a.z;
    e[0] = t * x * x + c;
    e[1] = t * x * y + s * z;
    e[2] = t * x * z - s * y;
    e[3] = 0.0f;
    e[4] = t * x * y - s * z;
    e[5] = t * y * y + c;
    e[6] = t * y * z + s * x;
    e[7] = 0.0f;
    e[8] = t * x * z + s * y;
    e[9] = t * y * z - s * x;
    e[10] = t * z * z + c;
    e[11] = 0.0f;
    e[12] = e[13] = e[14] = 0.0f;
    e[15] = 1.0f;
}

void CMatrix4x4::MakeScaling(const CVector3& s) {
    *this = kIdentityMatrix;
    e[0] = s.x;
    e[5] = s.y;
    e[10] = s.z;
}

void CMatrix4x4::MakeScaling(float s) {
    MakeScaling(CVector3(s, s, s));
}

// ---- Queries and decompositions ----

bool CMatrix4x4::IsIdentity() const {
    for (int k = 0; k < 16; ++k) {
        const bool diagonal = (k % 5) == 0;
        if (diagonal ? !AreEqual(e[k], 1.0f) : !IsZero(e[k])) return false;
    }
    return true;
}

void CMatrix4x4::GetEulerAngles(CVector3* angles, int order) const {
    VRN_TRY
        if (!angles || order < kRotationXYZ || order > kRotationZYX) VRN_RAISE("Invalid parameter");

        // Per order: the element holding the sine of the middle rotation (and its sign),
        // the pairs for the first- and last-applied angles and the degenerate pair for the
        // last-applied angle at gimbal lock. Signs are applied to the first of a pair.
        struct SEulerTable {
            int middle, first, last;  // component index (0 x, 1 y, 2 z) of each angle
            float sineSign;
            int sine;
            float firstSign;
            int firstY, firstX;
            float lastSign;
            int lastY, lastX;
            float lockSign;
            int lockY, lockX;
        };
        static constexpr SEulerTable kTable[6] = {
            {1, 0, 2, -1.0f, 2, 1.0f, 6, 10, 1.0f, 1, 0, -1.0f, 4, 5},  // XYZ
            {2, 0, 1, 1.0f, 1, -1.0f, 9, 5, -1.0f, 2, 0, 1.0f, 8, 10},  // XZY
            {2, 1, 0, -1.0f, 4, 1.0f, 8, 0, 1.0f, 6, 5, -1.0f, 9, 10},  // YZX
            {0, 1, 2, 1.0f, 6, -1.0f, 2, 10, -1.0f, 4, 5, 1.0f, 1, 0},  // YXZ
            {0, 2, 1, -1.0f, 9, 1.0f, 1, 5, 1.0f, 8, 10, -1.0f, 2, 0},  // ZXY
            {1, 2, 0, 1.0f, 8, -1.0f, 4, 0, -1.0f, 9, 10, 1.0f, 6, 5},  // ZYX
        };
        const SEulerTable& t = kTable[order];

        // A scaled matrix can push the sine element past 1: clamp it so that the
        // cosine stays real.
        const float sine = Clamp1(t.sineSign * e[t.sine]);
        const float c = Sqrt(1.0f - sine * sine);
        float first, last;
        if (IsZero(c)) {
            first = 0.0f;
            last = ATan2(t.lockSign * e[t.lockY], e[t.lockX]);
        } else {
            const float f = 1.0f / c;
            first = ATan2(t.firstSign * e[t.firstY] * f, e[t.firstX] * f);
            last = ATan2(t.lastSign * e[t.lastY] * f, e[t.lastX] * f);
        }
        CVector3 result;
        result[t.first] = first;
        result[t.middle] = ATan2(sine, c);
        result[t.last] = last;
        *angles = result;
    VRN_CATCH("vrn::CMatrix4x4::GetEulerAngles")
}

void CMatrix4x4::GetAxisAngle(CVector3* axis, float* angle) const {
    VRN_TRY
        if (!axis || !angle) VRN_RAISE("Invalid parameter");

        // Rounding can push the cosine a little past +-1.
        const float cosine = Clamp1((e[0] + e[5] + e[10] - 1.0f) * 0.5f);
        const float a = ACos(cosine);
        *angle = a;
        if (IsZero(a)) {
            *axis = kZAxis;
            return;
        }

        // The antisymmetric part is 2 sin(angle) times the axis.
        const CVector3 antisym(e[6] - e[9], e[8] - e[2], e[1] - e[4]);
        const float antisymLength = Length(antisym);

        if (a < kNearHalfTurnAngle) {
            if (antisymLength > 0.0f) {
                // Divide by the true length: Normalise would zero an axis whose length is
                // below the tolerance although the angle is not zero.
                const float f = 1.0f / antisymLength;
                *axis = CVector3(antisym.x * f, antisym.y * f, antisym.z * f);
            } else {
                // Symmetric and well away from a half turn: no rotation to speak of.
                *angle = 0.0f;
                *axis = kZAxis;
            }
            return;
        }

        // Near and at a half turn: the symmetric part is 2(1 - cos) times the outer
        // product of the axis with itself; the row of its largest diagonal element is
        // proportional to the axis. At exactly a half turn this is the classic
        // (0.5h, e4/h, e2/h) family of formulas.
        CVector3 v;
        if (e[5] > e[0]) {
            if (e[10] > e[5])
                v = CVector3(e[2] + e[8], e[6] + e[9], e[10] - e[0] - e[5] + 1.0f);
            else
                v = CVector3(e[1] + e[4], e[5] - e[10] - e[0] + 1.0f, e[6] + e[9]);
        } else {
            if (e[10] > e[0])
                v = CVector3(e[2] + e[8], e[6] + e[9], e[10] - e[0] - e[5] + 1.0f);
            else
                v = CVector3(e[0] - e[5] - e[10] + 1.0f, e[1] + e[4], e[2] + e[8]);
        }
        const float vLength = Length(v);
        if (!(vLength > 0.0f)) {
            // Not a rotation (e.g. a zero matrix): report no turn rather than a zero axis.
            *angle = 0.0f;
            *axis = kZAxis;
            return;
        }
        float f = 1.0f / vLength;
        // The symmetric part fixes the axis only up to its sign: short of a half turn the
        // antisymmetric part, 2 sin(angle) axis, tells which. At a half turn the formula's
        // own choice stands (the component it starts from is positive).
        if (antisymLength > kAntisymmetricNoise && v.x * antisym.x + v.y * antisym.y + v.z * antisym.z < 0.0f)
            f = -f;
        *axis = CVector3(v.x * f, v.y * f, v.z * f);
    VRN_CATCH("vrn::CMatrix4x4::GetAxisAngle")
}

// ---- Inverses and transposes ----

void CMatrix4x4::MakeTranspose() {
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c)
            std::swap(e[4 * c + r], e[4 * r + c]);
}

CMatrix4x4 CMatrix4x4::Transpose() const {
    CMatrix4x4 t(*this);
    t.MakeTranspose();
    return t;
}

void CMatrix4x4::MakeInverseRotTrans() {
    const float tx = e[12], ty = e[13], tz = e[14];
    std::swap(e[1], e[4]);
    std::swap(e[2], e[8]);
    std::swap(e[6], e[9]);
    // New position: minus the old columns dotted with the old position, i.e. minus
    // the new rows dotted with it.
    e[12] = -(e[0] * tx + e[4] * ty + e[8] * tz);
    e[13] = -(e[1] * tx + e[5] * ty + e[9] * tz);
    e[14] = -(e[2] * tx + e[6] * ty + e[10] * tz);
}

CMatrix4x4 CMatrix4x4::InverseRotTrans() const {
    CMatrix4x4 m(*this);
    m.MakeInverseRotTrans();
    m.e[3] = m.e[7] = m.e[11] = 0.0f;
    m.e[15] = 1.0f;
    return m;
}

CMatrix4x4 CMatrix4x4::AffineInverse() const {
    VRN_TRY
        const float a = e[5] * e[10] - e[6] * e[9];
        const float b = e[2] * e[9] - e[1] * e[10];
        const float c = e[1] * e[6] - e[2] * e[5];
        const float d = e[0] * a + e[4] * b + e[8] * c;
        if (IsZero(d)) VRN_RAISE("Cannot calculate inverse of singular matrix");
        const float f = 1.0f / d;
        CMatrix4x4 m;
        m.e[0] = a * f;
        m.e[1] = b * f;
        m.e[2] = c * f;
        m.e[3] = 0.0f;
        m.e[4] = (e[6] * e[8] - e[4] * e[10]) * f;
        m.e[5] = (e[0] * e[10] - e[2] * e[8]) * f;
        m.e[6] = (e[2] * e[4] - e[0] * e[6]) * f;
        m.e[7] = 0.0f;
        m.e[8] = (e[4] * e[9] - e[5] * e[8]) * f;
        m.e[9] = (e[1] * e[8] - e[0] * e[9]) * f;
        m.e[10] = (e[0] * e[5] - e[1] * e[4]) * f;
        m.e[11] = 0.0f;
        const float tx = e[12], ty = e[13], tz = e[14];
        m.e[12] = -(m.e[0] * tx + m.e[4] * ty + m.e[8] * tz);
        m.e[13] = -(m.e[1] * tx + m.e[5] * ty + m.e[9] * tz);
        m.e[14] = -(m.e[2] * tx + m.e[6] * ty + m.e[10] * tz);
        m.e[15] = 1.0f;
        return m;
    VRN_CATCH("vrn::CMatrix4x4::AffineInverse")
}

// ---- Orientation ----

namespace {

// The axes of a frame at p facing target; towards = false mirrors Z.
void FaceTargetAxes(const CVector3& p, const CVector3& target, const CVector3& up, bool towards, CVector3* x,
                    CVector3* y, CVector3* z) {
    if (towards) {
        *z = Normalise(target - p);
        *x = Normalise(Cross(up, *z));
        *y = Normalise(Cross(*z, *x));
    } else {
        *z = Normalise(p - target);
        *x = Normalise(Cross(*z, up));
        *y = Normalise(Cross(*x, *z));
    }
}

}  // namespace

void CMatrix4x4::FaceTarget(const CVector3& target, const CVector3& up, bool towards) {
    CVector3 x, y, z;
    FaceTargetAxes(CVector3(e[12], e[13], e[14]), target, up, towards, &x, &y, &z);
    const CVector3* axes[3] = {&x, &y, &z};
    for (int i = 0; i < 3; ++i) {
        e[4 * i] = axes[i]->x;
        e[4 * i + 1] = axes[i]->y;
        e[4 * i + 2] = axes[i]->z;
    }
}

CMatrix4x4 FaceTargetMatrix(const CVector3& position, const CVector3& target, const CVector3& up,
                            bool towards) {
    CVector3 x, y, z;
    FaceTargetAxes(position, target, up, towards, &x, &y, &z);
    return CMatrix4x4(x, y, z, position, true);
}

// ---- Products and transforms ----

CMatrix4x4& CMatrix4x4::operator*=(float s) {
    for (float& v : e)
        v *= s;
    return *this;
}

CMatrix4x4& CMatrix4x4::operator/=(float s) {
    for (float& v : e)
        v /= s;
    return *this;
}

CMatrix4x4& CMatrix4x4::operator*=(const CMatrix4x4& m) {
    if (&m == this) {
        const CMatrix4x4 copy(m);
        return *this *= copy;
    }
    // Row by row: each row of the result needs only the same row of this.
    for (int r = 0; r < 4; ++r) {
        const float r0 = e[r], r1 = e[r + 4], r2 = e[r + 8], r3 = e[r + 12];
        for (int c = 0; c < 4; ++c) {
            const float* col = &m.e[4 * c];
            e[r + 4 * c] = r0 * col[0] + r1 * col[1] + r2 * col[2] + r3 * col[3];
        }
    }
    return *this;
}

namespace {

// Upper 3x3 of a times upper 3x3 of b, and a's 3x3 times b's position plus a's position.
void AffineProduct(const CMatrix4x4& a, const CMatrix4x4& b, float* out) {
    for (int c = 0; c < 4; ++c) {
        const float* col = &b.e[4 * c];
        for (int r = 0; r < 3; ++r)
            out[4 * c + r] =
                a.e[r] * col[0] + a.e[r + 4] * col[1] + a.e[r + 8] * col[2] + (c == 3 ? a.e[r + 12] : 0.0f);
    }
}

}  // namespace

CMatrix4x4& CMatrix4x4::AffineMultiply(const CMatrix4x4& m) {
    float t[16];
    AffineProduct(*this, m, t);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            e[4 * c + r] = t[4 * c + r];
    return *this;
}

CMatrix4x4 AffineMultiply(const CMatrix4x4& a, const CMatrix4x4& b) {
    CMatrix4x4 m;
    AffineProduct(a, b, m.e);
    m.e[3] = m.e[7] = m.e[11] = 0.0f;
    m.e[15] = 1.0f;
    return m;
}

CVector4 CMatrix4x4::TransformPoint4(const CVector3& p) const {
    return *this * CVector4(p.x, p.y, p.z, 1.0f);
}

CVector3 CMatrix4x4::TransformPoint(const CVector3& p) const {
    return CVector3(e[0] * p.x + e[4] * p.y + e[8] * p.z + e[12],
                    e[1] * p.x + e[5] * p.y + e[9] * p.z + e[13],
                    e[2] * p.x + e[6] * p.y + e[10] * p.z + e[14]);
}

CVector3 CMatrix4x4::TransformVector(const CVector3& v) const {
    return CVector3(e[0] * v.x + e[4] * v.y + e[8] * v.z, e[1] * v.x + e[5] * v.y + e[9] * v.z,
                    e[2] * v.x + e[6] * v.y + e[10] * v.z);
}

// ---- Free builders ----

CMatrix4x4 IdentityMatrix() {
    return kIdentityMatrix;
}

CMatrix4x4 TranslationMatrix(const CVector3& p) {
    CMatrix4x4 m;
    m.MakeTranslation(p);
    return m;
}

CMatrix4x4 XRotationMatrix(float angle) {
    CMatrix4x4 m;
    m.MakeRotationX(angle);
    return m;
}

CMatrix4x4 YRotationMatrix(float angle) {
    CMatrix4x4 m;
    m.MakeRotationY(angle);
    return m;
}

CMatrix4x4 ZRotationMatrix(float angle) {
    CMatrix4x4 m;
    m.MakeRotationZ(angle);
    return m;
}

CMatrix4x4 RotationMatrix(const CVector3& angles, int order) {
    VRN_TRY
        CMatrix4x4 m;
        m.SetRotation(angles, order);
        return m;
    VRN_CATCH("vrn::RotationMatrix")
}

CMatrix4x4 AxisAngleMatrix(const CVector3& axis, float angle) {
    CMatrix4x4 m;
    m.MakeRotation(axis, angle);
    return m;
}

CMatrix4x4 ScalingMatrix(const CVector3& s) {
    CMatrix4x4 m;
    m.MakeScaling(s);
    return m;
}

CMatrix4x4 ScalingMatrix(float s) {
    CMatrix4x4 m;
    m.MakeScaling(s);
    return m;
}

// ---- Free operators ----

bool operator==(const CMatrix4x4& a, const CMatrix4x4& b) {
    for (int k = 0; k < 16; ++k)
        if (!AreEqual(a.e[k], b.e[k])) return false;
    return true;
}

bool operator!=(const CMatrix4x4& a, const CMatrix4x4& b) {
    return !(a == b);
}

CMatrix4x4 operator*(float s, const CMatrix4x4& m) {
    CMatrix4x4 r(m);
    r *= s;
    return r;
}

CMatrix4x4 operator*(const CMatrix4x4& m, float s) {
    return s * m;
}

CMatrix4x4 operator/(const CMatrix4x4& m, float s) {
    CMatrix4x4 r(m);
    r /= s;
    return r;
}

CMatrix4x4 operator*(const CMatrix4x4& a, const CMatrix4x4& b) {
    CMatrix4x4 m;
    for (int c = 0; c < 4; ++c)
        m.columns[c] = a * b.columns[c];
    return m;
}

CVector4 operator*(const CMatrix4x4& m, const CVector4& v) {
    const float* e = m.e;
    return CVector4(e[0] * v.x + e[4] * v.y + e[8] * v.z + e[12] * v.w,
                    e[1] * v.x + e[5] * v.y + e[9] * v.z + e[13] * v.w,
                    e[2] * v.x + e[6] * v.y + e[10] * v.z + e[14] * v.w,
                    e[3] * v.x + e[7] * v.y + e[11] * v.z + e[15] * v.w);
}

CVector4 operator*(const CVector4& v, const CMatrix4x4& m) {
    CVector4 r;
    for (int c = 0; c < 4; ++c) {
        const float* col = &m.e[4 * c];
        r[c] = v.x * col[0] + v.y * col[1] + v.z * col[2] + v.w * col[3];
    }
    return r;
}

}  // namespace vrn
