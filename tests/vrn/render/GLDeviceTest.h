// Base of the renderer's pixel tests: a hidden window with an OpenGL device whose
// back buffer (with a depth buffer) has the given size and can be read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "plat/gfx/GfxDevice.h"
#include "plat/os/PlatWindow.h"

class GLDeviceTest : public ::testing::Test {
protected:
    // Call through ASSERT_NO_FATAL_FAILURE: a missing device ends the test.
    void CreateDevice(const char* caption, std::uint32_t width, std::uint32_t height) {
        namespace gfx = plat::gfx;
        window = std::make_unique<plat::os::Window>(caption, static_cast<int>(width),
                                                    static_cast<int>(height), true);
        adapter = gfx::CreateGLAdapter();
        ASSERT_NE(adapter, nullptr) << "no OpenGL 3.3 core";
        gfx::PresentParams p;
        p.backBufferWidth = width;
        p.backBufferHeight = height;
        p.backBufferFormat = gfx::kFmtX8R8G8B8;
        p.windowed = true;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = gfx::kFmtD24S8;
        p.presentationInterval = gfx::kPresentIntervalImmediate;
        p.deviceWindow = window->NativeHandle();
        ASSERT_EQ(adapter->CreateDevice(gfx::kDeviceHal, window->NativeHandle(),
                                        gfx::kCreateHardwareVertexProcessing, &p, &device),
                  gfx::kOk);
    }

    // After the test's own device objects are released: the device must hold nothing.
    void ReleaseDevice() {
        if (device) {
            EXPECT_EQ(device->Release(), 0u) << "a device object was not released";
            device = nullptr;
        }
        if (adapter) adapter->Release();
        adapter = nullptr;
        window.reset();
    }

    std::unique_ptr<plat::os::Window> window;
    plat::gfx::IAdapter* adapter = nullptr;
    plat::gfx::IDevice* device = nullptr;
};
