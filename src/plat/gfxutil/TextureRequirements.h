// Fits a texture's size, level count and format to what a device supports.
#pragma once

#include <cstdint>

#include "plat/gfx/GfxDevice.h"
#include "plat/gfxutil/Results.h"

namespace plat::gfxutil {

// Adjusts the values the pointers give (a null pointer leaves that value alone):
// - format: R8G8B8 becomes X8R8G8B8; R5G6B5, X1R5G5B5, A1R5G5B5, X8R8G8B8 and
//   A8R8G8B8 stay; any other format is kErrNotAvailable (nothing is changed).
// - width, height: 0 becomes 1; rounded up to powers of two when the device needs
//   them, made square (the larger side) when it needs that, then clamped to its
//   maximum texture size.
// - levels: 0, or more than the full chain of the adjusted size, becomes the full
//   chain; one level for automatically mipmapped textures (they lock only one).
// Usage may hold render-target, dynamic and auto-mipmap bits; others, or a pool
// other than the four, are kErrInvalidCall, as is a null device.
Result CheckTextureRequirements(gfx::IDevice* device, std::uint32_t* width, std::uint32_t* height,
                                std::uint32_t* levels, std::uint32_t usage, gfx::Format* format,
                                gfx::Pool pool);

}  // namespace plat::gfxutil
