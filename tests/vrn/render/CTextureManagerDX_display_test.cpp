// Sprites and text of the texture manager drawn by the GL device, read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "GLDeviceTest.h"
#include "TextureTestKit.h"
#include "plat/gfx/GfxDevice.h"
#include "plat/os/PlatWindow.h"
#include "vrn/render/CResourceManager.h"
#include "vrn/render/IFont.h"
#include "vrn/render/dx/CTextureManagerDX.h"

namespace {

namespace gfx = plat::gfx;

class TextureDisplayTest : public GLDeviceTest {
protected:
    static constexpr std::uint32_t kWidth = 160;
    static constexpr std::uint32_t kHeight = 120;

    // The caps are read into the member before the manager is built, because the manager is given
    // their address; a failed device creation stops the test at this point.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CreateDevice("texture test", kWidth, kHeight));
        ASSERT_EQ(device->GetDeviceCaps(&caps), gfx::kOk);
        resources = std::make_unique<vrn::CResourceManager>(nullptr);
        manager = std::make_unique<vrn::CTextureManagerDX>(resources.get(), device, &caps);
    }

    // Teardown runs in reverse of construction: the texture manager, built from the resource
    // manager and the device, is destroyed before either of them.
    void TearDown() override {
        manager.reset();
        resources.reset();
        ReleaseDevice();
    }

    // Clears to opaque black and sets the depth to 1.0, so Lit can treat any nonzero red, green or
    // blue as drawn.
    void ClearBlack() {
        ASSERT_EQ(device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000u, 1.0f, 0), gfx::kOk);
    }

    // Fills pixels from the back buffer and checks that its size is the window's, which the
    // indexing in Rgb relies on.
    void Read() {
        std::uint32_t w = 0, h = 0;
        ASSERT_EQ(device->ReadBackBuffer(&pixels, &w, &h), gfx::kOk);
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(h, kHeight);
    }

    // Red, green, blue of pixel (x, y) from the top-left.
    std::uint32_t Rgb(int x, int y) const {
        // Rows are kWidth pixels of four bytes each. Pixel (3, 1) starts at byte (1 * 160 + 3) * 4
        // = 652, and its first three bytes are taken as red, green and blue.
        const std::size_t i = (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4;
        return static_cast<std::uint32_t>(pixels[i]) << 16 | pixels[i + 1] << 8 | pixels[i + 2];
    }
    // Alpha is ignored, so after ClearBlack a pixel is lit only if something was drawn on it.
    bool Lit(int x, int y) const { return Rgb(x, y) != 0; }

    ImageFolder images;
    gfx::Caps caps;
    std::unique_ptr<vrn::CResourceManager> resources;
    std::unique_ptr<vrn::CTextureManagerDX> manager;
    std::vector<std::uint8_t> pixels;
};

TEST_F(TextureDisplayTest, ASpriteIsDrawnUnscaledAtItsExactRectangle) {
    // A 24 x 14 image: red with a blue first column and a green last row.
    const int w = 24, h = 14;
    // Four bytes per pixel in red, green, blue, alpha order; the bottom-left pixel is blue,
    // because blue is tested before green.
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool blue = x == 0;
            const bool green = y == h - 1 && !blue;
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(blue || green ? 0 : 255),
                                       static_cast<std::uint8_t>(green ? 255 : 0),
                                       static_cast<std::uint8_t>(blue ? 255 : 0), 255});
        }
    }
    const std::string file = images.Png("sprite.png", w, h, 4, bytes);
    // Placed at (10, 20), the sprite should cover x 10 to 33 and y 20 to 33.
    ASSERT_NE(manager->CreateSprite(file, vrn::CVector3(10, 20, 0)), nullptr);

    ClearBlack();
    manager->RenderSprites();
    Read();
    // Every pixel is checked. Scaling or filtering would blend the blue column or the green row
    // into the red, and any offset would light a pixel outside the rectangle.
    for (int y = 0; y < static_cast<int>(kHeight); ++y) {
        for (int x = 0; x < static_cast<int>(kWidth); ++x) {
            const bool inside = x >= 10 && x < 10 + w && y >= 20 && y < 20 + h;
            if (!inside) {
                ASSERT_FALSE(Lit(x, y)) << "outside the rectangle at " << x << ", " << y;
                continue;
            }
            std::uint32_t expected = 0xFF0000u;
            // The first column is tested before the last row, as in the image built above.
            if (x == 10) {
                expected = 0x0000FFu;
            } else if (y == 20 + h - 1) {
                expected = 0x00FF00u;
            }
            ASSERT_EQ(Rgb(x, y), expected) << "at " << x << ", " << y;
        }
    }
}

