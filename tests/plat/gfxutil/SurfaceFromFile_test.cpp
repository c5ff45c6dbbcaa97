// Loading image files into rectangles of texture levels.
#include <gtest/gtest.h>

#include "NullGraphics.h"
#include "TestImages.h"
#include "plat/gfxutil/SurfaceFromFile.h"

namespace gu = plat::gfxutil;
namespace gfx = plat::gfx;

namespace {

// A texture and its level-0 surface on a null device.
struct Target {
    // Makes the texture in the managed pool and takes its level-0 surface only when a texture came
    // back, so the destructor and Pixel never meet a half-made pair. Creation failures are
    // recorded as test failures and the test goes on.
    Target(gfx::IDevice* device, std::uint32_t w, std::uint32_t h, gfx::Format format,
           std::uint32_t levels = 1, std::uint32_t usage = 0) {
        EXPECT_EQ(device->CreateTexture(w, h, levels, usage, format, gfx::kPoolManaged, &texture), gfx::kOk);
        if (texture != nullptr) {
            EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), gfx::kOk);
        }
    }
    ~Target() {
        // Each pointer is released only if it was filled in, so a failed creation releases
        // nothing.
        if (surface != nullptr) surface->Release();
        if (texture != nullptr) texture->Release();
    }
    // The bytes of pixel (x, y) of level 0.
    std::vector<std::uint8_t> Pixel(std::uint32_t x, std::uint32_t y) {
        // The level's format gives the pixel size: 4 bytes for A8R8G8B8 and X8R8G8B8, 2 for
        // R5G6B5.
        gfx::SurfaceDesc desc;
        texture->GetLevelDesc(0, &desc);
        const std::size_t bpp = gfx::FormatBytesPerPixel(desc.format);
        gfx::LockedRect locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
        // Rows are pitch bytes apart, which may be more than width times bpp. For pixel (3, 5) of
        // an A8R8G8B8 level the bytes start at 5 * pitch + 12.
        const auto* p = static_cast<const std::uint8_t*>(locked.bits) + y * locked.pitch + x * bpp;
        // The bytes are copied out while the lock holds, because the locked pointer is not used
        // after UnlockRect.
        std::vector<std::uint8_t> out(p, p + bpp);
        texture->UnlockRect(0);
        return out;
    }
    // Both stay null if creation fails, and the destructor checks them.
    gfx::ITexture* texture = nullptr;
    gfx::ISurface* surface = nullptr;
};

