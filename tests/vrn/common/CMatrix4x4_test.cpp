/*
 * Checks the 4x4 matrix type and its free builders against hand-worked values and against each
 * other. The convention tests fix the layout first: the sixteen-float constructor takes rows, the
 * array e holds columns one after another, operator[] returns a column, and products act on column
 * vectors, so the right-hand factor applies first. Every later expectation relies on that layout.
 * Failing calls are checked for their message, their exact call stack and an untouched target. The
 * rotation-order tests run once per order 0 to 5, with a table giving each order's first, middle
 * and last axis.
 */
#include "vrn/common/CMatrix4x4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "MathsTestUtil.h"
#include "vrn/common/CQuaternion.h"

using namespace vrn;
using mathtest::MatrixNear;
using mathtest::Numbered;
using mathtest::RaisesWith;
using mathtest::SameBits;
using mathtest::Vector4Near;
using mathtest::VectorNear;

namespace {

// Float pi; kPi / 2 and kPi stand for quarter and half turns throughout, and the tolerances near
// them allow for its rounding.
constexpr float kPi = 3.14159265358979f;

// The identity and the axes are usable in constant expressions, so no global of
// another file can see them before they are set.
static_assert(kIdentityMatrix.e[0] == 1.0f && kIdentityMatrix.e[5] == 1.0f && kIdentityMatrix.e[10] == 1.0f &&
              kIdentityMatrix.e[15] == 1.0f && kIdentityMatrix.e[1] == 0.0f && kIdentityMatrix.e[12] == 0.0f);
static_assert(kZAxis.z == 1.0f && kYAxis.y == 1.0f && kXAxis.x == 1.0f && kZeroVector.x == 0.0f);

// A general affine matrix: rotation, non-uniform scale, shear and translation.
CMatrix4x4 GeneralAffine() {
    // The arguments are four rows: the last column gives the translation (4, -2, 7) and the bottom
    // row is 0, 0, 0, 1, so the matrix is affine and AffineInverse can invert it.
    return CMatrix4x4(1.5f, 0.2f, -0.3f, 4.0f, 0.1f, 0.8f, 0.4f, -2.0f, -0.6f, 0.3f, 2.2f, 7.0f, 0.0f, 0.0f,
                      0.0f, 1.0f);
}

// ---- The storage and product convention ----

struct SConventionCase {
    const char* name;
    std::function<std::vector<float>()> actual;
    std::vector<float> expected;
};

// Copies e in storage order, so the table compares layouts: a result starting 1, 5, 9, 13 shows
// the constructor took its arguments as rows.
std::vector<float> Floats(const CMatrix4x4& m) {
    return std::vector<float>(m.e, m.e + 16);
}
std::vector<float> Floats(const CVector4& v) {
    return {v.x, v.y, v.z, v.w};
}

// Each case pairs a computed float list with an expected one, compared element by element within
// 1e-5; expectations built from other operations, such as a * (b * p), pin the multiplication
// order rather than fixed numbers.
TEST(MatrixConvention, Table) {
    const CMatrix4x4 a = GeneralAffine();
    // The nonzero bottom row makes the full 4x4 product differ from an affine one, so these cases
    // exercise the general product.
    const CMatrix4x4 b(0.0f, -1.0f, 0.5f, 1.0f, 2.0f, 0.3f, 0.0f, -3.0f, 0.1f, 0.0f, 1.0f, 2.0f, 0.2f, 0.1f,
                       0.0f, 1.0f);  // not affine: the bottom row counts too
    const CVector4 p(0.7f, -1.3f, 2.1f, 1.0f);
    const CMatrix4x4 ab = a * b;
    const CMatrix4x4 ry = YRotationMatrix(kPi / 2);

    const std::vector<SConventionCase> cases = {
        {"sixteen floats are rows: column 0 is 1, 5, 9, 13",
         [] { return Floats(CMatrix4x4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)); },
         {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}},
        {"array as stored",
         [] {
             const float f[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
             // With true the array is copied as e is stored; with false it is read as rows and
             // transposed, like the sixteen-float constructor.
             return Floats(CMatrix4x4(f, true));
         },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"array transposed",
         [] {
             const float f[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
             return Floats(CMatrix4x4(f, false));
         },
         {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}},
        {"(A*B) p", [&] { return Floats(ab * p); }, Floats(a * (b * p))},
        {"B applied first to a point", [&] { return Floats(ab.TransformPoint4(CVector3(p))); },
         Floats(a * (b * p))},
        {"M *= M equals M*M",
         [&] {
             CMatrix4x4 m = b;
             // Multiplying a matrix by itself in place has to read the whole left operand before
             // writing; matching b * b shows no element is overwritten early.
             m *= m;
             return Floats(m);
         },
         Floats(b * b)},
        {"M *= N equals M*N",
         [&] {
             CMatrix4x4 m = a;
             m *= b;
             return Floats(m);
         },
         Floats(ab)},
        {"RotationY(pi/2) turns column 0 to (0, 0, -1)",
         [&] { return Floats(ry.GetColumn(0)); },
         {0, 0, -1, 0}},
        {"RotationY(pi/2) turns X into -Z", [&] { return Floats(ry * CVector4(1, 0, 0, 0)); }, {0, 0, -1, 0}},
        {"row vector times matrix is the transposed product", [&] { return Floats(p * b); },
         Floats(b.Transpose() * p)},
    };
    for (const SConventionCase& c : cases) {
        const std::vector<float> actual = c.actual();
        // A wrong-sized result stops the test here, before the element loop could read past the
        // shorter list.
        ASSERT_EQ(actual.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], c.expected[i], 1e-5f) << c.name << ", element " << i;
    }
}

TEST(MatrixConvention, ColumnsRowsAndIndexing) {
    // Numbered has rows 1-4, 5-8, 9-12 and 13-16, as the checks below show: column 1 is 2, 6, 10,
    // 14.
    CMatrix4x4 m = Numbered();
    EXPECT_TRUE(Vector4Near(m.GetColumn(1), CVector4(2, 6, 10, 14), 0));
    EXPECT_TRUE(Vector4Near(m.GetRow(1), CVector4(5, 6, 7, 8), 0));
    // operator[] returns column i, stored from e[4i]; for i = 2 that is e[8].
    EXPECT_EQ(&m[2].x, &m.e[8]);

    m.SetColumn(3, CVector3(-1, -2, -3));  // the position, w kept
    EXPECT_TRUE(Vector4Near(m.GetColumn(3), CVector4(-1, -2, -3, 16), 0));
    // Row 3 before this is 13, 14, 15, 16, since the SetColumn above left w = 16, so only its
    // first three become 7, 8, 9.
    m.SetRow(3, CVector3(7, 8, 9));  // the bottom row, e15 kept
    EXPECT_TRUE(Vector4Near(m.GetRow(3), CVector4(7, 8, 9, 16), 0));
    m.SetRow(0, CVector4(0, 1, 2, 3));
    EXPECT_TRUE(Vector4Near(m.GetRow(0), CVector4(0, 1, 2, 3), 0));

    // Rows from the matrix's own columns: the rows are read before anything is written.
    CMatrix4x4 t = Numbered();
    t.SetRows(t[0], t[1], t[2], t[3]);
    EXPECT_TRUE(SameBits(t, Numbered().Transpose()));

    // With true the four vectors are columns, three axes and a position, and the bottom row is set
    // to 0, 0, 0, 1.
    const CMatrix4x4 axes(CVector3(1, 2, 3), CVector3(4, 5, 6), CVector3(7, 8, 9), CVector3(10, 11, 12),
                          true);
    EXPECT_TRUE(SameBits(axes, CMatrix4x4(1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12, 0, 0, 0, 1)));
    // With false they are rows: the fourth vector fills the bottom row with 1 in the corner, and
    // the last column above it is zero.
    const CMatrix4x4 rows(CVector3(1, 2, 3), CVector3(4, 5, 6), CVector3(7, 8, 9), CVector3(10, 11, 12),
                          false);
    EXPECT_TRUE(SameBits(rows, CMatrix4x4(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1)));
    // Four-component vectors as columns: column 0 is 1, 2, 3, 4, which is row 0 of Numbered, hence
    // its transpose.
    const CMatrix4x4 cols4(CVector4(1, 2, 3, 4), CVector4(5, 6, 7, 8), CVector4(9, 10, 11, 12),
                           CVector4(13, 14, 15, 16), true);
    EXPECT_TRUE(SameBits(cols4, Numbered().Transpose()));
}

TEST(MatrixConvention, TransformsAndAffineProducts) {
    const CMatrix4x4 a = GeneralAffine();
    // b holds rotation and scale only; bt adds the translation (1, 2, 3), and with both bottom
    // rows 0, 0, 0, 1 the affine product has to equal the full one.
    const CMatrix4x4 b =
        RotationMatrix(CVector3(0.4f, -0.2f, 1.1f), kRotationZXY) * ScalingMatrix(CVector3(2, 3, 0.5f));
    CMatrix4x4 bt = b;
    bt.SetColumn(3, CVector3(1, 2, 3));

    EXPECT_TRUE(MatrixNear(AffineMultiply(a, bt), a * bt, 1e-5f));
    CMatrix4x4 m = a;
    m.AffineMultiply(bt);
    EXPECT_TRUE(MatrixNear(m, a * bt, 1e-5f));

    // The member form leaves the bottom row as it was; the free form sets 0, 0, 0, 1.
    CMatrix4x4 odd = a;
    odd.SetRow(3, CVector4(0.5f, 0.25f, 0.125f, 2.0f));
    odd.AffineMultiply(bt);
    EXPECT_TRUE(Vector4Near(odd.GetRow(3), CVector4(0.5f, 0.25f, 0.125f, 2.0f), 0));
    CMatrix4x4 oddA = a;
    oddA.SetRow(3, CVector4(0.5f, 0.25f, 0.125f, 2.0f));
    EXPECT_TRUE(Vector4Near(AffineMultiply(oddA, bt).GetRow(3), CVector4(0, 0, 0, 1), 0));

    const CVector3 p(1.0f, -2.0f, 0.5f);
    // TransformPoint treats p as (x, y, z, 1) and so adds the translation; TransformVector uses w
    // = 0 and drops it.
    EXPECT_TRUE(VectorNear(a.TransformPoint(p), CVector3(a * CVector4(p.x, p.y, p.z, 1)), 1e-5f));
    EXPECT_TRUE(VectorNear(a.TransformVector(p), CVector3(a * CVector4(p.x, p.y, p.z, 0)), 1e-5f));
    // The four-component form keeps the fourth row.
    EXPECT_TRUE(Vector4Near(odd.TransformPoint4(p), odd * CVector4(p.x, p.y, p.z, 1), 1e-5f));

    CMatrix4x4 s = a;
    // Scalar scaling multiplies all sixteen elements exactly, so tolerance 0; dividing back may
    // round, so 1e-6.
    s *= 2.0f;
    EXPECT_TRUE(MatrixNear(s, 2.0f * a, 0));
    EXPECT_TRUE(MatrixNear(a * 2.0f, 2.0f * a, 0));
    EXPECT_TRUE(MatrixNear(s / 2.0f, a, 1e-6f));
    s /= 2.0f;
    EXPECT_TRUE(MatrixNear(s, a, 1e-6f));
}

TEST(MatrixConvention, BuildersAndComparison) {
    EXPECT_TRUE(IdentityMatrix().IsIdentity());
    EXPECT_TRUE(IdentityMatrix() == kIdentityMatrix);
    CMatrix4x4 m = kIdentityMatrix;
    // e[4] is row 0 of column 1, off the diagonal.
    m.e[4] = -0.5f;
    EXPECT_FALSE(m.IsIdentity());
    EXPECT_TRUE(m != kIdentityMatrix);
    m.e[4] = 5e-7f;  // within the tolerance
    EXPECT_TRUE(m.IsIdentity());
    // Equality uses the same tolerance: 5e-7 off the identity still compares equal.
    EXPECT_TRUE(m == kIdentityMatrix);

    // Translation fills rows 0 to 2 of the last column; the construction is exact, so bits are
    // compared.
    EXPECT_TRUE(SameBits(TranslationMatrix(CVector3(1, 2, 3)),
                         CMatrix4x4(1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1)));
    EXPECT_TRUE(SameBits(ScalingMatrix(CVector3(2, 3, 4)),
                         CMatrix4x4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1)));
    EXPECT_TRUE(SameBits(ScalingMatrix(5), ScalingMatrix(CVector3(5, 5, 5))));

