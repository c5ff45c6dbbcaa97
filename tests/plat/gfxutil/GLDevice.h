// A hidden SDL window with a GL device on it, for pixel tests read back from the
// device's back buffer.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "plat/gfx/GfxDevice.h"

struct Rgba {
    int r, g, b, a;
};

class GLDeviceTest : public ::testing::Test {
public:
    static constexpr std::uint32_t kWidth = 160;
    static constexpr std::uint32_t kHeight = 120;

    void SetUp() override {
        namespace gfx = plat::gfx;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ =
            SDL_CreateWindow("gfxutil test", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        adapter_ = gfx::CreateGLAdapter();
        ASSERT_NE(adapter_, nullptr);
        gfx::PresentParams p;
        p.backBufferWidth = kWidth;
        p.backBufferHeight = kHeight;
        p.backBufferFormat = gfx::kFmtX8R8G8B8;
        p.windowed = true;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = gfx::kFmtD24S8;
        p.presentationInterval = gfx::kPresentIntervalImmediate;
        p.deviceWindow = window_;
        ASSERT_EQ(adapter_->CreateDevice(gfx::kDeviceHal, window_, gfx::kCreateHardwareVertexProcessing, &p,
                                         &device),
                  gfx::kOk);
    }

    void TearDown() override {
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u) << "something still holds the device";
        }
        if (adapter_ != nullptr) adapter_->Release();
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void Clear(std::uint32_t argb) {
        ASSERT_EQ(device->Clear(plat::gfx::kClearTarget | plat::gfx::kClearZBuffer, argb, 1.0f, 0),
                  plat::gfx::kOk);
    }

    void Read() {
        std::uint32_t w = 0, h = 0;
        ASSERT_EQ(device->ReadBackBuffer(&pixels, &w, &h), plat::gfx::kOk);
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(h, kHeight);
    }

    // Pixel (x, y) from the top-left of the last read-back.
    Rgba At(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4;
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

    plat::gfx::IDevice* device = nullptr;
    std::vector<std::uint8_t> pixels;

private:
    SDL_Window* window_ = nullptr;
    plat::gfx::IAdapter* adapter_ = nullptr;
};
