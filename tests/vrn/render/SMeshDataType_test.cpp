/*
 * Tests the mesh layout helpers. Layouts are lists of {type, usage} pairs, and the helpers turn
 * them into per-type and per-struct byte sizes, a lookup of the nth element of a usage, a vertex
 * declaration closed by an end marker, and a fixed-function vertex code. The last test checks the
 * two-way mapping between colour formats and surface formats. The declaration tests share one
 * output array filled with sentinels, so any slot a conversion leaves alone stays recognisable.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vrn/common/CFatalException.h"
#include "vrn/render/SMeshDataType.h"
#include "vrn/render/dx/MeshDataDX.h"

namespace {

using vrn::SMeshDataType;
using Layout = std::vector<SMeshDataType>;
namespace gfx = plat::gfx;

TEST(MeshDataTypeSize, AllFortySixTypes) {
    // Expected sizes indexed by type number; the struct size tests below are sums of these
    // entries, e.g. type 2 is 12 bytes and type 1 is 8.
    const int expected[46] = {4, 8, 12, 16, 2, 4, 6, 8, 1, 2, 3, 4, 1, 2, 3, 4, 4, 1, 2, 3, 4, 1, 2,
                              3, 4, 2,  4,  6, 8, 2, 4, 6, 8, 2, 4, 6, 8, 2, 4, 6, 8, 4, 4, 4, 4, 1};
    for (int type = 0; type < 46; ++type)
        EXPECT_EQ(vrn::MeshDataTypeSize(SMeshDataType(type, 0)), expected[type]) << "type " << type;
}

TEST(MeshDataTypeSize, TypeOutsideTableRaises) {
    // Both ends are checked: -1 is below the table, and 46 is one past its last index.
    for (int type : {-1, 46, 1000}) {
        try {
            vrn::MeshDataTypeSize(SMeshDataType(type, 0));
            ADD_FAILURE() << "no exception for type " << type;
        } catch (const vrn::CFatalException& e) {
            EXPECT_EQ(e.GetMessage(), "Invalid parameter");
            // rfind with position 0 matches only at the start, so this checks the call stack
            // begins with the throwing function.
            EXPECT_EQ(e.GetCallStack().rfind("vrn::MeshDataTypeSize <- ", 0), 0u);
        }
    }
    // One bad element anywhere in a layout makes the whole struct size raise, not just skip that
    // element.
    EXPECT_THROW(vrn::MeshDataStructSize({{2, 0}, {46, 6}}), vrn::CFatalException);
}

TEST(MeshDataStructSize, SumsWithoutPadding) {
    EXPECT_EQ(vrn::MeshDataStructSize({}), 0);
    // 12 + 12 + 8 = 32: types 2, 2 and 1 are summed with no alignment between elements.
    EXPECT_EQ(vrn::MeshDataStructSize({{2, 0}, {2, 6}, {1, 9}}), 32);
    // Types 45, 2 and 29 give 1 + 12 + 2 = 15, an odd total, which shows no padding is added at
    // the end either.
    EXPECT_EQ(vrn::MeshDataStructSize({{45, 16}, {2, 0}, {29, 14}}), 15);
}

// Usage 9 appears at positions 2 (type 1) and 4 (type 3), so the last argument picks which
// occurrence is reported.
TEST(FindMeshDataStructElt, NthElementOfUsage) {
    const Layout layout = {{2, 0}, {2, 6}, {1, 9}, {16, 10}, {3, 9}};
    int type = -7, index = -7;
    EXPECT_EQ(vrn::FindMeshDataStructElt(layout, 9, &type, &index, 1), 0);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(vrn::FindMeshDataStructElt(layout, 9, &type, &index, 0), 0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(index, 2);
    // A null type pointer is accepted when only the position is wanted.
    EXPECT_EQ(vrn::FindMeshDataStructElt(layout, 6, nullptr, &index, 0), 0);
    EXPECT_EQ(index, 1);

    // Success returns 0 and a miss returns 2, both for an nth past the last occurrence and for an
    // absent usage; outputs are then left untouched, as the sentinel -7 shows.
    type = index = -7;
    EXPECT_EQ(vrn::FindMeshDataStructElt(layout, 9, &type, &index, 2), 2);
    EXPECT_EQ(vrn::FindMeshDataStructElt(layout, 11, &type, &index, 0), 2);
    EXPECT_EQ(type, -7);
    EXPECT_EQ(index, -7);
}

struct DeclElement {
    unsigned offset;
    int type;
    int usage;
    int usageIndex;
};

class VertexDecl : public ::testing::Test {
protected:
    // Sentinels differ from every expected value, including the end marker's 0xFF stream and zero
    // fields.
    void SetUp() override {
        for (auto& e : out_)
            e = {0xABCD, 0xABCD, 0xAB, 0xAB, 0xAB, 0xAB};
    }
    // Checks the declared elements and the end marker after them.
    void ExpectDecl(const std::vector<DeclElement>& expected) {
        // Every element is expected on stream 0 with the default method; only offset, type, usage
        // and usage index vary.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(out_[i].stream, 0);
            EXPECT_EQ(out_[i].offset, expected[i].offset);
            EXPECT_EQ(out_[i].type, expected[i].type);
            EXPECT_EQ(out_[i].method, gfx::kDeclMethodDefault);
            EXPECT_EQ(out_[i].usage, expected[i].usage);
            EXPECT_EQ(out_[i].usageIndex, expected[i].usageIndex);
        }
        ExpectEndAt(expected.size());
    }
    // The end marker is stream 0xFF, type kDeclUnused and zero in every other field.
    void ExpectEndAt(std::size_t slot) {
        EXPECT_EQ(out_[slot].stream, 0xFF);
        EXPECT_EQ(out_[slot].offset, 0);
        EXPECT_EQ(out_[slot].type, gfx::kDeclUnused);
        EXPECT_EQ(out_[slot].method, 0);
        EXPECT_EQ(out_[slot].usage, 0);
        EXPECT_EQ(out_[slot].usageIndex, 0);
    }
    // One slot more than the declared maximum, so a write past the end marker can be detected.
    gfx::VertexElement out_[vrn::kMaxVertexDeclSlots + 1];
};

TEST_F(VertexDecl, LayoutsAndTheirDeclarations) {
    using namespace gfx;
    const struct {
        const char* what;
        Layout layout;
        std::vector<DeclElement> declaration;
    } cases[] = {
        {"position, normal, texture",
         {{2, 0}, {2, 6}, {1, 9}},
         {{0, kDeclFloat3, kDeclUsagePosition, 0},
          {12, kDeclFloat3, kDeclUsageNormal, 0},
          {24, kDeclFloat2, kDeclUsageTexCoord, 0}}},
        {"one texture index across the three kinds",
         {{2, 0}, {1, 9}, {1, 15}, {16, 10}, {1, 12}, {16, 11}, {0, 9}},
         {{0, kDeclFloat3, kDeclUsagePosition, 0},
          {12, kDeclFloat2, kDeclUsageTexCoord, 0},
          {20, kDeclFloat2, kDeclUsageTexCoord, 1},
          {28, kDeclColor, kDeclUsageColor, 0},
          {32, kDeclFloat2, kDeclUsageTexCoord, 2},
          {40, kDeclColor, kDeclUsageColor, 1},
          {44, kDeclFloat1, kDeclUsageTexCoord, 3}}},
        {"every once-only usage and every declaration type",
         {{3, 2},
          {2, 4},
          {15, 5},
          {2, 6},
          {2, 7},
          {2, 8},
          {0, 13},
          {5, 9},
          {7, 9},
          {24, 9},
          {26, 9},
          {28, 9},
          {34, 9},
          {36, 9},
          {38, 9},
          {40, 9},
          {41, 9},
          {42, 9}},
         {{0, kDeclFloat4, kDeclUsagePositionT, 0},
          {16, kDeclFloat3, kDeclUsageBlendWeight, 0},
          {28, kDeclUByte4, kDeclUsageBlendIndices, 0},
          {32, kDeclFloat3, kDeclUsageNormal, 0},
          {44, kDeclFloat3, kDeclUsageTangent, 0},
          {56, kDeclFloat3, kDeclUsageBinormal, 0},
          {68, kDeclFloat1, kDeclUsagePSize, 0},
          {72, kDeclFloat16x2, kDeclUsageTexCoord, 0},
          {76, kDeclFloat16x4, kDeclUsageTexCoord, 1},
          {84, kDeclUByte4N, kDeclUsageTexCoord, 2},
          {88, kDeclShort2, kDeclUsageTexCoord, 3},
          {92, kDeclShort4, kDeclUsageTexCoord, 4},
          {100, kDeclShort2N, kDeclUsageTexCoord, 5},
          {104, kDeclShort4N, kDeclUsageTexCoord, 6},
          {112, kDeclUShort2N, kDeclUsageTexCoord, 7},
          {116, kDeclUShort4N, kDeclUsageTexCoord, 8},
          {124, kDeclUDec3, kDeclUsageTexCoord, 9},
          {128, kDeclDec3N, kDeclUsageTexCoord, 10}}},
        {"unused bytes move later offsets",
         {{2, 0}, {0, 16}, {2, 6}},
         {{0, kDeclFloat3, kDeclUsagePosition, 0}, {16, kDeclFloat3, kDeclUsageNormal, 0}}},
        {"an empty layout is only the end marker", {}, {}},
    };
    // The fixture runs SetUp only once per test, so each case calls it again to restore the
    // sentinels.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_TRUE(vrn::VertexDeclFromDataStruct(c.layout, out_));
        ExpectDecl(c.declaration);
    }
}

TEST_F(VertexDecl, SixtyFourElementsThenTheEndMarker) {
    // Sixty-four 8-byte texture coordinates, each getting the next usage index.
    Layout layout(64, SMeshDataType(1, 9));
    ASSERT_TRUE(vrn::VertexDeclFromDataStruct(layout, out_));
    EXPECT_EQ(out_[63].offset, 63 * 8);
    EXPECT_EQ(out_[63].usageIndex, 63);
    ExpectEndAt(64);
    // A slot past the end marker still holds the sentinel, so the conversion wrote nothing beyond
    // it.
    EXPECT_EQ(out_[65].stream, 0xABCD);  // nothing written past the 65 slots

    // A sixty-fifth element is refused, and the refusal leaves slot 64 untouched as well.
    layout.push_back(SMeshDataType(1, 9));
    SetUp();
    EXPECT_FALSE(vrn::VertexDeclFromDataStruct(layout, out_));
    EXPECT_EQ(out_[64].stream, 0xABCD);
}

TEST_F(VertexDecl, InexpressibleLayoutsFail) {
    const std::vector<Layout> refused = {
        {{2, 0}, {2, 1}},          // second position, shared group
        {{3, 2}, {3, 3}},          // transformed positions share a group
        {{2, 0}, {2, 6}, {2, 6}},  // normal twice
        {{2, 0}, {16, 10}, {16, 10}},
        {{2, 0}, {16, 11}, {16, 11}},
        {{2, 0}, {0, 13}, {0, 13}},
        {{2, 0}, {43, 17}},  // generic data
        {{29, 14}},          // index
        {{2, 0}, {2, 18}},   // unknown usage
        {{2, 0}, {2, -1}},
        {{4, 0}},  // a type without declaration type
        {{2, 0}, {10, 9}},
        {{2, 0}, {45, 16}},  // unused, but its type has no declaration type
        {{46, 0}},           // type outside the table
        {{-1, 0}},
    };
    // Only the return value is checked here, so the sentinels are not reset between layouts.
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_FALSE(vrn::VertexDeclFromDataStruct(refused[i], out_)) << "layout " << i;
}

// A code of 0 means the layout has no fixed-function form; the cases cover element order, repeated
// usages, weight and index rules, and types a usage does not allow.
TEST(FVF, CodesOfLayouts) {
    struct Case {
        Layout layout;
        std::uint32_t code;
    };
    const Case cases[] = {
        {{{2, 0}, {2, 6}, {1, 9}}, 0x112},
        {{{2, 0}, {2, 6}, {1, 9}, {1, 9}}, 0},  // a second texture set
        {{{2, 0}, {3, 10}}, 0},                 // diffuse must be a packed colour
        {{{2, 0}, {16, 10}}, 0x042},
        {{{2, 1}, {16, 10}, {16, 11}}, 0x0C2},
        {{{2, 0}, {2, 1}}, 0},
        {{{2, 0}, {43, 17}}, 0},
        {{{2, 0}, {1, 4}, {15, 5}}, 0x100A},
        {{{2, 0}, {0, 4}, {16, 5}}, 0x8008},
        {{{2, 0}, {2, 4}, {15, 5}, {2, 6}}, 0x101C},
        {{{2, 0}, {2, 4}}, 0x00A},
        {{{2, 0}, {0, 4}}, 0x006},
        {{{3, 4}}, 0},                  // weights without a position
        {{{2, 0}, {3, 4}}, 0},          // four weights
        {{{3, 2}, {0, 4}}, 0},          // weights need an untransformed position
        {{{2, 0}, {15, 5}}, 0},         // indices without weights
        {{{2, 0}, {0, 4}, {2, 5}}, 0},  // indices of a wrong type
        {{{3, 2}, {16, 10}}, 0x044},
        {{{3, 3}, {2, 6}}, 0x4012},
        {{{2, 0}, {0, 13}, {16, 10}, {16, 11}, {3, 9}}, 0x201E2},
        {{{2, 0}, {0, 9}}, 0x30102},
        {{{2, 0}, {2, 9}}, 0x10102},
        {{{2, 0}, {16, 10}, {2, 6}}, 0},  // out of the fixed order
        {{{2, 6}}, 0},                    // no position first
        {{{2, 0}, {2, 7}}, 0},            // tangent is not expressible
        {{{2, 0}, {2, 8}}, 0},
        {{{2, 0}, {1, 12}}, 0},
        {{{2, 0}, {1, 15}}, 0},
        {{{2, 0}, {0, 16}}, 0},
        {{{2, 0}, {2, 2}}, 0},
        {{}, 0},
    };
    // The case index in the message identifies a failing row, since the layouts have no names.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(vrn::FVFFromDataStruct(cases[i].layout), cases[i].code) << "case " << i;
}

TEST(ColourFormats, ToAndFromSurfaceFormats) {
    // Surface formats by the numbers stored in files and compared by the renderer.
    const std::pair<int, vrn::EColourFormat> pairs[] = {
        {23, vrn::kFormatR5G6B5}, {24, vrn::kFormatX1R5G5B5}, {25, vrn::kFormatA1R5G5B5},
        {20, vrn::kFormatR8G8B8}, {22, vrn::kFormatX8R8G8B8}, {21, vrn::kFormatA8R8G8B8},
    };
    // These six formats must convert both ways, each surface number mapping to one colour format
    // and back.
    for (const auto& [surface, colour] : pairs) {
        SCOPED_TRACE(surface);
        EXPECT_EQ(vrn::FormatFromD3D(static_cast<gfx::Format>(surface)), colour);
        EXPECT_EQ(static_cast<int>(vrn::FormatToD3D(colour)), surface);
    }
    // Both palette formats are read as A8R8G8B8, one way only.
    EXPECT_EQ(vrn::FormatFromD3D(gfx::kFmtP8), vrn::kFormatA8R8G8B8);
    EXPECT_EQ(vrn::FormatFromD3D(gfx::kFmtA8P8), vrn::kFormatA8R8G8B8);
    // Unknown, depth and index formats have no colour format.
    for (auto other : {gfx::kFmtUnknown, gfx::kFmtD16, gfx::kFmtD24S8, gfx::kFmtIndex16})
        EXPECT_EQ(vrn::FormatFromD3D(other), vrn::kFormatUnknown);
    // Colour format numbers with no surface format, including negative ones, map to unknown.
    for (int other : {0, 3, 64, -1})
        EXPECT_EQ(vrn::FormatToD3D(static_cast<vrn::EColourFormat>(other)), gfx::kFmtUnknown);
}

}  // namespace
