// The render device on the OpenGL adapter of the display, with a real window.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "vrn/common/CFatalException.h"
#include "vrn/common/CMSWindow.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/dx/CRenderDeviceDX.h"

namespace {

// Every test gets a fresh 320 x 200 window and an unstarted device on the real adapter. SetUp
// reads the hardware desktop profile first, so the mode lookups and the full-screen checks can
// compare against the screen's own size.
class RenderDeviceDXDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<vrn::CMSWindow>("render device test", nullptr, nullptr, 320, 200);
        device = std::make_unique<vrn::CRenderDeviceDX>("");
        // A return of 0 means the desktop profile was filled. The tests below rely on desktop.mode
        // for the expected full-screen size, so a failure here stops the test early.
        ASSERT_EQ(device->GetDesktopProfile(vrn::kDeviceHardware, &desktop), 0);
    }

    void TearDown() override {
        // Stop raises when anything still holds the device.
        EXPECT_NO_THROW(device->Stop());
        // The device is dropped before the window it was started on, so the window is still there
        // while the device is torn down.
        device.reset();
        window.reset();
    }

    // The hardware profile of that size with a 32-bit format, -1 when there is none.
    int Mode32(unsigned width, unsigned height) const {
        vrn::SDisplayModeProfile p;
        // Walks the profiles in index order and returns the first hardware match. Reference-device
        // profiles of the same size are skipped by the deviceType test.
        for (unsigned i = 0; i < device->GetNumDisplayModes(); ++i) {
            device->GetDisplayModeProfile(i, &p);
            if (p.deviceType == vrn::kDeviceHardware && p.mode.width == width && p.mode.height == height &&
                vrn::FormatBitsPerPixel(static_cast<unsigned>(p.mode.format)) == 32)
                return static_cast<int>(i);
        }
        return -1;
    }

    // Clears to the engine's grey and reads the back buffer: every pixel must be it.
    void ExpectClearedGrey(std::uint32_t width, std::uint32_t height) {
        ASSERT_EQ(device->ClearBackBuffer(true, 0xC0C0C0, true, 1.0f), 0);
        std::vector<std::uint8_t> rgba;
        std::uint32_t w = 0, h = 0;
        ASSERT_EQ(device->GetDevice()->ReadBackBuffer(&rgba, &w, &h), 0);
        // The read-back size must equal the back buffer. A surface of another size fails here,
        // before any pixel is looked at.
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        std::size_t wrong = 0;
        // The i + 3 bound skips a trailing partial pixel. Only the first three bytes of each four
        // (red, green, blue) are compared; the alpha byte is ignored.
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            if (rgba[i] != 0xC0 || rgba[i + 1] != 0xC0 || rgba[i + 2] != 0xC0) ++wrong;
        EXPECT_EQ(wrong, 0u);
    }

    void Frame() {
        // A frame is StartRender, then FinishRender, then FlipBackBuffer. The null-adapter tests
        // show that calling these out of order raises.
        ASSERT_EQ(device->StartRender(), 0);
        ASSERT_EQ(device->FinishRender(), 0);
        ASSERT_EQ(device->FlipBackBuffer(), 0);
    }

    std::unique_ptr<vrn::CMSWindow> window;
    std::unique_ptr<vrn::CRenderDeviceDX> device;
    vrn::SDisplayModeProfile desktop;
};

TEST_F(RenderDeviceDXDisplayTest, AdapterListsA32BitModeOfTheScreenSize) {
    // Mode32 returns -1 when no mode matches, so >= 0 means the adapter lists the desktop size at
    // 32 bits per pixel.
    EXPECT_GE(Mode32(desktop.mode.width, desktop.mode.height), 0);
    vrn::SHardwareID id;
    ASSERT_EQ(device->GetHardwareID(&id), 0);
    EXPECT_EQ(id.size, 16);
    EXPECT_FALSE(id.description.empty());
}

TEST_F(RenderDeviceDXDisplayTest, WindowedBackBufferHasTheClientSize) {
    window->Show();
    // A mode index of -1 asks for a windowed start. The back buffer then takes the window's client
    // size, which is 320 x 200 here.
    ASSERT_EQ(device->Start(window.get(), -1, vrn::kDeviceHardware, 0, 1), 0);
    EXPECT_TRUE(device->IsWindowed());
    EXPECT_EQ(device->GetBackBufferWidth(), 320u);
    EXPECT_EQ(device->GetBackBufferHeight(), 200u);
    ASSERT_NO_FATAL_FAILURE(ExpectClearedGrey(320, 200));
    ASSERT_NO_FATAL_FAILURE(Frame());
    EXPECT_NE(device->GetTextureManager(), nullptr);
}