// The alignment flags reach the text drawing: each of the nine alignments puts the
// lit pixels on its side of the anchor (x, y), within the measured size.
TEST_F(TextureDisplayTest, EachAlignmentPlacesTheTextAroundItsAnchor) {
    vrn::IFont* font = manager->CreateFont("Arial", 24);
    ASSERT_NE(font, nullptr);
    int width = 0, height = 0;
    // The measured size bounds the lit box in every alignment below.
    font->MeasureText("Hello", &width, &height);
    ASSERT_GT(width, 10);
    const int x = 80, y = 60;
    for (int h : {vrn::kAlignLeft, vrn::kAlignCentre, vrn::kAlignRight}) {
        for (int v : {vrn::kAlignTop, vrn::kAlignMiddle, vrn::kAlignBottom}) {
            SCOPED_TRACE(testing::Message() << "horizontal " << h << ", vertical " << v);
            ClearBlack();
            font->Draw("Hello", x, y, vrn::CColour(1, 1, 1, 1), h, v);
            Read();
            // These are sentinels: left and top start beyond every pixel, and right and bottom
            // before every pixel, so right stays -1 when nothing is lit.
            int left = kWidth, right = -1, top = kHeight, bottom = -1;
            for (int py = 0; py < static_cast<int>(kHeight); ++py) {
                for (int px = 0; px < static_cast<int>(kWidth); ++px) {
                    if (!Lit(px, py)) continue;
                    left = std::min(left, px);
                    right = std::max(right, px);
                    top = std::min(top, py);
                    bottom = std::max(bottom, py);
                }
            }
            ASSERT_GE(right, 0) << "nothing was drawn";
            // One pixel of slack over the measured width allows for the glyphs' edge pixels.
            EXPECT_LE(right - left, width + 1);
            switch (h) {
            case vrn::kAlignLeft:  // starts at x
                EXPECT_GE(left, x);
                // Up to 4 blank pixels may lie between the anchor and the first glyph's ink.
                EXPECT_LE(left, x + 4);
                break;
            case vrn::kAlignCentre:  // centred on x
                EXPECT_LT(left, x);
                EXPECT_GE(right, x);
                // The midpoint of the box must be within 3 pixels of x. With x = 80, a box from 60
                // to 99 has midpoint 79, which passes.
                EXPECT_LE(std::abs((left + right) / 2 - x), 3);
                break;
            default:  // ends at x
                EXPECT_LT(right, x);
                EXPECT_GE(right, x - 4);
                // The ink may not reach further left than one measured width before the anchor.
                EXPECT_GE(left, x - width - 1);
                break;
            }
            switch (v) {
            case vrn::kAlignTop:  // the cell starts at y
                EXPECT_GE(top, y);
                // The ink lies below y and within the measured height of it.
                EXPECT_LE(bottom, y + height);
                break;
            case vrn::kAlignMiddle:  // the cell is centred on y
                EXPECT_LT(top, y);
                EXPECT_GE(bottom, y);
                // The ink straddles y and stays within half the height plus one pixel on each
                // side. With y = 60 and a height of 24, that is y 47 to 73.
                EXPECT_GE(top, y - height / 2 - 1);
                EXPECT_LE(bottom, y + height / 2 + 1);
                break;
            default:  // the cell ends at y
                EXPECT_LT(bottom, y);
                // The ink lies above y, within the measured height.
                EXPECT_GE(top, y - height);
                break;
            }
        }
    }
}

}  // namespace
