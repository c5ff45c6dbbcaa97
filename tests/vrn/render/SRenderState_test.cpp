/*
 * Fixes the bit layout of SRenderState's 37-byte record and the rules its setters and equality
 * keep. Each setter writes one bit field. The tests read the record back as raw bytes through Raw
 * and BytesOf, because the fields can be reached only through accessors. Equality looks only at
 * the named fields and at the first numStages stage entries. ClearUnusedBits zeroes everything
 * else, so equal states then match byte for byte. A setter given a value wider than its field
 * raises and leaves the record as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "vrn/common/CFatalException.h"
#include "vrn/render/SRenderState.h"

namespace {

using vrn::SRenderState;

// The record's bytes, read apart from its fields.
struct Raw {
    // Five header bytes and sixteen two-byte stages: stage i keeps its arg and flag in byte 5 + 2i
    // and its op in byte 6 + 2i, so stage 3 uses byte 11 and stage 15's op byte 36.
    unsigned char b[37];
};
Raw BytesOf(const SRenderState& s) {
    Raw r;
    std::memcpy(r.b, &s, sizeof(r.b));
    return r;
}

// Each field lands in its byte and bits of a zero-filled record, and nowhere else.
TEST(SRenderState, FieldsSitAtTheirBytesAndBits) {
    // The expected value shows the field's bit position: specularMode(1) gives 0x04, so bit 2;
    // blendAux(3) gives 0x18, so bits 3 to 4.
    struct Case {
        const char* field;
        std::function<void(SRenderState&)> set;
        unsigned byte;
        unsigned char expected;
    };
    const Case cases[] = {
        {"diffuseMode", [](SRenderState& s) { s.diffuseMode(2); }, 0, 0x02},
        {"specularMode", [](SRenderState& s) { s.specularMode(1); }, 0, 0x04},
        {"lighting", [](SRenderState& s) { s.lighting(1); }, 0, 0x10},
        {"lightingAux", [](SRenderState& s) { s.lightingAux(1); }, 0, 0x20},
        {"specularPower", [](SRenderState& s) { s.specularPower(1); }, 0, 0x40},
        {"cullMode", [](SRenderState& s) { s.cullMode(2); }, 1, 0x02},
        {"fillMode", [](SRenderState& s) { s.fillMode(2); }, 1, 0x08},
        {"flatShading", [](SRenderState& s) { s.flatShading(1); }, 1, 0x10},
        {"alphaTest", [](SRenderState& s) { s.alphaTest(2); }, 1, 0x40},
        {"alphaRef", [](SRenderState& s) { s.alphaRef(200); }, 2, 200},
        {"blendMode", [](SRenderState& s) { s.blendMode(4); }, 3, 0x04},
        {"blendAux", [](SRenderState& s) { s.blendAux(3); }, 3, 0x18},
        {"numStages", [](SRenderState& s) { s.numStages(8); }, 4, 0x08},
        {"stages[3].stageArg", [](SRenderState& s) { s.stages[3].stageArg(15); }, 11, 0x0F},
        {"stages[3].stageFlag", [](SRenderState& s) { s.stages[3].stageFlag(1); }, 11, 0x10},
        {"stages[15].stageOp", [](SRenderState& s) { s.stages[15].stageOp(2); }, 36, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Zero-filled for each case, so only the field being tested can set bits.
        SRenderState s{};
        c.set(s);
        const Raw r = BytesOf(s);
        for (unsigned i = 0; i < sizeof(r.b); ++i)
            EXPECT_EQ(r.b[i], i == c.byte ? c.expected : 0) << "byte " << i;
    }
}

// A lit, culled, alpha-tested state with one stage, shared by the tests below as their base.
SRenderState Textured() {
    SRenderState s{};
    s.lighting(1);
    s.lightingAux(1);
    s.cullMode(2);
    s.alphaTest(1);
    s.alphaRef(127);
    s.numStages(1);
    s.stages[0].stageOp(2);
    return s;
}

TEST(SRenderState, EqualityLooksOnlyAtNamedFieldsAndUsedStages) {
    const SRenderState a = Textured();
    SRenderState b = Textured();
    EXPECT_TRUE(a == b);

    // Unnamed bits and stage entries at or above numStages do not count.
    unsigned char raw[37];
    std::memcpy(raw, &b, 37);
    raw[0] |= 0x80;
    // Bits 5 to 7 of byte 3 lie above blendAux, and bits 4 to 7 of byte 4 lie above numStages.
    raw[3] |= 0xE0;
    raw[4] |= 0xF0;
    raw[5] |= 0xE0;  // stage 0, unnamed bits
    // The high nibble of stage 0's op byte.
    raw[6] |= 0xF0;
    std::memcpy(static_cast<void*>(&b), raw, 37);
    // Stages 1 and 15 lie above numStages 1.
    b.stages[1].stageOp(7);
    b.stages[15].stageArg(3);
    EXPECT_TRUE(a == b);
    // The bytes now differ, so equality is not a plain memcmp.
    EXPECT_NE(std::memcmp(&a, &b, sizeof(a)), 0);
    // Zeroing the unnamed bits and the unused stages brings b back to a's bytes.
    b.ClearUnusedBits();
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);

    // Every named field counts, each on its own.
    const std::function<void(SRenderState&)> changes[] = {
        [](SRenderState& x) { x.diffuseMode(1); },
        [](SRenderState& x) { x.specularMode(1); },
        [](SRenderState& x) { x.lighting(0); },
        [](SRenderState& x) { x.lightingAux(0); },
        [](SRenderState& x) { x.specularPower(1); },
        [](SRenderState& x) { x.cullMode(0); },
        [](SRenderState& x) { x.fillMode(1); },
        [](SRenderState& x) { x.flatShading(1); },
        [](SRenderState& x) { x.alphaTest(2); },
        [](SRenderState& x) { x.alphaRef(16); },
        [](SRenderState& x) { x.blendMode(1); },
        [](SRenderState& x) { x.blendAux(1); },
        [](SRenderState& x) { x.numStages(2); },
        [](SRenderState& x) { x.stages[0].stageArg(1); },
        [](SRenderState& x) { x.stages[0].stageFlag(1); },
        [](SRenderState& x) { x.stages[0].stageOp(3); },
    };
    int i = 0;
    for (const auto& change : changes) {
        SRenderState c = Textured();
        change(c);
        EXPECT_FALSE(a == c) << "change " << i;
        // Both operand orders are checked, so neither side's numStages alone decides which stages
        // count.
        EXPECT_FALSE(c == a) << "change " << i;
        ++i;
    }
}

// A value wider than its field is refused and leaves the record as it was.
TEST(SRenderState, SettersRefuseValuesWiderThanTheirField) {
    // Each value is one past its field's range: 4 for two bits, 2 for one bit, 256 for eight bits,
    // 16 for four bits.
    const std::function<void(SRenderState&)> sets[] = {
        [](SRenderState& s) { s.diffuseMode(4); },         [](SRenderState& s) { s.lighting(2); },
        [](SRenderState& s) { s.alphaTest(4); },           [](SRenderState& s) { s.alphaRef(256); },
        [](SRenderState& s) { s.blendMode(8); },           [](SRenderState& s) { s.numStages(16); },
        [](SRenderState& s) { s.stages[2].stageArg(16); }, [](SRenderState& s) { s.stages[2].stageFlag(2); },
    };
    int i = 0;
    for (const auto& set : sets) {
        SCOPED_TRACE(i++);
        SRenderState s = Textured();
        try {
            set(s);
            ADD_FAILURE() << "no exception";
        } catch (const vrn::CFatalException& e) {
            EXPECT_EQ(e.GetMessage(), "Invalid parameter");
        }
        const SRenderState t = Textured();
        // A fresh Textured record to compare with: the refused setter must have written nothing.
        EXPECT_EQ(std::memcmp(&s, &t, sizeof(s)), 0);
    }
}

}  // namespace
