// A null graphics device for headless tests, released at the end of the scope.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "plat/gfx/NullAdapter.h"

class NullDevice {
public:
    // The script is shared with the null adapter, so a test can pass its own and read or steer it
    // through script(); by default a new one is made. If no adapter is created the constructor
    // stops early and get() returns null.
    explicit NullDevice(
        std::shared_ptr<plat::gfx::NullScript> script = std::make_shared<plat::gfx::NullScript>())
        : script_(std::move(script)) {
        namespace gfx = plat::gfx;
        adapter_ = gfx::CreateNullAdapter(script_);
        if (adapter_ == nullptr) return;
        gfx::PresentParams params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = gfx::kFmtX8R8G8B8;
        params.windowed = true;
        // A windowed 64 x 64 X8R8G8B8 back buffer; on failure device_ stays null.
        adapter_->CreateDevice(gfx::kDeviceHal, nullptr, gfx::kCreateHardwareVertexProcessing, &params,
                               &device_);
    }
    ~NullDevice() {
        if (device_ != nullptr) {
            // Release returning 0 means this was the last reference, so any object that still
            // holds the device fails the test here.
            EXPECT_EQ(device_->Release(), 0u) << "something still holds the device";
        }
        // The adapter is released only after the device it created.
        if (adapter_ != nullptr) adapter_->Release();
    }
    // Copies are deleted so that two objects can't release the same device and adapter.
    NullDevice(const NullDevice&) = delete;
    NullDevice& operator=(const NullDevice&) = delete;

    plat::gfx::IDevice* get() const { return device_; }
    plat::gfx::NullScript& script() const { return *script_; }

private:
    std::shared_ptr<plat::gfx::NullScript> script_;
    plat::gfx::IAdapter* adapter_ = nullptr;
    plat::gfx::IDevice* device_ = nullptr;
};
