/*
 * Tests kove::CKovException: the box text built from its message, file name, line and call stack,
 * its fields after construction, AppendCallStack, and copying. It also checks what the shared test
 * start-up prints when an engine or renderer exception leaves a test. For that, RunThisProgram
 * starts this same test program again, with a filter that picks one disabled throwing test. The
 * parent then checks the merged output and the exit status.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ostream>
#include <string>

#include "kove/CKovException.h"
#include "vrn/common/CFatalException.h"

namespace {

// One row of the box-text table; what names the case and the generated test.
struct BoxCase {
    const char* what;
    const char* file;
    int line;
    const char* callStack;  // appended entries, already with their "<-"
    const char* text;
};

// gtest prints a parameter with this in failure messages; the case's name alone keeps them short.
void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.what;
}

class BoxText : public testing::TestWithParam<BoxCase> {};

TEST_P(BoxText, IsBuiltFromTheFields) {
    const BoxCase& c = GetParam();
    // The message is the same in every case, so only the file, the line and the call stack vary.
    kove::CKovException e("Mesh not found", c.file, c.line);
    e.callStack = c.callStack;
    EXPECT_EQ(e.BoxText(), c.text);
}

// Per the table, line -1 leaves out the " at line" part while 0 is printed. Only the part after
// the last backslash or slash is kept, so a trailing separator leaves an empty name. INT_MAX is
// printed in full.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxText,
    testing::Values(
        BoxCase{"no line", "engine.cpp", -1, "", "Mesh not found\nIn engine.cpp\nCall stack: "},
        BoxCase{"line zero", "engine.cpp", 0, "", "Mesh not found\nIn engine.cpp at line 0\nCall stack: "},
        BoxCase{"backslash path", "c:\\src\\3dengine\\vrnengine.cpp", 12, "",
                "Mesh not found\nIn vrnengine.cpp at line 12\nCall stack: "},
        BoxCase{"slash path", "/work/src/kove/CVRNEngine.cpp", 7, "",
                "Mesh not found\nIn CVRNEngine.cpp at line 7\nCall stack: "},
        BoxCase{"trailing separator", "dir\\", 3, "", "Mesh not found\nIn  at line 3\nCall stack: "},
        BoxCase{"large line", "a.cpp", INT_MAX, "",
                "Mesh not found\nIn a.cpp at line 2147483647\nCall stack: "},
        BoxCase{"call stack", "a.cpp", -1, "CVRNEngine::RemoveMesh<-",
                "Mesh not found\nIn a.cpp\nCall stack: CVRNEngine::RemoveMesh<-"}),
    [](const testing::TestParamInfo<BoxCase>& info) {
        // gtest test names may not contain spaces: "no line" becomes "no_line".
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

TEST(KovException, ConstructionLeavesCallStackEmpty) {
    const kove::CKovException e("m", "f.cpp", 5);
    EXPECT_EQ(e.message, "m");
    EXPECT_EQ(e.file, "f.cpp");
    EXPECT_EQ(e.line, 5);
    EXPECT_EQ(e.callStack, "");
}

TEST(KovException, AppendCallStackAddsEntriesInOrderAndNothingElse) {
    kove::CKovException e("m", "f.cpp", 5);
    e.AppendCallStack("CVRNSceneNode::SetPosition");
    e.AppendCallStack("CVRNEngine::DrawScene");
    // Each entry is followed by "<-", so the stack ends with one even after the last entry.
    EXPECT_EQ(e.callStack, "CVRNSceneNode::SetPosition<-CVRNEngine::DrawScene<-");
    EXPECT_EQ(e.message, "m");
    EXPECT_EQ(e.file, "f.cpp");
    EXPECT_EQ(e.line, 5);
}

TEST(KovException, CopiesAreIndependent) {
    kove::CKovException original("m", "f.cpp", 5);
    // Only the copy gets an entry, so the original's empty call stack shows the two are separate.
    kove::CKovException copy(original);
    copy.AppendCallStack("X::Y");
    EXPECT_EQ(original.callStack, "");
    EXPECT_EQ(copy.callStack, "X::Y<-");
}

// An exception that leaves a test is named in the test's output (the shared test
// start-up prints it). The throwing tests are disabled: the program runs each in a
// child of its own and reads what the child printed.
TEST(ThrowingTest, DISABLED_ThrowsAnEngineException) {
    kove::CKovException e("Mesh not found", "/src/kove/vantro/CVRNEngine.cpp", 42);
    e.AppendCallStack("CVRNEngine::LoadMesh");
    throw e;
}

TEST(ThrowingTest, DISABLED_ThrowsARendererException) {
    vrn::CFatalException e("Buffer lost", "/src/vrn/render/CBuffer.cpp", 7);
    // The renderer's exception takes three arguments here, and its stack prints as " <- " with
    // spaces, unlike the engine's "<-".
    e.AppendCallStack("vrn::CBuffer::Lock", "", false);
    throw e;
}

struct LeavingCase {
    const char* test;
    const char* printed;
};

void PrintTo(const LeavingCase& c, std::ostream* os) {
    *os << c.test;
}

// Everything the child program printed, standard error included; status its exit status.
std::string RunThisProgram(const std::string& arguments, int& status) {
    char self[4096] = {};
    // readlink adds no terminating zero; the length it returns bounds the string built from self,
    // and a zero or negative length means failure.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "cannot find this program";
    // The path is quoted for the shell, and 2>&1 sends standard error into the same pipe.
    std::FILE* pipe = popen(
        ("'" + std::string(self, static_cast<std::size_t>(length)) + "' " + arguments + " 2>&1").c_str(),
        "r");
    if (!pipe) return "cannot start this program";
    std::string output;
    char buffer[4096];
    // Reads until fread returns 0, at the end of the child's output.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    // pclose gives the shell's wait status, nonzero when the child failed.
    status = pclose(pipe);
    return output;
}

class ExceptionLeavingATest : public testing::TestWithParam<LeavingCase> {};

TEST_P(ExceptionLeavingATest, IsPrintedWithItsMessagePlaceAndCallStack) {
    int status = 0;
    const std::string output = RunThisProgram(
        std::string("--gtest_also_run_disabled_tests --gtest_filter=ThrowingTest.") + GetParam().test,
        status);
    EXPECT_NE(status, 0) << output;
    // Besides the start-up's line, the output must hold gtest's own report of the exception.
    EXPECT_THAT(output, testing::HasSubstr("Unknown C++ exception"));
    EXPECT_THAT(output, testing::HasSubstr(GetParam().printed));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExceptionLeavingATest,
                         testing::Values(LeavingCase{"DISABLED_ThrowsAnEngineException",
                                                     "The exception is kove::CKovException: Mesh not found\n"
                                                     "In /src/kove/vantro/CVRNEngine.cpp at line 42\n"
                                                     "Call stack: CVRNEngine::LoadMesh<-"},
                                         LeavingCase{"DISABLED_ThrowsARendererException",
                                                     "The exception is vrn::CFatalException: Buffer lost\n"
                                                     "In /src/vrn/render/CBuffer.cpp at line 7\n"
                                                     "Call stack: vrn::CBuffer::Lock <- "}),
                         [](const testing::TestParamInfo<LeavingCase>& info) {
                             // Skips the 9 characters of "DISABLED_", so e.g.
                             // "ThrowsAnEngineException" names the case; a generated name starting
                             // with that prefix would itself be disabled.
                             return std::string(info.param.test + 9);
                         });

}  // namespace