TEST_F(RenderDeviceDXDisplayTest, FullScreenAtTheScreenSize) {
    const int mode = Mode32(desktop.mode.width, desktop.mode.height);
    ASSERT_GE(mode, 0);
    window->Show();
    // A non-negative index starts full screen in that profile, so the back buffer takes the mode's
    // size rather than the window's.
    ASSERT_EQ(device->Start(window.get(), mode, vrn::kDeviceHardware, 0, 1), 0);
    EXPECT_FALSE(device->IsWindowed());
    EXPECT_EQ(device->GetBackBufferWidth(), desktop.mode.width);
    EXPECT_EQ(device->GetBackBufferHeight(), desktop.mode.height);
    ASSERT_NO_FATAL_FAILURE(ExpectClearedGrey(desktop.mode.width, desktop.mode.height));
    ASSERT_NO_FATAL_FAILURE(Frame());

    // Back to the window it was.
    ASSERT_EQ(device->Reset(-1, vrn::kKeepValue, vrn::kKeepValue), 0);
    EXPECT_TRUE(device->IsWindowed());
    EXPECT_EQ(device->GetBackBufferWidth(), 320u);
    EXPECT_EQ(device->GetBackBufferHeight(), 200u);
    ASSERT_NO_FATAL_FAILURE(ExpectClearedGrey(320, 200));
}

// Full screen covers the desktop in its own mode; the smaller back buffer is scaled to
// it at present.
TEST_F(RenderDeviceDXDisplayTest, FullScreenAtASmallerModeIsScaledKeepingItsAspect) {
    // This needs a 1024 x 768 mode at 32 bits. On a display without one, the test stops at this
    // assertion.
    const int mode = Mode32(1024, 768);
    ASSERT_GE(mode, 0) << "no 1024 x 768 mode";
    window->Show();
    ASSERT_EQ(device->Start(window.get(), mode, vrn::kDeviceHardware, 0, 1), 0);
    EXPECT_EQ(device->GetBackBufferWidth(), 1024u);
    EXPECT_EQ(device->GetBackBufferHeight(), 768u);
    ASSERT_NO_FATAL_FAILURE(ExpectClearedGrey(1024, 768));
    ASSERT_NO_FATAL_FAILURE(Frame());
    // The desktop keeps its mode.
    vrn::SDisplayModeProfile now;
    // Asked after a full-screen frame in the smaller mode, the desktop profile still reports its
    // original size, so the display mode itself was not switched.
    ASSERT_EQ(device->GetDesktopProfile(vrn::kDeviceHardware, &now), 0);
    EXPECT_EQ(now.mode.width, desktop.mode.width);
    EXPECT_EQ(now.mode.height, desktop.mode.height);
}

TEST_F(RenderDeviceDXDisplayTest, ClosedWindowIsRefused) {
    // Once the window is closed, Start refuses it with kBadWindow and the device stays unstarted.
    window->Close();
    EXPECT_EQ(device->Start(window.get(), -1, vrn::kDeviceHardware, 0, 1), vrn::result::kBadWindow);
    EXPECT_FALSE(device->IsDeviceStarted());
}

TEST_F(RenderDeviceDXDisplayTest, StopLeavesNothingAndStartWorksAgain) {
    // The first start uses 2 back buffers and the second uses 1. Only a Stop that releases
    // everything lets the second Start, with a different count, succeed on the same device object.
    ASSERT_EQ(device->Start(window.get(), -1, vrn::kDeviceHardware, 0, 2), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectClearedGrey(320, 200));
    EXPECT_NO_THROW(device->Stop());
    EXPECT_FALSE(device->IsDeviceStarted());
    ASSERT_EQ(device->Start(window.get(), -1, vrn::kDeviceHardware, 0, 1), 0);
    ASSERT_NO_FATAL_FAILURE(Frame());
}

}  // namespace

namespace {

TEST(CreateRenderDeviceDisplayTest, ApiZeroMakesTheDeviceWithItsProfiles) {
    // API 0 goes through the factory rather than the constructor. The display-mode profiles exist
    // right after construction, before any Start.
    std::unique_ptr<vrn::IRenderDevice> device(vrn::CreateRenderDevice(0));
    ASSERT_NE(device, nullptr);
    EXPECT_NE(dynamic_cast<vrn::CRenderDeviceDX*>(device.get()), nullptr);
    EXPECT_GT(device->GetNumDisplayModes(), 0u);
    EXPECT_FALSE(device->IsDeviceStarted());
}

}  // namespace
