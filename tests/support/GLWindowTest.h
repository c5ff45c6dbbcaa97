// The one base of every pixel test: a hidden window on the X display with an OpenGL
// device on it whose back buffer (with a depth buffer) can be read back. Creating the
// device asserts that it is the GL device on the X11 driver, so a pixel test cannot
// pass on anything else.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plat/gfx/GLInternal.h"
#include "plat/gfx/GfxDevice.h"
#include "plat/os/PlatWindow.h"

namespace testsupport {

struct Rgba {
    int r, g, b, a;
};

class GLWindowTest : public ::testing::Test {
public:
    // Call through ASSERT_NO_FATAL_FAILURE: a missing device ends the test.
    void CreateDevice(std::uint32_t width, std::uint32_t height, const char* caption = "kove test",
                      plat::gfx::Format depthFormat = plat::gfx::kFmtD24S8) {
        namespace gfx = plat::gfx;
        width_ = width;
        height_ = height;
        window = std::make_unique<plat::os::Window>(caption, static_cast<int>(width),
                                                    static_cast<int>(height), true);
        const char* driver = SDL_GetCurrentVideoDriver();
        ASSERT_TRUE(driver != nullptr && std::strcmp(driver, "x11") == 0)
            << "pixel tests run on X11, not on " << (driver ? driver : "(none)");
        adapter = gfx::CreateGLAdapter();
        ASSERT_NE(adapter, nullptr) << "no OpenGL 3.3 core";
        gfx::PresentParams p;
        p.backBufferWidth = width;
        p.backBufferHeight = height;
        p.backBufferFormat = gfx::kFmtX8R8G8B8;
        p.windowed = true;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = depthFormat;
        p.presentationInterval = gfx::kPresentIntervalImmediate;
        p.deviceWindow = window->NativeHandle();
        ASSERT_EQ(adapter->CreateDevice(gfx::kDeviceHal, window->NativeHandle(),
                                        gfx::kCreateHardwareVertexProcessing, &p, &device),
                  gfx::kOk);
        ASSERT_TRUE(gfx::gl::IsGLDevice(device)) << "the device is not the GL device";
    }

    // After the test's own device objects are released: the device must hold nothing.
    void ReleaseDevice() {
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u) << "a device object was not released";
            device = nullptr;
        }
        if (adapter != nullptr) adapter->Release();
        adapter = nullptr;
        window.reset();
    }

    void TearDown() override { ReleaseDevice(); }

    void Clear(std::uint32_t argb) {
        ASSERT_EQ(device->Clear(plat::gfx::kClearTarget | plat::gfx::kClearZBuffer, argb, 1.0f, 0),
                  plat::gfx::kOk);
    }

    // Reads the whole back buffer into `pixels`, RGBA, top row first.
    void Read() {
        std::uint32_t w = 0, h = 0;
        ASSERT_EQ(device->ReadBackBuffer(&pixels, &w, &h), plat::gfx::kOk);
        ASSERT_EQ(w, width_);
        ASSERT_EQ(h, height_);
    }

    // Pixel (x, y) from the top-left of the last read-back.
    Rgba At(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width_ + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }

    static ::testing::AssertionResult Near(const Rgba& p, int r, int g, int b, int tolerance = 2) {
        if (std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
            std::abs(p.b - b) <= tolerance) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "pixel (" << p.r << ", " << p.g << ", " << p.b << ") is not ("
                                             << r << ", " << g << ", " << b << ")";
    }

    std::unique_ptr<plat::os::Window> window;
    plat::gfx::IAdapter* adapter = nullptr;
    plat::gfx::IDevice* device = nullptr;
    std::vector<std::uint8_t> pixels;

private:
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace testsupport
