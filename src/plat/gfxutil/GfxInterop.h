// What this layer needs to know of the graphics device to draw on its GL context.
#pragma once

#include <cstdint>
#include <vector>

#include "plat/gfx/GfxDevice.h"
#include "plat/gfxutil/Results.h"

namespace plat::gfxutil {

// True when the device draws with OpenGL on the context current on this thread
// (false for the null device, which draws nothing).
bool DrawsWithGL(gfx::IDevice* device);

// True when row 0 of the device's framebuffer is the top of the picture.
bool FramebufferRowsFromTop(gfx::IDevice* device);

// Level 0 of a texture as RGBA bytes, top row first (alpha 255 for formats without
// alpha); the texture's copy is read through a read-only lock.
Result ReadTextureLevel0(gfx::ITexture* texture, std::vector<std::uint8_t>* rgba,
                         std::uint32_t* width, std::uint32_t* height);

}  // namespace plat::gfxutil