    // The sign convention: the X rotation carries +Y towards +Z and the Z rotation carries +X
    // towards +Y; both sides use the same sin and cos, so tolerance 0.
    const float s = std::sin(0.3f), c = std::cos(0.3f);
    EXPECT_TRUE(
        MatrixNear(XRotationMatrix(0.3f), CMatrix4x4(1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1), 0));
    EXPECT_TRUE(
        MatrixNear(ZRotationMatrix(0.3f), CMatrix4x4(c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 0));

    // Axis-angle and quaternion agree with the elementary rotations and each other.
    EXPECT_TRUE(MatrixNear(AxisAngleMatrix(CVector3(0, 3, 0), 0.7f), YRotationMatrix(0.7f), 1e-6f));
    const CVector3 axis = Normalise(CVector3(1, -2, 0.5f));
    const float h = 0.9f;
    // The quaternion takes w first, then x, y, z: cos(h/2) and the unit axis times sin(h/2)
    // describe the same turn as AxisAngleMatrix(axis, h).
    const CQuaternion q(std::cos(h / 2), axis.x * std::sin(h / 2), axis.y * std::sin(h / 2),
                        axis.z * std::sin(h / 2));
    EXPECT_TRUE(MatrixNear(CMatrix4x4(q), AxisAngleMatrix(axis, h), 1e-6f));
    // The vector part of the quaternion, not its scalar.
    EXPECT_TRUE(VectorNear(CVector3(CQuaternion(4, 1, 2, 3)), CVector3(1, 2, 3), 0));
    // A zero axis stays zero: only the cosine terms remain.
    const float c9 = std::cos(0.9f);
    EXPECT_TRUE(MatrixNear(AxisAngleMatrix(kZeroVector, 0.9f),
                           CMatrix4x4(c9, 0, 0, 0, 0, c9, 0, 0, 0, 0, c9, 0, 0, 0, 0, 1), 1e-7f));
}

// ---- Failures: message, call stack, target unchanged ----

TEST(MatrixFailures, InvalidParametersRaiseWithTheirNames) {
    // m is the only state the cases can touch; after each failing call it must still match
    // Numbered bit for bit, so no call writes before its arguments are checked.
    CMatrix4x4 m = Numbered();
    CVector3 v;
    float angle;
    struct SCase {
        const char* callStack;
        std::function<void()> f;
    };
    const std::vector<SCase> cases = {
        {"vrn::CMatrix4x4::GetColumn <- ", [&] { m.GetColumn(4); }},
        {"vrn::CMatrix4x4::GetRow <- ", [&] { m.GetRow(4); }},
        {"vrn::CMatrix4x4::SetColumn <- ", [&] { m.SetColumn(4, CVector4(0, 0, 0, 0)); }},
        {"vrn::CMatrix4x4::SetColumn <- ", [&] { m.SetColumn(4, CVector3(0, 0, 0)); }},
        {"vrn::CMatrix4x4::SetRow <- ", [&] { m.SetRow(4, CVector4(0, 0, 0, 0)); }},
        {"vrn::CMatrix4x4::SetRow <- ", [&] { m.SetRow(4, CVector3(0, 0, 0)); }},
        {"vrn::CMatrix4x4::SetRow <- ", [&] { m.SetRow(0xFFFFFFFFu, CVector3(0, 0, 0)); }},
        {"vrn::CMatrix4x4::Set <- ", [&] { m.Set(nullptr, true); }},
        {"vrn::CMatrix4x4::CMatrix4x4 <- ", [&] { CMatrix4x4 n(nullptr, false); }},
        {"vrn::CMatrix4x4::SetRotation <- ", [&] { m.SetRotation(CVector3(1, 2, 3), 6); }},
        {"vrn::CMatrix4x4::GetEulerAngles <- ", [&] { m.GetEulerAngles(nullptr, 0); }},
        {"vrn::CMatrix4x4::GetAxisAngle <- ", [&] { m.GetAxisAngle(nullptr, &angle); }},
        {"vrn::CMatrix4x4::GetAxisAngle <- ", [&] { m.GetAxisAngle(&v, nullptr); }},
    };
    for (const SCase& c : cases) {
        EXPECT_TRUE(RaisesWith(c.f, "Invalid parameter", c.callStack)) << c.callStack;
        EXPECT_TRUE(SameBits(m, Numbered())) << c.callStack << " changed the matrix";
    }
}

// ---- The six rotation orders ----

// The elementary rotations of each order, first-applied on the right.
CMatrix4x4 ElementaryProduct(const CVector3& a, int order) {
    // A reference for the closed forms: for XYZ the X rotation is applied first, so rx stands
    // rightmost and rz leftmost.
    const CMatrix4x4 rx = XRotationMatrix(a.x), ry = YRotationMatrix(a.y), rz = ZRotationMatrix(a.z);
    switch (order) {
    case kRotationXYZ:
        return rz * ry * rx;
    case kRotationXZY:
        return ry * rz * rx;
    case kRotationYZX:
        return rx * rz * ry;
    case kRotationYXZ:
        return rz * rx * ry;
    case kRotationZXY:
        return ry * rx * rz;
    default:
        // Applies Z first, then Y, then X.
        return rx * ry * rz;
    }
}

// The component index of the middle, first-applied and last-applied angles.
struct SOrderAxes {
    int middle, first, last;
};
// Entry 0 reads first X, middle Y, last Z; entry 5 reads first Z, middle Y, last X, as in the
// default branch above.
constexpr SOrderAxes kOrderAxes[6] = {{1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {0, 1, 2}, {0, 2, 1}, {1, 2, 0}};

class RotationOrder : public ::testing::TestWithParam<int> {};

TEST_P(RotationOrder, ClosedFormEqualsElementaryProduct) {
    const int order = GetParam();
    // The zero vector checks that every order gives the identity for no turn.
    for (const CVector3& a : {CVector3(0.3f, 0.2f, 0.1f), CVector3(-1.2f, 2.5f, 0.7f),
                              CVector3(3.0f, -0.4f, -2.9f), CVector3(0, 0, 0)}) {
        const CMatrix4x4 m = RotationMatrix(a, order);
        EXPECT_TRUE(MatrixNear(m, ElementaryProduct(a, order), 1e-6f));
        CMatrix4x4 n = Numbered();
        // Numbered has no zero element, so bit equality shows SetRotation writes all sixteen
        // elements, translation and bottom row included, just as RotationMatrix builds them.
        n.SetRotation(a, order);
        EXPECT_TRUE(SameBits(n, m));
    }
}

TEST_P(RotationOrder, EulerAnglesRoundTrip) {
    const int order = GetParam();
    const SOrderAxes ax = kOrderAxes[order];
    for (const CVector3& base :
         {CVector3(0.3f, 0.2f, 0.1f), CVector3(-2.5f, 1.2f, 3.0f), CVector3(1.0f, -1.3f, -0.4f)}) {
        // Put the middle angle of this order in range (-pi/2, pi/2).
        CVector3 a = base;
        // This only moves a value when the middle index is 2: then first or last is 0, so z swaps
        // with y; for middle 0 or 1 it swaps an element with itself. With base (-2.5, 1.2, 3.0)
        // and middle 2, a becomes (-2.5, 3.0, 1.2).
        std::swap(a[ax.middle], a[ax.first == 0 || ax.last == 0 ? 1 : 0]);
        // With base (-2.5, 1.2, 3.0) and middle index 0, |-2.5| is at least pi/2, so x becomes
        // 0.45; with middle 1 or 2 the middle is 1.2 and kept.
        if (std::fabs(a[ax.middle]) >= kPi / 2) a[ax.middle] = 0.45f;
        CVector3 back;
        RotationMatrix(a, order).GetEulerAngles(&back, order);
        EXPECT_TRUE(VectorNear(back, a, 2e-6f)) << "order " << order;
    }
}

TEST_P(RotationOrder, GimbalLockPutsTheTurnIntoTheLastAngle) {
    const int order = GetParam();
    const SOrderAxes ax = kOrderAxes[order];
    // At plus or minus pi/2 the first and last axes line up, so only their combined turn is
    // defined.
    for (float middle : {kPi / 2, -kPi / 2}) {
        CVector3 a(0, 0, 0);
        a[ax.first] = 0.4f;
        a[ax.middle] = middle;
        a[ax.last] = 0.3f;
        const CMatrix4x4 m = RotationMatrix(a, order);
        CVector3 back;
        m.GetEulerAngles(&back, order);
        // The first-applied angle comes back as exactly 0, not a rounding residue.
        EXPECT_EQ(back[ax.first], 0.0f) << "order " << order;
        EXPECT_NEAR(back[ax.middle], middle, 1e-6f) << "order " << order;
        // The same rotation, with the whole remaining turn in the last-applied angle.
        EXPECT_TRUE(MatrixNear(RotationMatrix(back, order), m, 2e-6f)) << "order " << order;
    }
}

TEST_P(RotationOrder, ScaledMatrixGivesFiniteAngles) {
    // Scale makes the sine element exceed 1; it is clamped, so no square root of a
    // negative number.
    const int order = GetParam();
    const SOrderAxes ax = kOrderAxes[order];
    CVector3 a(0, 0, 0);
    a[ax.first] = 0.2f;
    a[ax.middle] = 1.4f;
    a[ax.last] = -0.6f;
    const CMatrix4x4 m = RotationMatrix(a, order) * ScalingMatrix(1.5f);
    CVector3 back;
    m.GetEulerAngles(&back, order);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::isfinite(back[i])) << "order " << order;
    // sin(1.4), about 0.985, times the scale 1.5 is about 1.48; clamped to 1 it gives a middle
    // angle of pi/2, not the 1.4 that went in.
    EXPECT_NEAR(back[ax.middle], kPi / 2, 1e-6f);
}

TEST_P(RotationOrder, UnitQuaternionMatchesRotation) {
    // Cross-check of the quaternion constructor against each order's closed form.
    const int order = GetParam();
    const CMatrix4x4 m = RotationMatrix(CVector3(0.5f, -0.7f, 1.1f), order);
    CVector3 axis;
    float angle;
    // The recovered axis and angle become a unit quaternion by the half-angle formula, whose
    // matrix must give back m within 1e-5.
    m.GetAxisAngle(&axis, &angle);
    const CQuaternion q(std::cos(angle / 2), axis.x * std::sin(angle / 2), axis.y * std::sin(angle / 2),
                        axis.z * std::sin(angle / 2));
    EXPECT_TRUE(MatrixNear(CMatrix4x4(q), m, 1e-5f));
}

// Range(0, 6) runs the parameter over 0 to 5, one instance per order.
INSTANTIATE_TEST_SUITE_P(AllOrders, RotationOrder, ::testing::Range(0, 6));

TEST(RotationOrderErrors, OrdersOutsideZeroToFiveRaise) {
    for (int order : {-1, 6}) {
        CMatrix4x4 m = Numbered();
        EXPECT_TRUE(RaisesWith([&] { m.SetRotation(CVector3(1, 2, 3), order); }, "Invalid parameter",
                               "vrn::CMatrix4x4::SetRotation <- "));
        // RotationMatrix builds through SetRotation: the stack lists the innermost frame first,
        // each followed by " <- ".
        EXPECT_TRUE(RaisesWith([&] { RotationMatrix(CVector3(1, 2, 3), order); }, "Invalid parameter",
                               "vrn::CMatrix4x4::SetRotation <- vrn::RotationMatrix <- "));
        CVector3 angles(7, 8, 9);
        // GetEulerAngles is called on the const identity; on failure the output keeps 7, 8, 9.
        EXPECT_TRUE(RaisesWith([&] { kIdentityMatrix.GetEulerAngles(&angles, order); }, "Invalid parameter",
                               "vrn::CMatrix4x4::GetEulerAngles <- "));
        EXPECT_TRUE(SameBits(m, Numbered()));
        EXPECT_TRUE(VectorNear(angles, CVector3(7, 8, 9), 0));
    }
}

// ---- Inverses ----

TEST(Inverse, AffineInverseOfScaledShearedAndMirroredFrames) {
    // With false the frame's Z axis points away from the target, giving determinant -1, so this
    // case is a mirror.
    CMatrix4x4 mirrored = FaceTargetMatrix(CVector3(1, 2, 3), CVector3(-4, 0, 2), kYAxis, false);
    CMatrix4x4 sheared = kIdentityMatrix;
    sheared.e[4] = 0.7f;  // x += 0.7 y
    // e[9] is row 1 of column 2: y -= 1.5 z.
    sheared.e[9] = -1.5f;
    sheared.SetColumn(3, CVector3(-3, 5, 2));
    struct SCase {
        const char* name;
        CMatrix4x4 m;
    };
    const std::vector<SCase> cases = {
        {"scaled", TranslationMatrix(CVector3(3, -1, 2)) * ScalingMatrix(CVector3(0.5f, 4, 2))},
        {"sheared", sheared},
        {"mirrored", mirrored},
        {"mirrored by scale", ScalingMatrix(CVector3(-1, 2, 1))},
        {"general", GeneralAffine()},
    };
    for (const SCase& c : cases) {
        // Checking both inv * m and m * inv within 2e-6 covers scale, shear and negative
        // determinants alike.
        const CMatrix4x4 inv = c.m.AffineInverse();
        EXPECT_TRUE(MatrixNear(inv * c.m, kIdentityMatrix, 2e-6f)) << c.name;
        EXPECT_TRUE(MatrixNear(c.m * inv, kIdentityMatrix, 2e-6f)) << c.name;
    }
}

TEST(Inverse, SingularMatrixRaises) {
    CMatrix4x4 m = GeneralAffine();
    // A zero Y axis makes the 3x3 part singular even though the translation column is not zero.
    m.SetColumn(1, CVector3(0, 0, 0));
    EXPECT_TRUE(RaisesWith([&] { m.AffineInverse(); }, "Cannot calculate inverse of singular matrix",
                           "vrn::CMatrix4x4::AffineInverse <- "));
    // Two equal axes are as singular as a zero one.
    m.SetColumn(1, CVector3(m[0]));
    EXPECT_TRUE(RaisesWith([&] { m.AffineInverse(); }, "Cannot calculate inverse of singular matrix",
                           "vrn::CMatrix4x4::AffineInverse <- "));
}

TEST(Inverse, RigidInverseAndTranspose) {
    CMatrix4x4 rigid = RotationMatrix(CVector3(0.3f, -1.1f, 2.0f), kRotationZXY);
    rigid.SetColumn(3, CVector3(4, -5, 6));
    EXPECT_TRUE(MatrixNear(rigid.InverseRotTrans() * rigid, kIdentityMatrix, 2e-6f));
    // For a rotation plus translation, InverseRotTrans agrees with the general AffineInverse
    // within 2e-6.
    EXPECT_TRUE(MatrixNear(rigid.InverseRotTrans(), rigid.AffineInverse(), 2e-6f));

    // In place: the bottom row stays as it was; the copy resets it.
    CMatrix4x4 odd = rigid;
    odd.SetRow(3, CVector4(1, 2, 3, 4));
    CMatrix4x4 inPlace = odd;
    inPlace.MakeInverseRotTrans();
    EXPECT_TRUE(Vector4Near(inPlace.GetRow(3), CVector4(1, 2, 3, 4), 0));
    EXPECT_TRUE(Vector4Near(odd.InverseRotTrans().GetRow(3), CVector4(0, 0, 0, 1), 0));
    // Apart from the bottom row the in-place and copying forms agree: the translation columns
    // match.
    EXPECT_TRUE(VectorNear(CVector3(inPlace[3]), CVector3(rigid.InverseRotTrans()[3]), 1e-6f));

    EXPECT_TRUE(SameBits(Numbered().Transpose().Transpose(), Numbered()));
    EXPECT_TRUE(Vector4Near(Numbered().Transpose().GetColumn(0), Numbered().GetRow(0), 0));
}

// ---- Axis and angle ----

struct SAxisAngleCase {
    const char* name;
    CVector3 axis;
    float angle;
};

TEST(AxisAngle, RoundTrips) {
    const std::vector<SAxisAngleCase> cases = {
        {"quarter turn about Y", kYAxis, kPi / 2},
        {"general", Normalise(CVector3(1, -2, 0.5f)), 1.3f},
        {"large", Normalise(CVector3(-0.3f, 0.4f, 0.9f)), 2.9f},
        {"just below three quarters", Normalise(CVector3(0.6f, 0.0f, 0.8f)), 2.35f},
        // sin(angle) so small that normalising the raw axis would give zero
        {"tiny angle", kXAxis, 4.9e-4f},
        // near a half turn: the axis comes from the symmetric part, its sign from the rest
        {"near half turn", Normalise(CVector3(0.6f, 0.0f, 0.8f)), kPi - 3e-4f},
        {"near half turn, negative", Normalise(CVector3(-0.2f, -0.9f, 0.3f)), kPi - 2e-3f},
        {"near half turn, z largest", Normalise(CVector3(0.1f, -0.3f, -1.0f)), kPi - 0.01f},
    };
    for (const SAxisAngleCase& c : cases) {
        const CMatrix4x4 m = AxisAngleMatrix(c.axis, c.angle);
        CVector3 axis;
        // Starting at -1 shows that GetAxisAngle writes a positive angle.
        float angle = -1;
        m.GetAxisAngle(&axis, &angle);
        ASSERT_GT(angle, 0.0f) << c.name;
        EXPECT_NEAR(Length(axis), 1.0f, 1e-5f) << c.name;
        // acos is coarse next to 0 and pi: the angle is good to a few 1e-4 there.
        EXPECT_NEAR(angle, c.angle, 5e-4f) << c.name;
        // 2e-3 on the axis: near 0 and pi it is recovered from tiny or nearly equal elements.
        EXPECT_TRUE(VectorNear(axis, c.axis, 2e-3f)) << c.name;
        EXPECT_TRUE(MatrixNear(AxisAngleMatrix(axis, angle), m, 1e-3f)) << c.name;
    }
}

TEST(AxisAngle, HalfTurnsAndIdentity) {
    CVector3 axis;
    float angle;
    // The identity has no axis: the angle is exactly 0 and the axis comes back as Z.
    kIdentityMatrix.GetAxisAngle(&axis, &angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_TRUE(VectorNear(axis, kZAxis, 0));

    const std::vector<SAxisAngleCase> halfTurns = {
        {"Z", kZAxis, kPi},
        {"X", kXAxis, kPi},
        {"Y", kYAxis, kPi},
        {"diagonal", Normalise(CVector3(1, 1, 1)), kPi},
        {"x largest", Normalise(CVector3(0.9f, -0.3f, 0.2f)), kPi},
        {"y largest", Normalise(CVector3(0.3f, -0.9f, 0.2f)), kPi},
    };
    for (const SAxisAngleCase& c : halfTurns) {
        // Exact half-turn matrices (2 a a^T - I), as the half-turn branch expects them.
        const CVector3& a = c.axis;
        const CMatrix4x4 m(2 * a.x * a.x - 1, 2 * a.x * a.y, 2 * a.x * a.z, 0, 2 * a.x * a.y,
                           2 * a.y * a.y - 1, 2 * a.y * a.z, 0, 2 * a.x * a.z, 2 * a.y * a.z,
                           2 * a.z * a.z - 1, 0, 0, 0, 0, 1);
        m.GetAxisAngle(&axis, &angle);
        // acos near -1 moves in steps of about 5e-4.
        EXPECT_NEAR(angle, kPi, 1e-3f) << c.name;
        // The largest diagonal element picks the formula, whose own component is positive.
        const bool yFormulaFlips = a.y < 0 && std::fabs(a.y) > std::fabs(a.x);
        const CVector3 expected = yFormulaFlips ? CVector3(-a.x, -a.y, -a.z) : a;
        EXPECT_TRUE(VectorNear(axis, expected, 1e-6f)) << c.name;
    }
    // A built half turn about Z gives about pi and (0, 0, 1).
    ZRotationMatrix(kPi).GetAxisAngle(&axis, &angle);
    EXPECT_NEAR(angle, kPi, 1e-3f);
    EXPECT_TRUE(VectorNear(axis, kZAxis, 1e-6f));
}

TEST(AxisAngle, NonZeroAngleAlwaysHasAUnitAxis) {
    // Sweep the angles where sin(angle) is tiny, about several axes.
    for (const CVector3& raw :
         {CVector3(1, 0, 0), CVector3(0, 1, 0), CVector3(0, 0, 1), CVector3(1, 2, 3), CVector3(-3, 1, -1)}) {
        const CVector3 a = Normalise(raw);
        // From 1e-5 by factors of 1.3 up to 2e-3, about twenty angles, each tried as t and as pi -
        // t.
        for (float angle = 1e-5f; angle < 2e-3f; angle *= 1.3f) {
            for (float t : {angle, kPi - angle}) {
                CVector3 axis;
                float got;
                AxisAngleMatrix(a, t).GetAxisAngle(&axis, &got);
                // An angle of exactly 0 is allowed, but then the axis must be the Z default;
                // otherwise it must be a unit axis whose dot with a exceeds 0.99, within about 8
                // degrees.
                if (got == 0.0f) {
                    EXPECT_TRUE(VectorNear(axis, kZAxis, 0));
                } else {
                    EXPECT_NEAR(Length(axis), 1.0f, 1e-5f) << "angle " << t;
                    EXPECT_GT(axis.x * a.x + axis.y * a.y + axis.z * a.z, 0.99f) << "angle " << t;
                }
            }
        }
    }
}

// ---- Facing a target ----

float Dot(const CVector3& a, const CVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Scalar triple product of the first three columns, the determinant of the 3x3 part: +1 for a
// proper frame, -1 for a mirrored one.
float Determinant3(const CMatrix4x4& m) {
    return Dot(CVector3(m[0]), Cross(CVector3(m[1]), CVector3(m[2])));
}

TEST(FaceTarget, OrthonormalFrameTowardsTheTarget) {
    const CVector3 p(1, 2, 3);
    for (const CVector3& target : {CVector3(5, 2, 3), CVector3(-4, 7, 0), CVector3(1, 0, -6)}) {
        CMatrix4x4 m = ScalingMatrix(3);  // scales are lost
        // A bottom row other than 0, 0, 0, 1, to show FaceTarget keeps it.
        m.SetRow(3, CVector4(0.25f, 0.5f, 0.75f, 1));
        m.SetColumn(3, p);
        // The axes are rebuilt from the position in column 3 and the target; the scale of 3 is
        // dropped.
        m.FaceTarget(target, kYAxis, true);
        const CVector3 x(m[0]), y(m[1]), z(m[2]);
        EXPECT_NEAR(Length(x), 1, 1e-6f);
        EXPECT_NEAR(Length(y), 1, 1e-6f);
        EXPECT_NEAR(Length(z), 1, 1e-6f);
        EXPECT_NEAR(Dot(x, y), 0, 1e-6f);
        EXPECT_NEAR(Dot(y, z), 0, 1e-6f);
        EXPECT_NEAR(Dot(x, z), 0, 1e-6f);
        EXPECT_NEAR(Determinant3(m), 1, 1e-5f);
        // The Z axis points from the position towards the target.
        EXPECT_TRUE(VectorNear(z, Normalise(target - p), 1e-6f));
        EXPECT_GT(y.y, 0.0f);  // up stays up
        // Position and the w components are kept.
        EXPECT_TRUE(Vector4Near(m.GetRow(3), CVector4(0.25f, 0.5f, 0.75f, 1), 0));
        EXPECT_TRUE(VectorNear(CVector3(m[3]), p, 0));

        // The same frame from the free function; away from the target it is mirrored.
        CMatrix4x4 built = FaceTargetMatrix(p, target, kYAxis, true);
        // FaceTargetMatrix gives a 0, 0, 0, 1 bottom row, so m's is reset before the exact
        // comparison.
        m.SetRow(3, CVector4(0, 0, 0, 1));
        EXPECT_TRUE(MatrixNear(built, m, 0));
        const CMatrix4x4 away = FaceTargetMatrix(p, target, kYAxis, false);
        EXPECT_TRUE(VectorNear(CVector3(away[0]), x, 1e-6f));
        EXPECT_TRUE(VectorNear(CVector3(away[1]), y, 1e-6f));
        // Only Z flips while X and Y stay, so the determinant becomes -1.
        EXPECT_TRUE(VectorNear(CVector3(away[2]), CVector3(-z.x, -z.y, -z.z), 1e-6f));
        EXPECT_NEAR(Determinant3(away), -1, 1e-5f);
    }
}

TEST(FaceTarget, DegenerateTargets) {
    // Straight above: up and the view line are parallel, X and Y are zero.
    const CMatrix4x4 above = FaceTargetMatrix(CVector3(1, 2, 3), CVector3(1, 9, 3), kYAxis, true);
    EXPECT_TRUE(VectorNear(CVector3(above[0]), kZeroVector, 0));
    EXPECT_TRUE(VectorNear(CVector3(above[1]), kZeroVector, 0));
    EXPECT_TRUE(VectorNear(CVector3(above[2]), kYAxis, 1e-6f));
    // At the position: all three axes are zero.
    CMatrix4x4 at = TranslationMatrix(CVector3(1, 2, 3));
    // The translation stays (1, 2, 3) even though no axis can be formed.
    at.FaceTarget(CVector3(1, 2, 3), kYAxis, true);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(VectorNear(CVector3(at[i]), kZeroVector, 0));
    EXPECT_TRUE(VectorNear(CVector3(at[3]), CVector3(1, 2, 3), 0));
}

}  // namespace
