/*
 * Tests the VRN_TRY and VRN_CATCH macros with vrn::CFatalException. An exception raised in the
 * innermost function passes up through each enclosing catch, and each catch adds its own name to
 * the call stack. A foreign exception becomes "Unhandled Exception" with line -1, while
 * vrn::CErrorException passes through unchanged. The tests also check the message-box text, Show's
 * output on standard error, a destructor's catch that reports and goes on, and two string helpers.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "vrn/common/CFatalException.h"

namespace {

// Inner raises, and Middle and Outer only catch and pass on, so the call stack is read innermost
// first.
void Inner() {
    VRN_TRY
        VRN_RAISE("Invalid parameter");
    VRN_CATCH("vrn::CTest::Inner")
}

void Middle() {
    VRN_TRY
        Inner();
    VRN_CATCH("vrn::CTest::Middle")
}

void Outer() {
    VRN_TRY
        Middle();
    VRN_CATCH("vrn::Outer")
}

// A std::runtime_error has no message or line of the project's own, so the first VRN_CATCH that
// sees it turns it into a CFatalException.
void ForeignInner() {
    VRN_TRY
        throw std::runtime_error("boom");
    VRN_CATCH("vrn::ForeignInner")
}

void ForeignOuter() {
    VRN_TRY
        ForeignInner();
    VRN_CATCH("vrn::ForeignOuter")
}

void ErrorCodeThrower() {
    VRN_TRY
        throw vrn::CErrorException(31);
    VRN_CATCH("vrn::ErrorCodeThrower")
}

TEST(FatalException, CallStackThroughThreeFunctions) {
    try {
        Outer();
        FAIL() << "no exception";
    } catch (const vrn::CFatalException& e) {
        EXPECT_EQ(e.GetMessage(), "Invalid parameter");
        // Every name added by VRN_CATCH is followed by " <- ", including the outermost, hence the
        // trailing separator.
        EXPECT_EQ(e.GetCallStack(), "vrn::CTest::Inner <- vrn::CTest::Middle <- vrn::Outer <- ");
        EXPECT_GT(e.GetLine(), 0);
    }
}

TEST(FatalException, ForeignExceptionBecomesUnhandled) {
    try {
        ForeignOuter();
        FAIL() << "no exception";
    } catch (const vrn::CFatalException& e) {
        EXPECT_EQ(e.GetMessage(), "Unhandled Exception");
        EXPECT_EQ(e.GetLine(), -1);
        EXPECT_EQ(e.GetCallStack(), "vrn::ForeignInner <- vrn::ForeignOuter <- ");
    }
}

TEST(FatalException, ErrorExceptionPassesUnchanged) {
    try {
        ErrorCodeThrower();
        FAIL() << "no exception";
    } catch (const vrn::CErrorException& e) {
        EXPECT_EQ(e.GetErrorCode(), 31);
    }
}

TEST(FatalException, AppendWithDetailAndLast) {
    vrn::CFatalException e("m", "f", 1);
    e.AppendCallStack("A", "", false);
    // The detail goes in brackets, and last=true adds no separator: "A" then "B" with "x" gives "A
    // <- B[x]".
    e.AppendCallStack("B", "x", true);
    EXPECT_EQ(e.GetCallStack(), "A <- B[x]");
}

TEST(FatalException, BoxText) {
    struct Case {
        const char* file;
        int line;
        const char* callStack;
        const char* expected;
    };
    const Case cases[] = {
        {"/home/src/vrn/common/CMatrix4x4.cpp", 296, "S",
         "Invalid parameter\n\nFile: CMatrix4x4.cpp,  Line: 296\n\nCall stack: S"},
        {"VRN-Common\\CMatrix4x4.cpp", 0, "S",
         "Invalid parameter\n\nFile: CMatrix4x4.cpp,  Line: 0\n\nCall stack: S"},
        {"a/b\\CLog.cpp", -1, "", "Invalid parameter\n\nFile: CLog.cpp\n\nCall stack: "},
        {"Plain.cpp", 7, "", "Invalid parameter\n\nFile: Plain.cpp,  Line: 7\n\nCall stack: "},
    };
    for (const auto& c : cases) {
        vrn::CFatalException e("Invalid parameter", c.file, c.line);
        // With an empty call stack nothing is appended, yet the box still ends in "Call stack: ".
        if (c.callStack[0]) e.AppendCallStack(c.callStack, "", true);
        EXPECT_EQ(e.BoxText(), c.expected) << c.file;
    }
}

TEST(FatalException, ShowWritesCaptionAndTextToStandardError) {
    vrn::CFatalException e("Invalid parameter", "x/File.cpp", 3);
    e.AppendCallStack("vrn::F", "", true);
    testing::internal::CaptureStderr();
    e.Show();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Kov-Vantro: Exception"), std::string::npos);
    EXPECT_NE(err.find(e.BoxText()), std::string::npos);
}

// No box is shown here: with false as the third argument it answers true, and with true it answers
// false.
TEST(FatalException, SystemMessageBoxAnswersWithoutABox) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(vrn::SystemMessageBox("text", "caption", false));
    EXPECT_FALSE(vrn::SystemMessageBox("sure?", "caption", true));
    testing::internal::GetCapturedStderr();
}

struct ThrowingOnDestruction {
    ~ThrowingOnDestruction() {
        VRN_TRY
            VRN_RAISE("Invalid parameter");
        // The exception is reported on standard error instead of leaving the destructor, so the
        // scope ends normally.
        VRN_DTOR_CATCH("vrn::ThrowingOnDestruction::~ThrowingOnDestruction")
    }
};

TEST(FatalException, DestructorReportsAndGoesOn) {
    testing::internal::CaptureStderr();
    { ThrowingOnDestruction t; }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Invalid parameter"), std::string::npos);
}

TEST(StringHelpers, TextAfterLastAndIntToString) {
    // The whole text comes back when the separator is absent, and an empty string when the
    // separator ends the text.
    EXPECT_EQ(vrn::TextAfterLast("a\\b\\c", "\\"), "c");
    EXPECT_EQ(vrn::TextAfterLast("abc", "\\"), "abc");
    EXPECT_EQ(vrn::TextAfterLast("abc\\", "\\"), "");
    EXPECT_EQ(vrn::IntToString(-42), "-42");
    EXPECT_EQ(vrn::IntToString(0), "0");
}

}  // namespace
