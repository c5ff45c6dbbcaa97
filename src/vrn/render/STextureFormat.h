// The size and colour format of a texture or a texture surface, and the
// texture caps bits.
#pragma once

#include <cstdint>

#include "vrn/common/Maths.h"
#include "vrn/render/IBuffer.h"  // kDynamic: bit 0 of buffer and texture caps alike
#include "vrn/render/SDisplayMode.h"

namespace vrn {

// Texture caps bits (kDynamic above is bit 0: dynamic usage, default pool,
// one level). With none of them a texture is managed with a full mip chain.
inline constexpr unsigned kRenderTarget = 2;  // render target, default pool, one level; no files
inline constexpr unsigned kSingleLevel = 4;   // one level, no rounding to 16, packing alignment 1

// The rounding methods of the texture size checks.
using ERoundingMethod = ERoundMethod;

// Width or height of a surface not yet sized: any size.
inline constexpr std::uint32_t kAnyTextureSize = 0x7FFFFFFEu;

struct STextureFormat {
    std::uint32_t width = 0;               // pixels, or kAnyTextureSize
    std::uint32_t height = 0;              // pixels, or kAnyTextureSize
    std::int32_t format = kFormatUnknown;  // one EColourFormat value
};

static_assert(sizeof(STextureFormat) == 12, "STextureFormat keeps its 12-byte layout");

inline bool operator==(const STextureFormat& a, const STextureFormat& b) {
    return a.width == b.width && a.height == b.height && a.format == b.format;
}

}  // namespace vrn
