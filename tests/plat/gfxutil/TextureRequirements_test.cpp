// Fitting texture sizes, levels and formats to what the device supports.
#include <gtest/gtest.h>

#include "NullGraphics.h"
#include "plat/gfxutil/TextureRequirements.h"

namespace gu = plat::gfxutil;
namespace gfx = plat::gfx;

namespace {

// Each case gets a fresh script, so its caps and maxima apply to that device only.
std::shared_ptr<gfx::NullScript> ScriptWith(std::uint32_t textureCaps, std::uint32_t maxW,
                                            std::uint32_t maxH) {
    auto script = std::make_shared<gfx::NullScript>();
    script->caps.textureCaps = textureCaps;
    script->caps.maxTextureWidth = maxW;
    script->caps.maxTextureHeight = maxH;
    return script;
}

// Input caps, device maxima and requested size, levels and usage, followed by the expected width,
// height and levels.
struct SizeCase {
    const char* name;
    std::uint32_t textureCaps, maxW, maxH;
    std::uint32_t w, h, levels, usage;
    std::uint32_t expectW, expectH, expectLevels;
};

TEST(TextureRequirements, FitsSizesAndLevelsToTheDevice) {
    constexpr std::uint32_t pow2 = gfx::kTextureCapsPow2, square = gfx::kTextureCapsSquareOnly;
    // A full chain halves down to 1. For 200 that is 200, 100, 50, 25, 12, 6, 3, 1, which makes 8
    // levels. For 16 x 4 it is 5 levels, set by the larger side, and for 64 x 32 it is 7. Powers
    // of two round up: 200 becomes 256 and 5 becomes 8, while 3000 is held at the 2048 maximum.
    // Square-only takes the larger side, so 64 x 256 becomes 256 x 256. With unequal maxima of 512
    // x 256, the square is held to 256.
    const SizeCase cases[] = {
        {"supported as is", 0, 2048, 2048, 200, 180, 1, 0, 200, 180, 1},
        {"full chain for 0 levels", 0, 2048, 2048, 200, 180, 0, 0, 200, 180, 8},
        {"too many levels", 0, 2048, 2048, 16, 4, 9, 0, 16, 4, 5},
        {"zero size becomes one", 0, 2048, 2048, 0, 0, 0, 0, 1, 1, 1},
        {"clamped to the maximum", 0, 2048, 1024, 3000, 3000, 1, 0, 2048, 1024, 1},
        {"powers of two, up", pow2, 2048, 2048, 200, 180, 1, 0, 256, 256, 1},
        {"powers of two kept", pow2, 2048, 2048, 64, 32, 0, 0, 64, 32, 7},
        {"powers of two, clamped", pow2, 2048, 2048, 3000, 5, 1, 0, 2048, 8, 1},
        {"square only", square, 2048, 2048, 64, 256, 1, 0, 256, 256, 1},
        {"square and pow2", pow2 | square, 2048, 2048, 100, 20, 1, 0, 128, 128, 1},
        {"square within unequal maxima", square, 512, 256, 300, 100, 1, 0, 256, 256, 1},
        {"auto mipmaps lock one level", 0, 2048, 2048, 64, 64, 0, gfx::kUsageAutoGenMipmap, 64, 64, 1},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        NullGraphics device(ScriptWith(c.textureCaps, c.maxW, c.maxH));
        // These are in-out values that the call rewrites.
        std::uint32_t w = c.w, h = c.h, levels = c.levels;
        gfx::Format format = gfx::kFmtA8R8G8B8;
        ASSERT_EQ(
            gu::CheckTextureRequirements(device.get(), &w, &h, &levels, c.usage, &format, gfx::kPoolManaged),
            gu::kOk);
        EXPECT_EQ(w, c.expectW);
        EXPECT_EQ(h, c.expectH);
        EXPECT_EQ(levels, c.expectLevels);
        // A supported format comes back as it went in.
        EXPECT_EQ(format, gfx::kFmtA8R8G8B8);
    }
}

TEST(TextureRequirements, FitsFormats) {
    // R8G8B8 becomes X8R8G8B8, and every other format here is kept.
    const std::pair<gfx::Format, gfx::Format> supported[] = {
        {gfx::kFmtR8G8B8, gfx::kFmtX8R8G8B8},   {gfx::kFmtA8R8G8B8, gfx::kFmtA8R8G8B8},
        {gfx::kFmtX8R8G8B8, gfx::kFmtX8R8G8B8}, {gfx::kFmtR5G6B5, gfx::kFmtR5G6B5},
        {gfx::kFmtX1R5G5B5, gfx::kFmtX1R5G5B5}, {gfx::kFmtA1R5G5B5, gfx::kFmtA1R5G5B5},
    };
    NullGraphics device;
    for (auto [in, out] : supported) {
        SCOPED_TRACE(in);
        gfx::Format format = in;
        std::uint32_t w = 32, h = 32;
        // A null levels pointer is allowed, and levels are then left out of the fitting.
        EXPECT_EQ(gu::CheckTextureRequirements(device.get(), &w, &h, nullptr, 0, &format, gfx::kPoolManaged),
                  gu::kOk);
        EXPECT_EQ(format, out);
    }
    // Unknown, palettised, depth and out-of-range formats are refused with kErrNotAvailable.
    for (gfx::Format in :
         {gfx::kFmtUnknown, gfx::kFmtP8, gfx::kFmtA8P8, gfx::kFmtD16, static_cast<gfx::Format>(999)}) {
        SCOPED_TRACE(in);
        gfx::Format format = in;
        std::uint32_t w = 300, h = 300;
        EXPECT_EQ(gu::CheckTextureRequirements(device.get(), &w, &h, nullptr, 0, &format, gfx::kPoolManaged),
                  gu::kErrNotAvailable);
        EXPECT_EQ(format, in);
        // 300 is not a power of two, so a width that stays at 300 shows that a refused call writes
        // no outputs.
        EXPECT_EQ(w, 300u) << "nothing changes when the format is refused";
    }
}

TEST(TextureRequirements, RefusesBadArguments) {
    NullGraphics device;
    std::uint32_t w = 8, h = 8;
    gfx::Format format = gfx::kFmtA8R8G8B8;
    // A null device, depth-stencil usage and pool value 9 are each refused as invalid calls.
    EXPECT_EQ(gu::CheckTextureRequirements(nullptr, &w, &h, nullptr, 0, &format, gfx::kPoolManaged),
              gu::kErrInvalidCall);
    EXPECT_EQ(gu::CheckTextureRequirements(device.get(), &w, &h, nullptr, gfx::kUsageDepthStencil, &format,
                                           gfx::kPoolManaged),
              gu::kErrInvalidCall);
    EXPECT_EQ(
        gu::CheckTextureRequirements(device.get(), &w, &h, nullptr, 0, &format, static_cast<gfx::Pool>(9)),
        gu::kErrInvalidCall);
    // Null pointers leave those values alone.
    EXPECT_EQ(gu::CheckTextureRequirements(device.get(), nullptr, nullptr, nullptr, gfx::kUsageDynamic,
                                           nullptr, gfx::kPoolDefault),
              gu::kOk);
}

TEST(TextureRequirements, PassesOnAFailingCapsQuery) {
    auto script = std::make_shared<gfx::NullScript>();
    NullGraphics device(script);
    // The next caps query fails, and its device code is returned as is.
    script->Fail(gfx::NullOp::GetDeviceCaps, gfx::kErrDeviceLost);
    std::uint32_t w = 8, h = 8;
    EXPECT_EQ(gu::CheckTextureRequirements(device.get(), &w, &h, nullptr, 0, nullptr, gfx::kPoolManaged),
              gfx::kErrDeviceLost);
}

}  // namespace
