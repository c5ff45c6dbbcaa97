// The one null graphics device of the headless tests: a null adapter and device
// (CPU memory, a record of the calls made, scripted failures) on a shared script.
// At the end everything must have been released: the device and the adapter go to
// a reference count of 0 and the script counts no live object.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "plat/gfx/NullAdapter.h"

class NullGraphics {
public:
    enum When { kNow, kLater };

    // A 64 x 64 windowed device, made at once or (kLater) when Create is called, so
    // that the script's adapter reports can be changed first.
    explicit NullGraphics(
        std::shared_ptr<plat::gfx::NullScript> shared = std::make_shared<plat::gfx::NullScript>(),
        When when = kNow)
        : script(std::move(shared)) {
        if (when == kNow) Create();
    }
    explicit NullGraphics(When when) : NullGraphics(std::make_shared<plat::gfx::NullScript>(), when) {}
    ~NullGraphics() { Release(); }
    NullGraphics(const NullGraphics&) = delete;
    NullGraphics& operator=(const NullGraphics&) = delete;

    static plat::gfx::PresentParams DefaultParams(std::uint32_t w = 64, std::uint32_t h = 64) {
        plat::gfx::PresentParams p;
        p.backBufferWidth = w;
        p.backBufferHeight = h;
        p.backBufferFormat = plat::gfx::kFmtX8R8G8B8;
        p.windowed = true;
        return p;
    }

    // The adapter, then a device of the parameters; the device's caps are read into `caps`.
    void Create(plat::gfx::PresentParams params = DefaultParams()) {
        ASSERT_NO_FATAL_FAILURE(MakeAdapter());
        ASSERT_NO_FATAL_FAILURE(MakeDevice(params));
    }
    void MakeAdapter() {
        if (adapter == nullptr) adapter = plat::gfx::CreateNullAdapter(script);
        ASSERT_NE(adapter, nullptr);
    }
    void MakeDevice(plat::gfx::PresentParams params = DefaultParams()) {
        namespace gfx = plat::gfx;
        ASSERT_EQ(adapter->CreateDevice(gfx::kDeviceHal, nullptr, gfx::kCreateHardwareVertexProcessing,
                                        &params, &device),
                  gfx::kOk);
        ASSERT_EQ(device->GetDeviceCaps(&caps), gfx::kOk);
        baseObjects = script->liveObjects;
    }

    // Releases the device and the adapter, which nothing else may still hold.
    void Release() {
        if (adapter == nullptr && device == nullptr) return;
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u) << "something still holds the device";
        }
        device = nullptr;
        if (adapter != nullptr) {
            EXPECT_EQ(adapter->Release(), 0u) << "something still holds the adapter";
        }
        adapter = nullptr;
        EXPECT_EQ(script->liveObjects, 0u) << "a device object was not released";
    }

    plat::gfx::IDevice* get() const { return device; }

    // Device resources made since the device (buffers, declarations) and still alive.
    std::uint32_t LiveResources() const { return script->liveObjects - baseObjects; }

    // The last recorded call of op; fails the test when there is none.
    const plat::gfx::NullCall& Last(const std::string& op) const {
        for (auto it = script->calls.rbegin(); it != script->calls.rend(); ++it) {
            if (it->op == op) return *it;
        }
        ADD_FAILURE() << "no call of " << op;
        static const plat::gfx::NullCall none;
        return none;
    }

    std::shared_ptr<plat::gfx::NullScript> script;
    plat::gfx::IAdapter* adapter = nullptr;
    plat::gfx::IDevice* device = nullptr;
    plat::gfx::Caps caps;
    std::uint32_t baseObjects = 0;  // live objects once the device was made
};
