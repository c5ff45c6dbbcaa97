// Where this layer meets the GL device: whether a device draws with GL, and where
// its back buffer and viewport are.
#pragma once

#include <cstdint>

#include "plat/gfx/GfxDevice.h"

namespace plat::gfxutil {

// The picture a pass draws into: the back buffer's framebuffer object, its height
// (its rows count from the bottom, as GL's do) and the device's viewport (rows
// from the top).
struct PixelTarget {
    unsigned framebuffer = 0;
    std::uint32_t height = 0;
    gfx::Viewport viewport;
};

// For a GL device: makes its context current, fills the target and tells the device
// that the pass is about to change GL state, so its next draw sends all it needs; true.
// False for any other device (the null device draws nothing).
bool BeginGLPass(gfx::IDevice* device, PixelTarget* target);

// Makes a GL device's context current so that GL objects made for it can be
// deleted; false for any other device.
bool MakeGLCurrent(gfx::IDevice* device);

// The GL texture behind a texture of a GL device, 0 for any other.
unsigned GLTextureName(gfx::ITexture* texture);

}  // namespace plat::gfxutil
