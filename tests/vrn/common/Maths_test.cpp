/*
 * Tests the maths helpers: the scalar tolerance and trigonometry wrappers, Round over all its
 * methods and refused inputs, vector normalising and arithmetic, and aligned allocation of raw
 * blocks and of CAlignedMatrix4x4 arrays. Table tests drive one call per row and print the row's
 * inputs on failure. Refused inputs are checked through RaisesWith for both the message and the
 * single-entry call stack.
 */
#include "vrn/common/Maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "MathsTestUtil.h"
#include "vrn/common/AlignedAlloc.h"
#include "vrn/common/CAlignedMatrix4x4.h"
#include "vrn/common/CColour.h"
#include "vrn/common/CVector3.h"
#include "vrn/common/CVector4.h"

using namespace vrn;
using mathtest::RaisesWith;
using mathtest::Vector4Near;
using mathtest::VectorNear;

namespace {

TEST(Scalar, ToleranceIsStrict) {
    // Both sides of the tolerance: strictly below it is zero or equal, at it is not.
    EXPECT_TRUE(IsZero(std::nextafter(kTolerance, 0.0f)));
    EXPECT_FALSE(IsZero(kTolerance));
    EXPECT_FALSE(AreEqual(3.0f, 3.0f + 4 * kTolerance));
    EXPECT_TRUE(IsZero(0.0f));
    EXPECT_TRUE(IsZero(-9.9e-7f));
    EXPECT_FALSE(IsZero(1e-6f));
    EXPECT_FALSE(IsZero(-1e-6f));
    // A difference of 5e-7 counts as equal, while 2e-6 does not.
    EXPECT_TRUE(AreEqual(1.0f, 1.0f + 5e-7f));
    EXPECT_FALSE(AreEqual(2.0f, 2.0f + 2e-6f));
    float s, c;
    SinCos(0.5f, s, c);
    EXPECT_EQ(s, Sin(0.5f));
    EXPECT_EQ(c, Cos(0.5f));
    EXPECT_FLOAT_EQ(InvSqrt(4.0f), 0.5f);
    // ATan2(1, 0) is pi/2, which shows the y argument comes first.
    EXPECT_FLOAT_EQ(ATan2(1.0f, 0.0f), 1.5707964f);  // y first
}

TEST(Round, Table) {
    struct SCase {
        unsigned int value, multiple;
        int method;
        unsigned int expected;
    };
    // kRoundExact returns the value only when it is already a multiple, otherwise kRoundNotExact;
    // 0 counts as a multiple.
    const std::vector<SCase> cases = {
        {17, 16, kRoundExact, kRoundNotExact},
        {32, 16, kRoundExact, 32},
        {0, 16, kRoundExact, 0},
        {17, 16, kRoundDown, 16},
        {15, 16, kRoundDown, 0},
        {17, 16, kRoundUp, 32},
        {32, 16, kRoundUp, 32},
        {0, 16, kRoundUp, 0},
        {24, 16, kRoundNearest, 32},  // a half rounds up
        {23, 16, kRoundNearest, 16},
        {7, 1, kRoundNearest, 7},
        {5, 3, kRoundNearest, 6},
        {0x7FFFFFFFu, 2, kRoundDown, 0x7FFFFFFEu},
        {0xFFFFFFF0u, 16, kRoundExact, 0xFFFFFFF0u},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Round(c.value, c.multiple, c.method), c.expected)
            << c.value << ", " << c.multiple << ", method " << c.method;
}

TEST(Round, BadMethodOrMultipleRaises) {
    for (int method : {4, -1, 100})
        EXPECT_TRUE(RaisesWith([&] { Round(17, 16, method); }, "Invalid rounding method", "vrn::Round <- "));
    // Nothing is a multiple of 0: refused instead of dividing by zero.
    for (int method : {0, 1, 2, 3})
        EXPECT_TRUE(RaisesWith([&] { Round(17, 0, method); }, "Invalid parameter", "vrn::Round <- "));
}

TEST(Vectors, Normalise) {
    struct SCase {
        CVector3 in, expected;
    };
    const std::vector<SCase> cases = {
        {CVector3(3, 0, 4), CVector3(0.6f, 0, 0.8f)},
        {CVector3(0, -2, 0), CVector3(0, -1, 0)},
        {CVector3(0, 0, 0), CVector3(0, 0, 0)},
        {CVector3(5e-4f, 5e-4f, 5e-4f), CVector3(0, 0, 0)},  // squared length below the tolerance
        {CVector3(1e-3f, 0, 0), CVector3(1, 0, 0)},          // squared length just at it
    };
    for (const SCase& c : cases) {
        // The free Normalise and the member Normalise must agree on every row, including those
        // that give zero.
        EXPECT_TRUE(VectorNear(Normalise(c.in), c.expected, 1e-6f));
        CVector3 v = c.in;
        v.Normalise();
        EXPECT_TRUE(VectorNear(v, c.expected, 1e-6f));
    }
}

TEST(Vectors, Operations) {
    const CVector3 a(1, 2, 3), b(4, 6, 3);
    EXPECT_TRUE(VectorNear(a - b, CVector3(-3, -4, 0), 0));
    EXPECT_TRUE(VectorNear(Cross(kXAxis, kYAxis), kZAxis, 0));
    // Each component is the standard cross product of a = (1,2,3) and b = (4,6,3), giving (-12, 9,
    // -2).
    EXPECT_TRUE(VectorNear(Cross(a, b), CVector3(2 * 3 - 3 * 6, 3 * 4 - 1 * 3, 1 * 6 - 2 * 4), 0));
    // 4 + 9 + 36 = 49, whose root is 7.
    EXPECT_FLOAT_EQ(Length(CVector3(2, 3, 6)), 7.0f);
    // a - b = (-3, -4, 0), so the distance is 5 and its square is 25.
    EXPECT_FLOAT_EQ(a.DistanceTo(b), 5.0f);
    EXPECT_FLOAT_EQ(Distance(a, b), 5.0f);
    EXPECT_FLOAT_EQ(DistanceSquared(a, b), 25.0f);

    CVector3 v(0, 0, 0);
    v.Set(7, 8, 9);
    v[1] = -8;
    EXPECT_TRUE(VectorNear(v, CVector3(7, -8, 9), 0));
    // The quaternion's first argument is left out, so the conversion keeps the last three values.
    EXPECT_TRUE(VectorNear(CVector3(CQuaternion(0.5f, 1, 2, 3)), CVector3(1, 2, 3), 0));

    CVector4 w(1, 2, 3, 4);
    w *= 2;
    EXPECT_TRUE(Vector4Near(w, CVector4(2, 4, 6, 8), 0));
    w /= 4;
    EXPECT_TRUE(Vector4Near(w, CVector4(0.5f, 1, 1.5f, 2), 0));
    w += CVector4(1, 1, 1, 1);
    w[3] = 0;
    // The steps are (1,2,3,4) times 2, then divided by 4 to give (0.5,1,1.5,2), then plus 1 each,
    // and finally w is set to 0.
    EXPECT_TRUE(Vector4Near(w, CVector4(1.5f, 2, 2.5f, 0), 0));
    EXPECT_TRUE(Vector4Near(2.0f * w + CVector4(0, 0, 0, 1), CVector4(3, 4, 5, 1), 0));
    // Converting a CVector4 to a CVector3 drops w.
    const CVector3 xyz = w;
    EXPECT_TRUE(VectorNear(xyz, CVector3(1.5f, 2, 2.5f), 0));

    const CColour colour(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(colour.r, 0.1f);
    EXPECT_EQ(colour.a, 0.4f);
}

TEST(AlignedAllocation, BlocksAreAligned) {
    for (std::size_t alignment : {1u, 2u, 8u, 16u, 64u, 4096u}) {
        for (std::size_t size : {0u, 1u, 15u, 100u}) {
            void* block = AlignedNew(size, alignment);
            // Even a zero-byte request returns a usable non-null block.
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u);
            AlignedDelete(block);
        }
    }
    // Freeing null is accepted.
    AlignedDelete(nullptr);
    // Alignments 0, 3 and 24 are refused; every accepted one above is a power of two.
    for (std::size_t alignment : {0u, 3u, 24u})
        EXPECT_TRUE(
            RaisesWith([&] { AlignedNew(16, alignment); }, "Invalid parameter", "vrn::AlignedNew <- "));
}

TEST(AlignedAllocation, MatrixArraysAreAlignedBlocks) {
    std::vector<CAlignedMatrix4x4*> arrays;
    for (int n = 1; n <= 9; ++n) {
        CAlignedMatrix4x4* a = new CAlignedMatrix4x4[n];
        // Array new of CAlignedMatrix4x4 is expected to return 16-byte aligned storage for every
        // count from 1 to 9.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
        for (int i = 0; i < n; ++i)
            a[i] = kIdentityMatrix;
        EXPECT_TRUE(a[n - 1].IsIdentity());
        arrays.push_back(a);
    }
    for (CAlignedMatrix4x4* a : arrays)
        delete[] a;

    CAlignedMatrix4x4 m = TranslationMatrix(CVector3(1, 2, 3));
    m = m;  // self-assignment keeps the matrix
    // Element 13 is the translation's y, so a value of 2 shows self-assignment left the matrix
    // intact.
    EXPECT_EQ(m.e[13], 2.0f);
}

}  // namespace
