/*
 * Checks CPositionMatrix, a 4x4 matrix the tests treat as a frame: column 3 holds the position,
 * and the lengths of columns 0 to 2 are the per-axis scales. Each test starts from a fresh
 * ScaledFrame() or the identity, changes it through one group of members, and compares the result
 * with a matrix built from the free TranslationMatrix, RotationMatrix and ScalingMatrix helpers or
 * with an untouched copy. The groups are: moves, world and local turns, Euler angles, scales, and
 * a zero-length axis. Tolerance 0 or SameBits is used wherever a member is expected to leave
 * values exactly as they were.
 */
#include "vrn/common/CPositionMatrix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "MathsTestUtil.h"

using namespace vrn;
using mathtest::MatrixNear;
using mathtest::RaisesWith;
using mathtest::SameBits;
using mathtest::Vector4Near;
using mathtest::VectorNear;

namespace {

constexpr float kPi = 3.14159265358979f;

// A placed, turned frame with scales (1, 2, 3).
CPositionMatrix ScaledFrame() {
    // Built anew on every call, so each caller gets an identical frame that can also serve as the
    // exact reference in SameBits checks.
    return CPositionMatrix(CVector3(4, -5, 6), CVector3(0.3f, 0.2f, 0.1f), kRotationZXY, CVector3(1, 2, 3));
}

// Drops w and normalises the column, which gives the axis direction with its scale removed.
CVector3 Unit(const CVector4& column) {
    return Normalise(CVector3(column));
}

TEST(PositionMatrix, ConstructionAndPosition) {
    const CPositionMatrix m = ScaledFrame();
    // Scaling is applied first, then the ZXY rotation, then the translation.
    EXPECT_TRUE(MatrixNear(m,
                           TranslationMatrix(CVector3(4, -5, 6)) *
                               RotationMatrix(CVector3(0.3f, 0.2f, 0.1f), kRotationZXY) *
                               ScalingMatrix(CVector3(1, 2, 3)),
                           1e-6f));
    EXPECT_TRUE(VectorNear(m.GetScale(), CVector3(1, 2, 3), 1e-6f));
    EXPECT_EQ(m.GetX(), 4.0f);
    EXPECT_EQ(m.GetY(), -5.0f);
    EXPECT_EQ(m.GetZ(), 6.0f);
    // The matrix is the frame itself: what is written through it moves the frame.
    CPositionMatrix live = ScaledFrame();
    // Element 12 is what GetX reads back, so the position's x sits in column 3, row 0 of the flat
    // array.
    live.GetMatrix().e[12] = -8.0f;
    live.GetMatrix().SetColumn(0, CVector4(3, 0, 0, 0));
    EXPECT_EQ(live.GetX(), -8.0f);
    EXPECT_TRUE(VectorNear(live.GetScale(), CVector3(3, 2, 3), 1e-6f));
    // The writes went only to live, so m still matches a fresh frame bit for bit.
    EXPECT_TRUE(SameBits(m.GetMatrix(), ScaledFrame()));

    CPositionMatrix p(kIdentityMatrix);
    p.SetX(1);
    p.SetY(2);
    p.SetZ(3);
    p.MoveX(1);
    p.MoveY(-1);
    p.MoveZ(0.5f);
    // The position is 1+1, 2-1 and 3+0.5, giving (2, 1, 3.5) exactly.
    EXPECT_TRUE(VectorNear(CVector3(p[3]), CVector3(2, 1, 3.5f), 0));
    p.Move(CVector3(-2, -1, -3.5f));
    // Moving back by the summed offset returns the position to exactly zero, which makes the
    // matrix the identity again.
    EXPECT_TRUE(p.IsIdentity());
    p.SetPosition(CVector3(7, 8, 9));
    // SetPosition changes only x, y and z, so w stays 1.
    EXPECT_TRUE(Vector4Near(p[3], CVector4(7, 8, 9, 1), 0));

    p = ScaledFrame();
    EXPECT_TRUE(SameBits(p, ScaledFrame()));
    // Assigning the object's own matrix to it must leave every bit unchanged.
    p = p.GetMatrix();  // self-assignment
    EXPECT_TRUE(SameBits(p, ScaledFrame()));
}

TEST(PositionMatrix, LocalMovesAreInScaledUnits) {
    CPositionMatrix m(kIdentityMatrix);
    // Column 2 has length 2, so one local unit along Z is two world units: the position becomes
    // (0, 0, 2).
    m.SetColumn(2, CVector4(0, 0, 2, 0));
    m.MoveLocalZ(1);
    EXPECT_TRUE(Vector4Near(m[3], CVector4(0, 0, 2, 1), 0));

    const CPositionMatrix f = ScaledFrame();
    CPositionMatrix g = f;
    g.MoveLocal(CVector3(1, -2, 0.5f));
    // MoveLocal(v) is expected to land where the frame maps the local point v, which includes
    // rotation and scale.
    const CVector3 expected = f.TransformPoint(CVector3(1, -2, 0.5f));
    EXPECT_TRUE(VectorNear(CVector3(g[3]), expected, 1e-5f));
    EXPECT_EQ(g[3].w, 1.0f);
    CPositionMatrix h = f;
    h.MoveLocalX(1);
    h.MoveLocalY(-2);
    h.MoveLocalZ(0.5f);
    // The three single-axis moves add up to the same point as one MoveLocal.
    EXPECT_TRUE(VectorNear(CVector3(h[3]), expected, 1e-5f));
}

TEST(PositionMatrix, WorldRotationTurnsInPlace) {
    CPositionMatrix m(TranslationMatrix(CVector3(5, 0, 0)));
    // The turn is about the frame's own position, so (5, 0, 0) stays put while the X axis turns
    // from (1,0,0) to (0,0,-1).
    m.RotateY(kPi / 2);
    EXPECT_TRUE(VectorNear(CVector3(m[3]), CVector3(5, 0, 0), 0));
    EXPECT_TRUE(Vector4Near(m[0], CVector4(0, 0, -1, 0), 1e-6f));

    // About the world axes, whatever the frame's own orientation; scales kept.
    const CPositionMatrix f = ScaledFrame();
    struct SCase {
        void (CPositionMatrix::*rotate)(float);
        CMatrix4x4 (*rotation)(float);
    };
    for (const SCase& c : {SCase{&CPositionMatrix::RotateX, XRotationMatrix},
                           SCase{&CPositionMatrix::RotateY, YRotationMatrix},
                           SCase{&CPositionMatrix::RotateZ, ZRotationMatrix}}) {
        CPositionMatrix g = f;
        (g.*c.rotate)(0.7f);
        // A world turn multiplies the rotation on the left, which also rotates column 3; restoring
        // f's position gives the expected turn-in-place.
        CMatrix4x4 expected = c.rotation(0.7f) * f;
        expected.SetColumn(3, CVector3(f[3]));
        EXPECT_TRUE(MatrixNear(g, expected, 1e-6f));
        EXPECT_TRUE(VectorNear(g.GetScale(), CVector3(1, 2, 3), 1e-5f));
    }
}

TEST(PositionMatrix, LocalRotationKeepsEachAxisScale) {
    const CPositionMatrix f = ScaledFrame();
    struct SCase {
        void (CPositionMatrix::*rotate)(float);
        CMatrix4x4 (*rotation)(float);
        int fixed;  // the axis turned about
    };
    for (const SCase& c : {SCase{&CPositionMatrix::RotateLocalX, XRotationMatrix, 0},
                           SCase{&CPositionMatrix::RotateLocalY, YRotationMatrix, 1},
                           SCase{&CPositionMatrix::RotateLocalZ, ZRotationMatrix, 2}}) {
        CPositionMatrix g = f;
        (g.*c.rotate)(0.9f);
        EXPECT_TRUE(VectorNear(g.GetScale(), CVector3(1, 2, 3), 1e-5f)) << c.fixed;
        // The axis being turned about keeps its exact bits, as does the position on the next line.
        EXPECT_TRUE(Vector4Near(g[c.fixed], f[c.fixed], 0)) << c.fixed;
        EXPECT_TRUE(Vector4Near(g[3], f[3], 0)) << c.fixed;
        // The directions turn as the unscaled frame does about its own axis.
        CMatrix4x4 unit = f;
        for (int i = 0; i < 3; ++i)
            unit.SetColumn(i, Unit(f[i]));
        // Multiplying on the right turns the frame about its own axis; the directions are compared
        // with scale removed, because g keeps its lengths.
        const CMatrix4x4 turned = unit * c.rotation(0.9f);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(VectorNear(Unit(g[i]), CVector3(turned[i]), 1e-5f)) << c.fixed << ", " << i;
    }
}

TEST(PositionMatrix, EulerAngles) {
    CPositionMatrix m(kIdentityMatrix);
    m.SetEulerAngles(CVector3(0.3f, 0.2f, 0.1f), kRotationZXY);
    EXPECT_TRUE(VectorNear(m.GetEulerAngles(kRotationZXY), CVector3(0.3f, 0.2f, 0.1f), 1e-6f));

    CPositionMatrix s(TranslationMatrix(CVector3(1, 2, 3)) * ScalingMatrix(2));
    s.SetEulerAngles(CVector3(-0.5f, 1.0f, 2.0f), kRotationXYZ);
    EXPECT_TRUE(VectorNear(s.GetScale(), CVector3(2, 2, 2), 1e-6f));
    EXPECT_TRUE(VectorNear(CVector3(s[3]), CVector3(1, 2, 3), 0));
    EXPECT_TRUE(MatrixNear(s,
                           TranslationMatrix(CVector3(1, 2, 3)) *
                               RotationMatrix(CVector3(-0.5f, 1.0f, 2.0f), kRotationXYZ) * ScalingMatrix(2),
                           1e-6f));
}

TEST(PositionMatrix, BadOrderRaisesWithoutAddingANameAndChangesNothing) {
    // -1 and 6 are both refused as orders.
    for (int order : {-1, 6}) {
        CPositionMatrix m = ScaledFrame();
        // The call stack names only the CMatrix4x4 member, so CPositionMatrix adds no entry of its
        // own.
        EXPECT_TRUE(RaisesWith([&] { m.SetEulerAngles(CVector3(1, 2, 3), order); }, "Invalid parameter",
                               "vrn::CMatrix4x4::SetRotation <- "));
        // The failed call leaves every bit of m as it was.
        EXPECT_TRUE(SameBits(m, ScaledFrame()));
        EXPECT_TRUE(RaisesWith([&] { m.GetEulerAngles(order); }, "Invalid parameter",
                               "vrn::CMatrix4x4::GetEulerAngles <- "));
        // The constructor takes the same path and raises the same error.
        EXPECT_TRUE(RaisesWith(
            [&] { CPositionMatrix(CVector3(0, 0, 0), CVector3(0, 0, 0), order, CVector3(1, 1, 1)); },
            "Invalid parameter", "vrn::CMatrix4x4::SetRotation <- "));
    }
}

TEST(PositionMatrix, Scales) {
    CPositionMatrix m(kIdentityMatrix);
    m.SetColumn(0, CVector4(2, 0, 0, 0));
    CPositionMatrix n = m;
    // SetScaleX sets the column length from 2 to 3. ScaleX multiplies it instead, giving 2 * 3 =
    // 6.
    m.SetScaleX(3);
    EXPECT_TRUE(Vector4Near(m[0], CVector4(3, 0, 0, 0), 0));
    n.ScaleX(3);
    EXPECT_TRUE(Vector4Near(n[0], CVector4(6, 0, 0, 0), 0));

    CPositionMatrix f = ScaledFrame();
    EXPECT_NEAR(f.GetScaleX(), 1, 1e-6f);
    EXPECT_NEAR(f.GetScaleY(), 2, 1e-6f);
    EXPECT_NEAR(f.GetScaleZ(), 3, 1e-6f);
    f.SetScaleY(0.5f);
    f.SetScaleZ(4);
    EXPECT_TRUE(VectorNear(f.GetScale(), CVector3(1, 0.5f, 4), 1e-6f));
    f.SetScale(CVector3(3, 2, 1));
    EXPECT_TRUE(VectorNear(f.GetScale(), CVector3(3, 2, 1), 1e-6f));
    f.SetScale(2);
    EXPECT_TRUE(VectorNear(f.GetScale(), CVector3(2, 2, 2), 1e-6f));
    f.Scale(1.5f);
    // Each scale of 2 times 1.5 gives 3. The tolerance is wider because the scaling is done twice.
    EXPECT_TRUE(VectorNear(f.GetScale(), CVector3(3, 3, 3), 1e-5f));
    f.ScaleY(2);
    f.ScaleZ(0.5f);
    // The Y scale goes from 3 * 2 to 6, and the Z scale from 3 * 0.5 to 1.5.
    EXPECT_TRUE(VectorNear(f.GetScale(), CVector3(3, 6, 1.5f), 1e-5f));
    // Directions and the position never change with the scale.
    const CPositionMatrix g = ScaledFrame();
    // g is a fresh frame, so this compares f's directions after all the rescaling with the
    // original ones.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(VectorNear(Unit(f[i]), Unit(g[i]), 1e-6f));
    EXPECT_TRUE(Vector4Near(f[3], g[3], 0));
}

TEST(PositionMatrix, ZeroScaleColumnStaysZeroWithoutNaN) {
    CPositionMatrix m = ScaledFrame();
    // A zero Y column has no length, so any rescaling or turning that divided by its length would
    // produce NaN or infinity.
    m.SetColumn(1, CVector4(0, 0, 0, 0));
    CPositionMatrix n = m;
    n.SetScaleY(5);
    n.SetScale(2);
    n.SetScale(CVector3(1, 1, 1));
    n.RotateLocalX(0.4f);
    n.RotateLocalZ(0.4f);
    for (float v : n.e)
        EXPECT_TRUE(std::isfinite(v));
    // No scale setter can bring back a zero axis. Y stays 0 even after SetScaleY(5) and
    // SetScale(2).
    EXPECT_TRUE(VectorNear(n.GetScale(), CVector3(1, 0, 1), 1e-6f));

    // The other axis turns as it would in the frame with a non-zero Y.
    CPositionMatrix turned = m;
    turned.RotateLocalX(0.4f);
    CPositionMatrix reference = ScaledFrame();
    reference.RotateLocalX(0.4f);
    EXPECT_TRUE(Vector4Near(turned[1], CVector4(0, 0, 0, 0), 0));
    // Column 2 matches the same turn made on the frame whose Y column is intact.
    EXPECT_TRUE(Vector4Near(turned[2], reference[2], 1e-5f));
}

}  // namespace
