/*
 * Tests IsWholeMd2 on an MD2 model from DamagedMedia and on a three-frame model built here.
 * Md2Bytes and the md2 field offsets come from DamagedMedia. Patched overwrites one field, so each
 * case breaks a single count, offset, index, normal or name. Whole models pass even with trailing
 * bytes, while any shorter copy or broken field fails. The built model checks that every frame is
 * checked, not just the first.
 */
#include "kove/irrlicht/gate/Md2Check.h"

#include <gtest/gtest.h>

#include "DamagedMedia.h"

namespace kove::test {
namespace {

bool Whole(const std::string& bytes) {
    return IsWholeMd2(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// An MD2 model of several frames, each with the same four vertices and two triangles,
// and where each frame's fields lie in it.
class MultiFrameMd2 {
public:
    // The header is 68 bytes: the signature and 16 int32 fields. Each frame is 24 bytes of scale
    // and translate, a 16-byte name, and 4 bytes per vertex, so kFrameSize is 40 + 16 = 56. The
    // frames start at 68 + 16 + 24 = 108.
    static constexpr int kVertices = 4, kTexCoords = 4, kTriangles = 2, kFrames = 3;
    static constexpr int kFrameSize = 40 + 4 * kVertices;
    static constexpr std::size_t kOffsetFrames = 68 + 4 * kTexCoords + 12 * kTriangles;

    static std::string Model() {
        const int ofsTexCoords = 68, ofsTris = ofsTexCoords + 4 * kTexCoords;
        // The drawing commands start after three frames, at 108 + 56 * 3 = 276. A single int32 of
        // zero follows, so the model ends at 280.
        const int ofsGlCmds = static_cast<int>(kOffsetFrames) + kFrameSize * kFrames, ofsEnd = ofsGlCmds + 4;
        Bytes out;
        // In field order: version 8, a skin of 8 by 8, the frame size, zero skins, then the
        // counts, with one drawing command. There are no skins, so the skin offset equals the
        // texture-coordinate offset.
        out.Text("IDP2", 4).I32(8).I32(8).I32(8).I32(kFrameSize).I32(0).I32(kVertices).I32(kTexCoords);
        out.I32(kTriangles).I32(1).I32(kFrames).I32(ofsTexCoords).I32(ofsTexCoords).I32(ofsTris);
        out.I32(static_cast<int>(kOffsetFrames)).I32(ofsGlCmds).I32(ofsEnd);
        out.U16(0).U16(0).U16(8).U16(0).U16(0).U16(8).U16(8).U16(8);
        // Each triangle is three vertex indices followed by three texture-coordinate indices. They
        // are the same here: 0,1,2 and 1,3,2.
        out.U16(0).U16(1).U16(2).U16(0).U16(1).U16(2);
        out.U16(1).U16(3).U16(2).U16(1).U16(3).U16(2);
        for (int frame = 0; frame < kFrames; ++frame) {
            // The z translation is the frame number, so the frames differ in more than their
            // names.
            out.F32(1).F32(1).F32(1).F32(0).F32(0).F32(static_cast<float>(frame));
            // The names are "run01" to "run03", padded to their 16-byte field.
            out.Text("run0" + std::to_string(frame + 1), 16);
            // Normals 0, 1, 2 and 161 (the last of the format's table).
            out.U8(0).U8(0).U8(0).U8(0).U8(8).U8(0).U8(0).U8(1);
            out.U8(0).U8(8).U8(4).U8(2).U8(8).U8(8).U8(4).U8(161);
        }
        out.I32(0);
        return out.data;
    }
    static std::size_t Name(int frame) {
        // The frame's name follows its 24 bytes of scale and translate. For example, Name(1) = 108
        // + 56 + 24 = 188.
        return kOffsetFrames + static_cast<std::size_t>(frame) * kFrameSize + 24;
    }
    static std::size_t Normal(int frame, int vertex) {
        // The fourth byte of each vertex is its normal index. For example, Normal(2, 3) = 108 +
        // 112 + 40 + 12 + 3 = 275, the last byte before the drawing commands.
        return kOffsetFrames + static_cast<std::size_t>(frame) * kFrameSize + 40 + 4 * vertex + 3;
    }
};

TEST(Md2Check, AWholeModelPassesAndEveryShorterCopyFails) {
    const std::string model = Md2Bytes();
    EXPECT_TRUE(Whole(model));
    EXPECT_TRUE(Whole(model + std::string(16, '\0'))) << "bytes past the end are not read";
    // Every prefix, from zero bytes up to one byte short, must fail, so no read may reach past the
    // given size.
    for (std::size_t size = 0; size < model.size(); ++size)
        EXPECT_FALSE(Whole(model.substr(0, size))) << size << " bytes";
    EXPECT_FALSE(IsWholeMd2(nullptr, 0));
}

TEST(Md2Check, ModelsWithACountOffsetOrIndexOutsideTheFileFail) {
    using namespace md2;
    const std::string model = Md2Bytes();
    struct SCase {
        const char* what;
        std::string bytes;
    };
    const SCase cases[] = {
        {"another signature", Patched(model, 0, 'J')},
        {"version 7", Patched<std::int32_t>(model, kVersion, 7)},
        {"a triangle naming vertex 60000", Patched<std::uint16_t>(model, kTriangle, 60000)},
        {"a triangle naming vertex 3 of 3", Patched<std::uint16_t>(model, kTriangle + 4, 3)},
        {"a triangle naming texture coordinate 3 of 3", Patched<std::uint16_t>(model, kTriangle + 6, 3)},
        {"millions of frames", Patched<std::int32_t>(model, kNumFrames, 5'000'000)},
        {"two frames where one is written", Patched<std::int32_t>(model, kNumFrames, 2)},
        {"no frame", Patched<std::int32_t>(model, kNumFrames, 0)},
        {"a negative triangle count", Patched<std::int32_t>(model, kNumTriangles, -1)},
        {"no triangle", Patched<std::int32_t>(model, kNumTriangles, 0)},
        {"4097 triangles", Patched<std::int32_t>(model, kNumTriangles, 4097)},
        {"a negative vertex count", Patched<std::int32_t>(model, kNumVertices, -3)},
        {"2049 vertices", Patched<std::int32_t>(model, kNumVertices, 2049)},
        {"no texture coordinates", Patched<std::int32_t>(model, kNumTexCoords, 0)},
        {"a negative texture-coordinate count", Patched<std::int32_t>(model, kNumTexCoords, -1)},
        {"33 skins", Patched<std::int32_t>(model, kNumSkins, 33)},
        {"a skin past the end", Patched<std::int32_t>(model, kNumSkins, 2)},
        {"a negative drawing-command count", Patched<std::int32_t>(model, kNumGlCommands, -1)},
        {"drawing commands past the end", Patched<std::int32_t>(model, kNumGlCommands, 2)},
        {"frames longer than their vertices", Patched<std::int32_t>(model, kFrameSize, 1 << 20)},
        {"frames shorter than their vertices", Patched<std::int32_t>(model, kFrameSize, 40)},
        {"a negative frame offset", Patched<std::int32_t>(model, kOffsetFrames, -52)},
        {"frames starting past the end", Patched<std::int32_t>(model, kOffsetFrames, 1 << 30)},
        {"triangles starting at the last byte", Patched<std::int32_t>(model, kOffsetTriangles, 147)},
        {"texture coordinates past the end", Patched<std::int32_t>(model, kOffsetTexCoords, 140)},
        {"skins at a negative offset", Patched<std::int32_t>(model, kOffsetSkins, -1)},
        {"drawing commands past the end", Patched<std::int32_t>(model, kOffsetGlCommands, 146)},
        {"an end past the end", Patched<std::int32_t>(model, kOffsetEnd, 149)},
        {"a normal past the format's 162", Patched<std::uint8_t>(model, kFirstNormal, 162)},
        {"a frame name filling its field", std::string(model).replace(kFirstFrameName, 16, 16, 'w')},
    };
    for (const SCase& c : cases)
        EXPECT_FALSE(Whole(c.bytes)) << c.what;
    // These two are the edges that stay allowed: normal 161 passes where 162 fails, and a
    // 15-letter name leaves room for its terminating zero where 16 letters do not.
    EXPECT_TRUE(Whole(Patched<std::uint8_t>(model, kFirstNormal, 161))) << "the last normal";
    EXPECT_TRUE(Whole(std::string(model).replace(kFirstFrameName, 15, 15, 'w'))) << "a name of 15 letters";
}

// Every frame is checked, not the first alone: each later frame damaged in turn, at its
// first and at its last vertex, is refused.
TEST(Md2Check, ADamagedLaterFrameFailsLikeADamagedFirstOne) {
    using M = MultiFrameMd2;
    const std::string model = M::Model();
    // The unpatched model must pass first, so each later failure comes from its patch alone.
    ASSERT_TRUE(Whole(model));
    struct SDamage {
        const char* what;
        // The lambdas capture nothing, so each converts to this plain function pointer.
        std::string (*apply)(const std::string& model, int frame);
    };
    const SDamage damages[] = {
        {"the first vertex's normal 162",
         [](const std::string& m, int f) { return Patched<std::uint8_t>(m, M::Normal(f, 0), 162); }},
        {"the last vertex's normal 162",
         [](const std::string& m, int f) {
             return Patched<std::uint8_t>(m, M::Normal(f, M::kVertices - 1), 162);
         }},
        {"a middle vertex's normal 255",
         [](const std::string& m, int f) { return Patched<std::uint8_t>(m, M::Normal(f, 1), 255); }},
        {"a name filling its field",
         [](const std::string& m, int f) { return std::string(m).replace(M::Name(f), 16, 16, 'w'); }},
    };
    for (int frame = 0; frame < M::kFrames; ++frame) {
        for (const SDamage& d : damages)
            EXPECT_FALSE(Whole(d.apply(model, frame))) << d.what << " in frame " << frame;
        // The edges of what is allowed pass in every frame.
        EXPECT_TRUE(Whole(Patched<std::uint8_t>(model, M::Normal(frame, 1), 161))) << "frame " << frame;
        EXPECT_TRUE(Whole(std::string(model).replace(M::Name(frame), 15, 15, 'w'))) << "frame " << frame;
    }
    // The frame count and size decide where later frames lie: one frame too many, or
    // frames one vertex longer, run past the written frames.
    EXPECT_FALSE(Whole(Patched<std::int32_t>(model, md2::kNumFrames, M::kFrames + 1)));
    // Five vertices with a matching frame size of 60 keep the fields consistent with each other.
    // Yet three frames then end at 108 + 180 = 288, past the model's 280 bytes.
    EXPECT_FALSE(
        Whole(Patched<std::int32_t>(Patched<std::int32_t>(model, md2::kNumVertices, M::kVertices + 1),
                                    md2::kFrameSize, M::kFrameSize + 4)));
}

}  // namespace
}  // namespace kove::test
