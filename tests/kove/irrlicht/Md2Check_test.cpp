/*
 * Tests IsWholeMd2, which judges whether a byte buffer holds a complete MD2 model. Each test
 * starts from the whole model built by Md2Bytes. It checks that every truncated copy and a null
 * buffer are rejected. It also rejects copies patched at one header count or offset, a triangle
 * index, a normal index or a frame name, while values just inside each limit still pass.
 */
#include "kove/irrlicht/Md2Check.h"

#include <gtest/gtest.h>

#include "DamagedMedia.h"

namespace kove::test {
namespace {

// Adapts a std::string to IsWholeMd2's pointer-and-length form; the cast only changes the
// character type of the same bytes.
bool Whole(const std::string& bytes) {
    return IsWholeMd2(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(Md2Check, AWholeModelPassesAndEveryShorterCopyFails) {
    const std::string model = Md2Bytes();
    EXPECT_TRUE(Whole(model));
    // Sixteen extra zero bytes after the model must still pass, so the check may not demand that
    // the buffer ends exactly where the model does.
    EXPECT_TRUE(Whole(model + std::string(16, '\0'))) << "bytes past the end are not read";
    // Tries every prefix from 0 bytes up to one byte short, so no truncation point slips through;
    // size 0 covers the empty buffer.
    for (std::size_t size = 0; size < model.size(); ++size)
        EXPECT_FALSE(Whole(model.substr(0, size))) << size << " bytes";
    // A null pointer with length zero must be rejected, not read.
    EXPECT_FALSE(IsWholeMd2(nullptr, 0));
}

TEST(Md2Check, ModelsWithACountOffsetOrIndexOutsideTheFileFail) {
    using namespace md2;
    const std::string model = Md2Bytes();
    struct SCase {
        const char* what;
        std::string bytes;
    };
    // Each case changes one field of a whole model through Patched at an md2 offset; its text is
    // printed if that case wrongly passes.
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
    // Normal index 161 passes while 162 fails, so 161 is the highest accepted value.
    EXPECT_TRUE(Whole(Patched<std::uint8_t>(model, kFirstNormal, 161))) << "the last normal";
    // Fifteen letters pass while sixteen, filling the whole field, fail.
    EXPECT_TRUE(Whole(std::string(model).replace(kFirstFrameName, 15, 15, 'w'))) << "a name of 15 letters";
}

}  // namespace
}  // namespace kove::test
