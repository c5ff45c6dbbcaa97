/*
 * Provides gtest assertion helpers shared by the maths tests: near-equality for matrices and 3-
 * and 4-component vectors, an exact element comparison, and a check that a call raises
 * CFatalException with a given message and call stack. The Near helpers return an AssertionResult,
 * so a failure reports the first differing element or the whole vector.
 */
#pragma once
// Shared helpers of the maths tests.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "vrn/common/CFatalException.h"
#include "vrn/common/CMatrix4x4.h"

namespace mathtest {

inline ::testing::AssertionResult MatrixNear(const vrn::CMatrix4x4& actual, const vrn::CMatrix4x4& expected,
                                             float tolerance) {
    for (int k = 0; k < 16; ++k) {
        // The test is written as not-less-or-equal so that a NaN on either side counts as a
        // failure instead of passing.
        if (!(std::fabs(actual.e[k] - expected.e[k]) <= tolerance))
            return ::testing::AssertionFailure()
                   << "element e" << k << " is " << actual.e[k] << ", expected " << expected.e[k];
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult VectorNear(const vrn::CVector3& actual, const vrn::CVector3& expected,
                                             float tolerance) {
    for (int i = 0; i < 3; ++i) {
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
            return ::testing::AssertionFailure()
                   << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") expected (" << expected.x
                   << ", " << expected.y << ", " << expected.z << ")";
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Vector4Near(const vrn::CVector4& actual, const vrn::CVector4& expected,
                                              float tolerance) {
    for (int i = 0; i < 4; ++i) {
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
            return ::testing::AssertionFailure()
                   << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w
                   << ") expected (" << expected.x << ", " << expected.y << ", " << expected.z << ", "
                   << expected.w << ")";
    }
    return ::testing::AssertionSuccess();
}

// Runs f, which must throw a CFatalException with the message and exactly this call stack.
inline ::testing::AssertionResult RaisesWith(const std::function<void()>& f, const std::string& message,
                                             const std::string& callStack) {
    try {
        // If f returns normally, control falls through to the final "no exception" failure.
        f();
    } catch (const vrn::CFatalException& e) {
        if (e.GetMessage() != message)
            return ::testing::AssertionFailure() << "message \"" << e.GetMessage() << "\"";
        if (e.GetCallStack() != callStack)
            return ::testing::AssertionFailure() << "call stack \"" << e.GetCallStack() << "\"";
        // A thrown exception must also carry a positive source line.
        if (e.GetLine() <= 0) return ::testing::AssertionFailure() << "line " << e.GetLine();
        return ::testing::AssertionSuccess();
    } catch (...) {
        // Any exception type other than CFatalException fails.
        return ::testing::AssertionFailure() << "another exception";
    }
    return ::testing::AssertionFailure() << "no exception";
}

// A matrix with every element distinct, to see what an operation leaves alone.
inline vrn::CMatrix4x4 Numbered() {
    return vrn::CMatrix4x4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
}

// Compares with ==, so 0 and -0 count as equal and a NaN element never matches itself.
inline bool SameBits(const vrn::CMatrix4x4& a, const vrn::CMatrix4x4& b) {
    for (int k = 0; k < 16; ++k)
        if (a.e[k] != b.e[k]) return false;
    return true;
}

}  // namespace mathtest
