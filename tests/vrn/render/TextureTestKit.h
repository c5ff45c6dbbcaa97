// Shared pieces of the texture tests: PNG fixtures written at run time and a
// null graphics device with scriptable caps.
#pragma once

#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "plat/gfx/NullAdapter.h"

// Writes PNG and other fixture files into a temporary folder.
class ImageFolder {
public:
    // A w x h PNG of channels channels (3 RGB, 4 RGBA) filled with pixel.
    std::string Png(const std::string& name, int w, int h, int channels,
                    const std::vector<std::uint8_t>& pixel) const {
        return PngFrom(name, w, h, channels, testimages::SolidPixels(w, h, pixel));
    }
    // A PNG from tightly packed rows, top row first.
    std::string PngFrom(const std::string& name, int w, int h, int channels,
                        const std::vector<std::uint8_t>& bytes) const {
        const std::string path = Path(name);
        stbi_write_png(path.c_str(), w, h, channels, bytes.data(), w * channels);
        return path;
    }
    std::string Raw(const std::string& name, const std::string& content) const {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string Path(const std::string& name) const {
        return (std::filesystem::path(folder_.Path()) / name).string();
    }

private:
    TempFolder folder_;
};

// A null device; the script's caps may be changed before Create.
class NullGraphics {
public:
    NullGraphics() : script_(std::make_shared<plat::gfx::NullScript>()) {}
    ~NullGraphics() {
        if (device_) {
            EXPECT_EQ(device_->Release(), 0u) << "something still holds the device";
        }
        if (adapter_) adapter_->Release();
    }
    NullGraphics(const NullGraphics&) = delete;
    NullGraphics& operator=(const NullGraphics&) = delete;

    void Create() {
        namespace gfx = plat::gfx;
        adapter_ = gfx::CreateNullAdapter(script_);
        ASSERT_NE(adapter_, nullptr);
        gfx::PresentParams params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = gfx::kFmtX8R8G8B8;
        ASSERT_EQ(adapter_->CreateDevice(gfx::kDeviceHal, nullptr, gfx::kCreateHardwareVertexProcessing,
                                         &params, &device_),
                  gfx::kOk);
        ASSERT_EQ(device_->GetDeviceCaps(&caps_), gfx::kOk);
    }

    plat::gfx::NullScript& Script() { return *script_; }
    plat::gfx::IDevice* Device() const { return device_; }
    const plat::gfx::Caps* Caps() const { return &caps_; }

private:
    std::shared_ptr<plat::gfx::NullScript> script_;
    plat::gfx::IAdapter* adapter_ = nullptr;
    plat::gfx::IDevice* device_ = nullptr;
    plat::gfx::Caps caps_;
};
