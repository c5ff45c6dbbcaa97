#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

#include "kove/CKovException.h"

namespace {

struct BoxCase {
    const char* what;
    const char* file;
    int line;
    const char* callStack;  // appended entries, already with their "<-"
    const char* text;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.what;
}

class BoxText : public testing::TestWithParam<BoxCase> {};

TEST_P(BoxText, IsBuiltFromTheFields) {
    const BoxCase& c = GetParam();
    kove::CKovException e("Mesh not found", c.file, c.line);
    e.callStack = c.callStack;
    EXPECT_EQ(e.BoxText(), c.text);
}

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
    EXPECT_EQ(e.callStack, "CVRNSceneNode::SetPosition<-CVRNEngine::DrawScene<-");
    EXPECT_EQ(e.message, "m");
    EXPECT_EQ(e.file, "f.cpp");
    EXPECT_EQ(e.line, 5);
}

TEST(KovException, CopiesAreIndependent) {
    kove::CKovException original("m", "f.cpp", 5);
    kove::CKovException copy(original);
    copy.AppendCallStack("X::Y");
    EXPECT_EQ(original.callStack, "");
    EXPECT_EQ(copy.callStack, "X::Y<-");
}

}  // namespace
