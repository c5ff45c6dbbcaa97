/*
 * Checks how MakeRenderProcessSpec turns a render state, a vertex layout and a texture count into
 * a process key. The tests cover which layout fields it derives, which inputs it refuses with a
 * result code and which make it raise, where each field lands in the key's bytes, and which bytes
 * equality and hashing count. Build is the common path: it fills the key with 0xCD first, so the
 * zero checks and memcmp comparisons below pass only if the maker writes every byte itself. The
 * later tests pass keys through CHashTable, to see the call stack an exception carries, and
 * through the render-data overload, which reads only stream 0's layout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "StubBuffer.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/CHashTable.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/CRenderProcess.h"
#include "vrn/render/SRenderData.h"
#include "vrn/render/SRenderProcessSpec.h"

namespace {

using vrn::SMeshDataType;
using vrn::SRenderProcessSpec;
using vrn::SRenderState;
using Layout = std::vector<SMeshDataType>;

// (type, usage) pairs.
const SMeshDataType kPos(2, 0), kPos1(2, 1), kPosT(3, 2), kPosW(3, 3);
const SMeshDataType kNormal(2, 6), kUv(1, 9), kColour(3, 10), kSpecular(16, 11);
const SMeshDataType kTangent(2, 7), kBinormal(2, 8);
// Blend weights (usage 4) and indices (usage 5) take their type as an argument because the cases
// vary it: in the table, Weights(2) gives three weights, Weights(5) two and Weights(40) four.
SMeshDataType Weights(int type) {
    return {type, 4};
}
SMeshDataType Indices(int type) {
    return {type, 5};
}

// A byte view of a key, for the tests that check offsets and bits rather than accessors.
const unsigned char* Bytes(const SRenderProcessSpec& s) {
    return reinterpret_cast<const unsigned char*>(&s);
}

// An empty state and no textures by default; the result code is written only when asked for, so
// tests that want just the key can ignore it.
SRenderProcessSpec Build(const Layout& layout, const SRenderState& state = {}, unsigned textures = 0,
                         int* result = nullptr) {
    SRenderProcessSpec spec;
    std::memset(&spec, 0xCD, sizeof(spec));  // whatever was there before
    const int r = vrn::MakeRenderProcessSpec(state, layout, textures, &spec);
    if (result) *result = r;
    return spec;
}

TEST(SRenderProcessSpec, VertexLayoutsGiveTheirFields) {
    // The expected fields are read only when result is 0; refused rows fill them with zeros.
    struct Case {
        const char* name;
        Layout layout;
        int result;
        unsigned positionType, skinType, numBlendWeights, hasNormal, normalType, tangentType, diffuseType,
            specularType;
    };
    // Position usage 1 gives normalType 1, while usages 2 and 3 both give normalType 2. A layout
    // with two position elements takes usage 0 whichever comes first.
    const Case cases[] = {
        {"position only", {kPos}, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"position usage 1 and a normal", {kPos1, kNormal}, 0, 1, 0, 0, 1, 1, 0, 0, 0},
        {"transformed position and a normal", {kPosT, kNormal}, 0, 2, 0, 0, 1, 2, 0, 0, 0},
        {"position with w and a normal: 3 counts as 2", {kPosW, kNormal}, 0, 3, 0, 0, 1, 2, 0, 0, 0},
        {"usage 0 wins wherever it stands", {kPosT, kPos}, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"importer layout", {kPos, kNormal, kUv, kColour}, 0, 0, 0, 0, 1, 0, 0, 2, 0},
        {"three weights, indices of two: refused",
         {kPos, Weights(2), Indices(13)},
         12,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"three weights, indices of three", {kPos, Weights(2), Indices(14)}, 0, 0, 1, 3, 0, 0, 0, 0, 0},
        {"two half weights, short indices", {kPos, Weights(5), Indices(30)}, 0, 0, 1, 2, 0, 0, 0, 0, 0},
        {"four normalised weights, short indices",
         {kPos, Weights(40), Indices(32)},
         0,
         0,
         1,
         4,
         0,
         0,
         0,
         0,
         0},
        {"four weights, indices of three: refused",
         {kPos, Weights(3), Indices(31)},
         12,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"one weight needs no index type", {kPos, Weights(0), Indices(13)}, 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {"weights without indices", {kPos, Weights(2)}, 0, 0, 2, 0, 0, 0, 0, 0, 0},
        {"tangent and binormal", {kPos, kTangent, kBinormal}, 0, 0, 0, 0, 0, 0, 1, 0, 0},
        {"tangent only", {kPos, kTangent}, 0, 0, 0, 0, 0, 0, 2, 0, 0},
        {"binormal alone is no tangent", {kPos, kBinormal}, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"both colours", {kPos, kColour, kSpecular}, 0, 0, 0, 0, 0, 0, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int r = -1;
        const SRenderProcessSpec s = Build(c.layout, {}, 0, &r);
        EXPECT_EQ(r, c.result);
        // A refused key is not inspected: the maker may leave its fields in any state.
        if (c.result != 0) continue;
        EXPECT_EQ(s.positionType(), c.positionType);
        EXPECT_EQ(s.skinType(), c.skinType);
        EXPECT_EQ(s.numBlendWeights(), c.numBlendWeights);
        EXPECT_EQ(s.hasNormal(), c.hasNormal);
        EXPECT_EQ(s.normalType(), c.normalType);
        EXPECT_EQ(s.tangentType(), c.tangentType);
        EXPECT_EQ(s.diffuseType(), c.diffuseType);
        EXPECT_EQ(s.specularType(), c.specularType);
        // Set for every accepted layout in this table.
        EXPECT_EQ(s.alwaysOne(), 1u);
    }
}

// A layout without a position element raises a CFatalException instead of returning a code, unlike
// the weight and index mismatches, which return 12.
TEST(SRenderProcessSpec, NoPositionRaises) {
    for (const Layout& layout : {Layout{}, Layout{kNormal, kUv}, Layout{kColour}}) {
        try {
            Build(layout);
            // Reached only if Build returned normally.
            ADD_FAILURE() << "no exception";
        } catch (const vrn::CFatalException& e) {
            EXPECT_EQ(e.GetMessage(), "No vertex coordinates in vertex data");
        }
    }
}

// Nine stages with one texture, or nine textures with no stages, are each refused; eight of both
// is accepted, so the limit on each is eight.
TEST(SRenderProcessSpec, RefusesMoreStagesOrTexturesThanTextureSlots) {
    SRenderState state{};
    state.numStages(9);
    int r = -1;
    Build({kPos}, state, 1, &r);
    EXPECT_EQ(r, vrn::result::kBadData);
    Build({kPos}, {}, 9, &r);
    EXPECT_EQ(r, vrn::result::kBadData);
    state.numStages(8);
    Build({kPos}, state, 8, &r);
    EXPECT_EQ(r, 0);
}

TEST(SRenderProcessSpec, BlendModesChooseTheDepthMode) {
    // Blend mode is the index into this array, so blend modes 2 to 4 give depthMode 2 and 0 to 1
    // give 0.
    const unsigned expected[] = {0, 0, 2, 2, 2};  // off, alpha: writes; modulate, multiply, add: none
    for (unsigned blend = 0; blend < 5; ++blend) {
        SRenderState state{};
        state.blendMode(blend);
        EXPECT_EQ(Build({kPos}, state).depthMode(), expected[blend]) << blend;
    }
}

// Every field at its byte, every other byte zero.
TEST(SRenderProcessSpec, RawBytePositions) {
    // A state that sets bits in bytes 0 to 3 and one stage, so the copied state is not all zeros.
    SRenderState state{};
    state.diffuseMode(1);
    state.cullMode(2);
    state.alphaRef(16);
    state.blendMode(4);
    state.numStages(1);
    state.stages[0].stageOp(2);
    // A layout that uses every usage the key records, with four weights and a matching index type.
    const Layout layout = {kPosW, Weights(3), Indices(15), kNormal, kTangent, kUv, kColour, kSpecular};
    int r = -1;
    const SRenderProcessSpec s = Build(layout, state, 1, &r);
    ASSERT_EQ(r, 0);
    const unsigned char* b = Bytes(s);

    // The key opens with the state's 37 bytes, copied unchanged.
    EXPECT_EQ(std::memcmp(b, &state, 37), 0);
    EXPECT_EQ(b[37], 1);  // textures
    EXPECT_EQ(b[38], 1);  // texture-coordinate elements
    // The sizes of the eight layout elements in order: 16 + 16 + 4 + 12 + 12 + 8 + 16 + 4 = 88.
    const unsigned size = 16 + 16 + 4 + 12 + 12 + 8 + 16 + 4;
    // Bytes 39 to 42 hold the vertex size, lowest byte first.
    EXPECT_EQ(b[39] | b[40] << 8 | b[41] << 16 | static_cast<unsigned>(b[42]) << 24, size);
    EXPECT_EQ(s.vertexSize(), size);
    // Bytes 43 to 46 hold the layout hash in the same byte order.
    EXPECT_EQ(b[43] | b[44] << 8 | b[45] << 16 | static_cast<unsigned>(b[46]) << 24, s.layoutHash());
    // Bytes 47 to 52 must be zero even though Build filled them with 0xCD first.
    for (unsigned i = 47; i <= 52; ++i)
        EXPECT_EQ(b[i], 0) << i;
    // positionType sits in bits 0 to 1, the skinned flag in bit 2 and numBlendWeights from bit 4:
    // 3 | 4 | 64 = 71.
    EXPECT_EQ(b[53], 3 | 1 << 2 | 4 << 4);  // position usage 3, skinned, four weights
    EXPECT_EQ(b[54], 1 << 6);               // normal
    // normalType sits in bits 0 to 1 and tangentType in bits 2 to 3: 2 | 8 = 10.
    EXPECT_EQ(b[55], 2 | 2 << 2);           // normal type 2, tangent only
    // diffuseType sits in bits 0 to 1 and specularType in bits 2 to 3.
    EXPECT_EQ(b[56], 2 | 2 << 2);           // diffuse and specular colours
    EXPECT_EQ(b[57], 1);                    // always one
    EXPECT_EQ(b[58], 0);
    // depthMode sits in the low bits of byte 59; blend mode 4 gives 2.
    EXPECT_EQ(b[59], 2);  // additive: depth test without writes
}

// Keys of equal states are equal and hash equal, whatever the unused bits held.
TEST(SRenderProcessSpec, EqualStatesGiveEqualBytes) {
    SRenderState a{};
    a.lighting(1);
    a.numStages(1);
    a.stages[0].stageOp(2);
    SRenderState b = a;
    // The fields are bit fields reachable only through setters, so the unnamed bits are set
    // through a raw copy of the record.
    unsigned char raw[37];
    std::memcpy(raw, &b, 37);
    raw[0] |= 0x80;
    raw[1] |= 0x80;
    raw[6] |= 0xF0;  // stage 0, unnamed bits
    std::memcpy(static_cast<void*>(&b), raw, 37);
    // Stages 2 and 9 lie above numStages 1, so they do not count.
    b.stages[2].stageOp(5);
    b.stages[9].stageArg(4);
    // A precondition: the two states compare equal, though their bytes differ.
    ASSERT_TRUE(a == b);
    const Layout layout = {kPos, kNormal, kUv};
    const SRenderProcessSpec x = Build(layout, a, 1), y = Build(layout, b, 1);
    EXPECT_TRUE(x == y);
    EXPECT_EQ(std::memcmp(&x, &y, sizeof(x)), 0);
    // The keys match byte for byte although a and b do not, so the maker must drop unnamed bits
    // and unused stages when it copies the state in. Without that, equal keys would hash to
    // different slots.
    EXPECT_EQ(vrn::HashBytes(Bytes(x), 60), vrn::HashBytes(Bytes(y), 60));
}

// What separates keys: the state, the texture count and the vertex layout.
TEST(SRenderProcessSpec, KeysDifferByStateTexturesAndLayout) {
    SRenderState state{};
    state.lighting(1);
    const Layout importer = {kPos, kNormal, kUv, kColour};
    const SRenderProcessSpec base = Build(importer, state, 1);

    SRenderState white = state;
    white.diffuseMode(1);  // sets no render state, but separates processes
    EXPECT_FALSE(base == Build(importer, white, 1));

    // The shaders depend on whether textures are bound: a textured and an untextured
    // primitive of one material need two processes.
    EXPECT_FALSE(base == Build(importer, state, 0));

    // The declaration depends on the layout: without texture coordinates the colour
    // sits at another offset.
    EXPECT_FALSE(base == Build({kPos, kNormal, kColour}, state, 1));
    // Same elements in another order (same size, same counts).
    EXPECT_FALSE(base == Build({kPos, kNormal, kColour, kUv}, state, 1));
    // Same usages, another type (packed colour instead of four floats).
    EXPECT_FALSE(base == Build({kPos, kNormal, kUv, SMeshDataType(16, 10)}, state, 1));

    // The control case: the same inputs again give an equal key, so each inequality above comes
    // from its one change.
    EXPECT_TRUE(base == Build(importer, state, 1));
}

// Equality compares the named bits of bytes 53-59 and the description bytes,
// not the unnamed bits or the spare reserved bytes.
TEST(SRenderProcessSpec, EqualityMasks) {
    const SRenderProcessSpec a = Build({kPos, kNormal});
    SRenderProcessSpec b = a;
    unsigned char* raw = reinterpret_cast<unsigned char*>(&b);
    // Byte 50 lies among the zeroed bytes 47 to 52; the bits set in bytes 54, 57 and 59 lie
    // outside their named fields.
    raw[50] = 0x55;  // spare reserved byte
    raw[54] |= 0x80;
    raw[57] |= 0xC0;
    raw[59] |= 0xF0;
    EXPECT_TRUE(a == b);
    struct Flip {
        unsigned byte;
        unsigned char bit;
    };
    // One bit in each counted byte: texture count, texture-coordinate elements, vertex size, both
    // ends of the layout hash, and a bit from each flag byte 53 to 59.
    const Flip flips[] = {{37, 1},    {38, 1},    {39, 1},    {43, 1},    {46, 0x80}, {53, 0x80}, {54, 0x01},
                          {54, 0x40}, {55, 0x40}, {56, 0x80}, {57, 0x20}, {58, 0x40}, {59, 0x08}};
    for (const Flip& f : flips) {
        SRenderProcessSpec c = a;
        // Each flip starts from a fresh copy, so c differs from a in exactly one bit.
        reinterpret_cast<unsigned char*>(&c)[f.byte] ^= f.bit;
        EXPECT_FALSE(a == c) << "byte " << f.byte << " bit " << int(f.bit);
    }
}

}  // namespace

namespace {

// The render manager's process table names itself on an exception's call stack.
unsigned RaisingHash(const unsigned char*, unsigned) {
    // VRN_RAISE throws a CFatalException carrying this message; the test checks it after it passes
    // through the table.
    VRN_RAISE("Hash failed");
}

TEST(SRenderProcessSpec, TheProcessTableNamesItselfWhenItRaises) {
    using Table = vrn::CHashTable<SRenderProcessSpec, vrn::CRenderProcess*>;
    // Call-stack entries begin with this exact spelling of the table type, followed by the method
    // name and " <- ".
    const std::string table = "vrn::CHashTable<struct vrn::SRenderProcessSpec,class vrn::CRenderProcess *>";
    try {
        // A table with zero slots is refused in the constructor, so the stack holds only that
        // frame.
        Table bad(0, vrn::HashBytes, 0.7f);
        ADD_FAILURE() << "a table without slots was made";
    } catch (const vrn::CFatalException& e) {
        EXPECT_EQ(e.GetCallStack(), table + "::CHashTable <- ");
    }
    // SetKeyValue hashes the key with RaisingHash; the table adds its own name and method to the
    // exception on the way out.
    Table raising(16, RaisingHash, 0.7f);
    try {
        raising.SetKeyValue(Build({kPos}), nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const vrn::CFatalException& e) {
        EXPECT_EQ(e.GetMessage(), "Hash failed");
        EXPECT_EQ(e.GetCallStack(), table + "::SetKeyValue <- ");
    }
}

// From render data: stream 0's layout and the texture count; later streams (the
// index stream) do not count.
TEST(SRenderProcessSpec, FromRenderData) {
    StubBuffer vertices({kPos, kNormal, kUv});
    // An index stream with its own layout: if it counted, fromData would differ from a key built
    // from the vertex layout alone.
    StubBuffer indices({SMeshDataType(29, 14)});
    vrn::SRenderData data{};
    data.numStreams = 2;
    data.streams[0] = &vertices;
    data.streams[1] = &indices;
    data.numTextures = 1;
    SRenderState state{};
    state.blendMode(1);
    SRenderProcessSpec fromData;
    // The render-data overload takes the layout from stream 0 and the texture count from
    // numTextures.
    ASSERT_EQ(vrn::MakeRenderProcessSpec(state, data, &fromData), 0);
    EXPECT_TRUE(fromData == Build({kPos, kNormal, kUv}, state, 1));
    EXPECT_EQ(fromData.numTextures(), 1u);
    EXPECT_EQ(fromData.hasNormal(), 1u);

    // Nine textures are refused here as with the layout overload.
    data.numTextures = 9;
    EXPECT_EQ(vrn::MakeRenderProcessSpec(state, data, &fromData), vrn::result::kBadData);

    // No streams at all raises, as a layout without a position does.
    vrn::SRenderData empty{};
    EXPECT_THROW(vrn::MakeRenderProcessSpec(state, empty, &fromData), vrn::CFatalException);
    empty.numStreams = 1;  // counted but null
    EXPECT_THROW(vrn::MakeRenderProcessSpec(state, empty, &fromData), vrn::CFatalException);
}

}  // namespace
