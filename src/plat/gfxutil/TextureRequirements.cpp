/*
 * Fits requested texture parameters to a device's caps. The format is mapped onto a short list,
 * and the size is rounded, squared and clamped in a fixed order from the caps. The level count is
 * then fitted to the full mip chain of the final size. Nothing is written back unless every check
 * has passed.
 */
#include "plat/gfxutil/TextureRequirements.h"

#include <algorithm>

namespace plat::gfxutil {
namespace {

std::uint32_t NextPowerOfTwo(std::uint32_t v) {
    std::uint32_t p = 1;
    // Stops at 2^31 so the shift cannot overflow: 300 gives 512, and anything above 2^31 gives
    // 2^31.
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

std::uint32_t FullChain(std::uint32_t w, std::uint32_t h) {
    std::uint32_t levels = 1;
    // Counts the halvings of the larger side down to 1: 256 x 64 gives 9 levels.
    for (std::uint32_t side = std::max(w, h); side > 1; side >>= 1)
        ++levels;
    return levels;
}

}  // namespace

Result CheckTextureRequirements(gfx::IDevice* device, std::uint32_t* width, std::uint32_t* height,
                                std::uint32_t* levels, std::uint32_t usage, gfx::Format* format,
                                gfx::Pool pool) {
    constexpr std::uint32_t kKnownUsage =
        gfx::kUsageRenderTarget | gfx::kUsageDynamic | gfx::kUsageAutoGenMipmap;
    if (device == nullptr || (usage & ~kKnownUsage) != 0 || pool > gfx::kPoolScratch) {
        return kErrInvalidCall;
    }
    gfx::Caps caps;
    if (const Result r = device->GetDeviceCaps(&caps); Failed(r)) return r;

    // A null format is checked as A8R8G8B8 but nothing is written back.
    gfx::Format fitted = format != nullptr ? *format : gfx::kFmtA8R8G8B8;
    switch (fitted) {
    case gfx::kFmtR8G8B8:
        fitted = gfx::kFmtX8R8G8B8;
        break;
    case gfx::kFmtR5G6B5:
    case gfx::kFmtX1R5G5B5:
    case gfx::kFmtA1R5G5B5:
    case gfx::kFmtX8R8G8B8:
    case gfx::kFmtA8R8G8B8:
        break;
    default:
        return kErrNotAvailable;
    }

    std::uint32_t w = width != nullptr ? std::max<std::uint32_t>(*width, 1) : 1;
    std::uint32_t h = height != nullptr ? std::max<std::uint32_t>(*height, 1) : 1;
    if (caps.textureCaps & gfx::kTextureCapsPow2) {
        w = NextPowerOfTwo(w);
        h = NextPowerOfTwo(h);
    }
    // The size is squared by the larger side before clamping and by the smaller side after it,
    // since the two maxima may differ. For example, 300 x 100 with power-of-two and square-only
    // caps becomes 512 x 128, then 512 x 512, and with a maximum width of 256 ends as 256 x 256.
    if (caps.textureCaps & gfx::kTextureCapsSquareOnly) w = h = std::max(w, h);
    if (caps.maxTextureWidth > 0) w = std::min(w, caps.maxTextureWidth);
    if (caps.maxTextureHeight > 0) h = std::min(h, caps.maxTextureHeight);
    if (caps.textureCaps & gfx::kTextureCapsSquareOnly) w = h = std::min(w, h);

    if (format != nullptr) *format = fitted;
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    // The chain comes from the adjusted size, so clamping also shortens it; a request that fits
    // inside the chain is kept as it is.
    if (levels != nullptr) {
        const std::uint32_t chain = FullChain(w, h);
        if (usage & gfx::kUsageAutoGenMipmap)
            *levels = 1;
        else if (*levels == 0 || *levels > chain)
            *levels = chain;
    }
    return kOk;
}

}  // namespace plat::gfxutil
