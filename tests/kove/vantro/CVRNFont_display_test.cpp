// Text queued on a public font, drawn by the renderer's font on the GL device and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "../vrn/render/GLDeviceTest.h"
#include "kove/KoveTypes.h"
#include "kove/vantro/CVRNFont.h"
#include "plat/gfx/GfxDevice.h"
#include "vrn/render/CResourceManager.h"
#include "vrn/render/dx/CTextureManagerDX.h"

namespace {

namespace gfx = plat::gfx;

// Opens a 160 by 120 GL device and wraps a size-24 renderer font from the DX texture manager in
// the public CVRNFont, so glyphs are really drawn and read back.
class VRNFontDisplay : public GLDeviceTest {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    // caps_ is filled before the texture manager is built because the manager is handed its
    // address.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CreateDevice("font test", kWidth, kHeight));
        ASSERT_EQ(device->GetDeviceCaps(&caps_), gfx::kOk);
        resources_ = std::make_unique<vrn::CResourceManager>(nullptr);
        manager_ = std::make_unique<vrn::CTextureManagerDX>(resources_.get(), device, &caps_);
        vrn::IFont* renderer = manager_->CreateFont("Arial", 24);
        ASSERT_NE(renderer, nullptr);
        font_ = std::make_unique<kove::CVRNFont>(manager_.get(), renderer);
    }

    // Released in reverse order of creation: the public font gives its renderer font back to the
    // manager, so the manager must still exist.
    void TearDown() override {
        font_.reset();
        manager_.reset();
        resources_.reset();
        ReleaseDevice();
    }

    // Clears to black, flushes the font and reads the image back.
    void Frame() {
        ASSERT_EQ(device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000u, 1.0f, 0), gfx::kOk);
        font_->FlushDrawRequests();
        std::uint32_t w = 0, h = 0;
        ASSERT_EQ(device->ReadBackBuffer(&pixels_, &w, &h), gfx::kOk);
        ASSERT_EQ(static_cast<int>(w), kWidth);
        ASSERT_EQ(static_cast<int>(h), kHeight);
    }

    // Four bytes per pixel in rows of kWidth, red first; pixel (2, 1) starts at byte (160 + 2) * 4
    // = 648.
    const std::uint8_t* Pixel(int x, int y) const {
        return &pixels_[(static_cast<size_t>(y) * kWidth + x) * 4];
    }

    gfx::Caps caps_;
    std::unique_ptr<vrn::CResourceManager> resources_;
    std::unique_ptr<vrn::CTextureManagerDX> manager_;
    std::unique_ptr<kove::CVRNFont> font_;
    std::vector<std::uint8_t> pixels_;
};

TEST_F(VRNFontDisplay, RedTextCentredOnXWithItsBottomAtYInTheNextFrameOnly) {
    const int width = font_->MeasureTextWidth("Coins");
    ASSERT_GT(width, 10);
    font_->Draw("Coins", 80, 60, 0xFFFF0000u, kove::kCentre, kove::kBottom);

    Frame();
    // left starts past the last column and right before the first, so the first lit pixel sets
    // both; right stays -1 only when nothing was drawn.
    int left = kWidth, right = -1, bottom = -1, brightest = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = Pixel(x, y);
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
            EXPECT_EQ(p[1], 0) << x << ", " << y;  // red only
            EXPECT_EQ(p[2], 0) << x << ", " << y;
            brightest = std::max<int>(brightest, p[0]);
            left = std::min(left, x);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    ASSERT_GE(right, 0) << "nothing was drawn";
    EXPECT_GE(brightest, 250) << "opaque red";
    // The midpoint of the lit columns: a span from 60 to 99 gives (60 + 99 + 1) / 2 = 80.
    EXPECT_NEAR((left + right + 1) / 2.0, 80.0, 3.0) << "centred on x";
    EXPECT_LT(bottom, 60) << "above its bottom at y";
    EXPECT_GE(bottom, 60 - 10);

    // The first flush emptied the queue, so this frame must be all black; the counter skips every
    // fourth (alpha) byte.
    Frame();
    EXPECT_TRUE(std::all_of(pixels_.begin(), pixels_.end(), [i = 0](std::uint8_t v) mutable {
        return (i++ % 4 == 3) || v == 0;
    })) << "drawn a second time";
}

}  // namespace
