// Helpers of the public scene-node tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "kove/CKovException.h"
#include "vrn/common/CMatrix4x4.h"

namespace kove::test {

// Compares all 16 elements of e in index order and fails at the first that differs by more than
// tolerance, naming its index; the default 1e-5 is tighter than VectorNear's 1e-4.
inline testing::AssertionResult MatrixNear(const vrn::CMatrix4x4& actual, const vrn::CMatrix4x4& expected,
                                           float tolerance = 1e-5f) {
    // Written as not (difference <= tolerance) so that a NaN difference, which compares false,
    // counts as a mismatch.
    for (int k = 0; k < 16; ++k)
        if (!(std::fabs(actual.e[k] - expected.e[k]) <= tolerance))
            return testing::AssertionFailure()
                   << "element e" << k << " is " << actual.e[k] << ", expected " << expected.e[k];
    return testing::AssertionSuccess();
}

inline testing::AssertionResult VectorNear(const vrn::CVector3& actual, const vrn::CVector3& expected,
                                           float tolerance = 1e-4f) {
    // Checks components 0 to 2 through operator[], but the failure message prints both whole
    // vectors by x, y and z.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
            return testing::AssertionFailure()
                   << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") expected (" << expected.x
                   << ", " << expected.y << ", " << expected.z << ")";
    return testing::AssertionSuccess();
}

inline vrn::CVector3 Column(const vrn::CMatrix4x4& m, int i) {
    // Takes the first three of the i-th run of four elements: i = 3 gives e[12], e[13] and e[14].
    return vrn::CVector3(m.e[4 * i], m.e[4 * i + 1], m.e[4 * i + 2]);
}

// Runs f, which must raise a CKovException with the message and call stack.
inline testing::AssertionResult RaisesKov(const std::function<void()>& f, const std::string& message,
                                          const std::string& callStack) {
    try {
        f();
    } catch (const CKovException& e) {
        // Message and call stack must both match exactly; another exception type, or nothing
        // raised by f, also fails.
        if (e.message != message || e.callStack != callStack)
            return testing::AssertionFailure()
                   << "raised \"" << e.message << "\" with \"" << e.callStack << "\"";
        return testing::AssertionSuccess();
    } catch (...) {
        return testing::AssertionFailure() << "raised something other than CKovException";
    }
    return testing::AssertionFailure() << "raised nothing";
}

}  // namespace kove::test