TEST(LoadSurfaceFromFile, WritesTheImageAtTheRectangleOnly) {
    ImageFolder temp;
    NullGraphics device;
    // 2 x 2: red, green / blue, half-transparent white.
    const std::string file =
        temp.Png("quad.png", 2, 2, 4, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128});
    Target t(device.get(), 8, 8, gfx::kFmtA8R8G8B8);
    // The right and bottom edges are exclusive, so this is the 2 x 2 block x 3..4, y 5..6. It
    // matches the image size, so no scaling takes place.
    const gfx::Rect rect{3, 5, 5, 7};
    ASSERT_EQ(gu::LoadSurfaceFromFile(t.surface, &rect, file), gu::kOk);
    // Memory order is B, G, R, A. The file's red pixel, 255, 0, 0, 255, is stored as 0, 0, 255,
    // 255.
    EXPECT_EQ(t.Pixel(3, 5), (std::vector<std::uint8_t>{0, 0, 255, 255}));  // B, G, R, A
    EXPECT_EQ(t.Pixel(4, 5), (std::vector<std::uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(t.Pixel(3, 6), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(t.Pixel(4, 6), (std::vector<std::uint8_t>{255, 255, 255, 128}));
    // These four pixels lie just outside the left, right, top and bottom edges. They keep the
    // zeros of a fresh texture.
    for (auto [x, y] : {std::pair{2u, 5u}, std::pair{5u, 5u}, std::pair{3u, 4u}, std::pair{4u, 7u}}) {
        EXPECT_EQ(t.Pixel(x, y), (std::vector<std::uint8_t>{0, 0, 0, 0})) << x << "," << y;
    }
}

TEST(LoadSurfaceFromFile, ScalesIntoTheRectangleAndConverts) {
    ImageFolder temp;
    NullGraphics device;
    // A 3 x 5 RGB image in one colour. Because every pixel is the same, any filter used in scaling
    // gives the same colour everywhere.
    const std::string file = temp.Png("flat.png", 3, 5, 3, Fill(3, 5, {255, 0, 255}));
    Target t(device.get(), 16, 16, gfx::kFmtR5G6B5);
    ASSERT_EQ(gu::LoadSurfaceFromFile(t.surface, nullptr, file), gu::kOk);  // whole surface
    for (auto [x, y] : {std::pair{0u, 0u}, std::pair{15u, 15u}, std::pair{7u, 3u}}) {
        // Magenta in R5G6B5 is red 31 in bits 11-15 (0xF800) plus blue 31 in bits 0-4 (0x001F),
        // which makes 0xF81F. Its low byte, 0x1F, comes first.
        EXPECT_EQ(t.Pixel(x, y), (std::vector<std::uint8_t>{0x1F, 0xF8})) << x << "," << y;
    }
}

// The chain itself is checked on the GL device (SurfaceFromFile_display_test).
TEST(LoadSurfaceFromFile, WritesOnlyLevelZeroOfAnAutoMipmappedTexture) {
    ImageFolder temp;
    auto script = std::make_shared<gfx::NullScript>();
    NullGraphics device(script);
    const std::string file = temp.Png("m.png", 4, 4, 3, Fill(4, 4, {1, 2, 3}));
    Target t(device.get(), 4, 4, gfx::kFmtX8R8G8B8, 0, gfx::kUsageAutoGenMipmap);
    ASSERT_EQ(t.texture->GetLevelCount(), 1u) << "the lower levels are the device's";
    // Uploads are counted from here, so only those made by the load are compared.
    const std::size_t uploads = script->uploads.size();
    ASSERT_EQ(gu::LoadSurfaceFromFile(t.surface, nullptr, file), gu::kOk);
    ASSERT_EQ(script->uploads.size(), uploads + 1);
    EXPECT_EQ(script->uploads.back().buffer, static_cast<const void*>(t.texture));
    EXPECT_EQ(script->uploads.back().offset, 0u) << "level 0 is the one written";
    // Four by four pixels at 4 bytes each make 64 bytes.
    EXPECT_EQ(script->uploads.back().size, 4u * 4u * 4u) << "the whole level";
    // RGB 1, 2, 3 is stored as B, G, R, and the X byte is written as 0xFF.
    EXPECT_EQ(t.Pixel(3, 3), (std::vector<std::uint8_t>{3, 2, 1, 0xFF}));
}

TEST(LoadSurfaceFromFile, RefusesBadInputAndLeavesTheSurfaceAlone) {
    ImageFolder temp;
    auto script = std::make_shared<gfx::NullScript>();
    NullGraphics device(script);
    const std::string good = temp.Png("g.png", 2, 2, 3, Fill(2, 2, {9, 9, 9}));
    // A file holding the first 40 bytes of the good PNG.
    const std::string cut = temp.Truncated("cut.png", good, 40);
    Target t(device.get(), 8, 8, gfx::kFmtA8R8G8B8);
    struct Case {
        const char* name;
        const gfx::ISurface* surface;
        gfx::Rect rect;
        std::string file;
        gu::Result result;
    };
    // With a readable file, every rectangle here is refused: right 9 or bottom 9 past the 8 x 8
    // surface, left -1, width 0 and reversed corners. Unreadable files give kErrInvalidData
    // whatever the rectangle.
    const Case cases[] = {
        {"missing file", t.surface, {0, 0, 2, 2}, temp.Path("none.png"), gu::kErrInvalidData},
        {"truncated file", t.surface, {0, 0, 2, 2}, cut, gu::kErrInvalidData},
        {"rectangle past the right edge", t.surface, {6, 0, 9, 2}, good, gu::kErrInvalidCall},
        {"rectangle past the bottom", t.surface, {0, 7, 2, 9}, good, gu::kErrInvalidCall},
        {"negative corner", t.surface, {-1, 0, 1, 2}, good, gu::kErrInvalidCall},
        {"empty rectangle", t.surface, {2, 2, 2, 4}, good, gu::kErrInvalidCall},
        {"inverted rectangle", t.surface, {4, 4, 2, 2}, good, gu::kErrInvalidCall},
        {"no surface", nullptr, {0, 0, 2, 2}, good, gu::kErrInvalidCall},
    };
    const std::size_t uploads = script->uploads.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The Case array stores a const pointer, so it is cast back for the call.
        EXPECT_EQ(gu::LoadSurfaceFromFile(const_cast<gfx::ISurface*>(c.surface), &c.rect, c.file), c.result);
    }
    EXPECT_EQ(script->uploads.size(), uploads) << "a refused load uploads nothing";
    // Pixel (0, 0) lies inside several of the refused rectangles and is still zero.
    EXPECT_EQ(t.Pixel(0, 0), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(LoadSurfaceFromFile, PassesOnALockFailure) {
    ImageFolder temp;
    auto script = std::make_shared<gfx::NullScript>();
    NullGraphics device(script);
    Target t(device.get(), 4, 4, gfx::kFmtA8R8G8B8);
    // The Target above was created before the failure was set, so only the load's LockRect fails.
    // The device's own code comes back unchanged, not a gfxutil code.
    script->Fail(gfx::NullOp::LockRect, gfx::kErrOutOfMemory);
    EXPECT_EQ(gu::LoadSurfaceFromFile(t.surface, nullptr, temp.Png("a.png", 4, 4, 3, Fill(4, 4, {1, 1, 1}))),
              gfx::kErrOutOfMemory);
}

}  // namespace
