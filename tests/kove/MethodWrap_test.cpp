/*
 * Checks CallWrapped through two nested wrappers, Inner inside Outer. A result passes through
 * unchanged. A CKovException keeps its message, file and line and gains a "Class::Method<-" entry
 * per wrapper, innermost first. Any other exception becomes "Unknown exception" with the wrapper's
 * file and line -1, and only the wrapper that replaced it writes one line to standard error.
 * Registered describers can supply that text. KOVE_REFUSE exits with 255 after printing the error
 * box.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "kove/MethodWrap.h"

namespace {

// Mode 0 returns 5, 1 throws a CKovException, 2 a standard exception and 3 an int; Outer adds one,
// so Outer(0) is 6 and every exception crosses both wrappers.
int Inner(int mode) {
    return kove::CallWrapped("CInner", "Inner", "inner.cpp", [&]() -> int {
        if (mode == 1) throw kove::CKovException("Camera not found", "raiser.cpp", 42);
        if (mode == 2) throw std::runtime_error("renderer failed");
        if (mode == 3) throw 7;
        return 5;
    });
}

int Outer(int mode) {
    return kove::CallWrapped("COuter", "Outer", "outer.cpp", [&] { return Inner(mode) + 1; });
}

// A call that returns instead of throwing fails the test and yields an empty exception.
kove::CKovException Caught(int (*function)(int), int mode) {
    try {
        function(mode);
    } catch (const kove::CKovException& e) {
        return e;
    }
    ADD_FAILURE() << "no exception";
    return kove::CKovException("", "", 0);
}

TEST(CallWrapped, PassesTheResultThrough) {
    EXPECT_EQ(Outer(0), 6);
    int calls = 0;
    kove::CallWrapped("C", "M", "f.cpp", [&] { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST(CallWrapped, PassingExceptionGetsEntriesInnerFirst) {
    const kove::CKovException e = Caught(Outer, 1);
    EXPECT_EQ(e.message, "Camera not found");
    EXPECT_EQ(e.file, "raiser.cpp");
    EXPECT_EQ(e.line, 42);
    EXPECT_EQ(e.callStack, "CInner::Inner<-COuter::Outer<-");
}

TEST(CallWrapped, ForeignExceptionsBecomeUnknown) {
    for (int mode : {2, 3}) {
        const kove::CKovException e = Caught(Outer, mode);
        EXPECT_EQ(e.message, "Unknown exception");
        EXPECT_EQ(e.file, "inner.cpp");
        EXPECT_EQ(e.line, -1);
        EXPECT_EQ(e.callStack, "CInner::Inner<-COuter::Outer<-");
    }
}

// A back-end's own exception type, and how it describes it.
struct BackEndError {
    std::string text;
};

// Rethrows the exception in flight to learn its type; the empty answer for other types is followed
// by the usual text, as the later Outer(2) check expects.
std::string DescribeBackEndError() {
    try {
        throw;
    } catch (const BackEndError& e) {
        return "back-end says " + e.text;
    } catch (...) {
        return "";
    }
}

// The replaced exception's text goes to standard error once, by the wrapper that
// replaced it; the ones further out pass the replacement on without a word.
TEST(CallWrapped, TheReplacedTextGoesToStandardErrorOnce) {
    struct Case {
        int mode;
        const char* line;
    };
    // Modes 1 and 0 expect nothing, because a CKovException passes the wrappers unreported and a
    // plain result has nothing to report.
    const Case cases[] = {
        {2, "CInner::Inner: Unknown exception replaces: renderer failed\n"},
        {3, "CInner::Inner: Unknown exception replaces: exception of unknown type\n"},
        {1, ""},
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        testing::internal::CaptureStderr();
        try {
            Outer(c.mode);
        } catch (const kove::CKovException&) {
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }

    // Added twice, yet the expected output holds one line.
    kove::AddExceptionDescriber(&DescribeBackEndError);
    kove::AddExceptionDescriber(&DescribeBackEndError);
    testing::internal::CaptureStderr();
    EXPECT_THROW(kove::CallWrapped("CBack", "End", "b.cpp", [] { throw BackEndError{"no shader file"}; }),
                 kove::CKovException);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "CBack::End: Unknown exception replaces: back-end says no shader file\n");
    // Types the describer does not know are described as before.
    testing::internal::CaptureStderr();
    EXPECT_THROW(Outer(2), kove::CKovException);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "CInner::Inner: Unknown exception replaces: renderer failed\n");
}

// Even with an empty class name the entry joins class and method with "::".
TEST(CallWrapped, EmptyClassNameGivesLeadingColons) {
    try {
        kove::CallWrapped("", "New3DEngine", "f.cpp", [] { throw kove::CKovException("x", "f.cpp", 1); });
        FAIL() << "no exception";
    } catch (const kove::CKovException& e) {
        EXPECT_EQ(e.callStack, "::New3DEngine<-");
    }
}

TEST(RefuseOperationDeathTest, ShowsTheBoxOnStandardErrorAndExits255) {
    setenv("KOVE_NO_MESSAGEBOX", "1", 1);
    // The box reports the line of the KOVE_REFUSE call just below, so nothing may be inserted
    // between the two.
    const std::string lineOfRefusal = std::to_string(__LINE__ + 1);
    EXPECT_EXIT(KOVE_REFUSE("Function DoQuakeAnimation will not be implemented for VRN devices"),
                testing::ExitedWithCode(255),
                "^Kov-Engine Error\nFunction DoQuakeAnimation will not be implemented for VRN devices\n"
                "In MethodWrap_test.cpp at line " +
                    lineOfRefusal + "\nCall stack: \n$");
}

}  // namespace
