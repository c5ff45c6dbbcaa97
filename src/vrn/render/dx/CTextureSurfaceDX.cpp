/*
 * Puts an engine texture surface on a device texture. Its static checks fit a requested size and
 * colour format to the engine's limits, the device's caps and the device's texture requirements;
 * the texture manager uses them before any surface exists. The surface's own checks apply the same
 * rules with its stored caps. A surface becomes usable after AllocateDeviceResources creates the
 * texture from its width, height, format and caps. Images are then loaded into its top level and
 * the texture bound to a stage, until ReleaseDeviceResources or the destructor drops it.
 */
#include "vrn/render/dx/CTextureSurfaceDX.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plat/gfxutil/SurfaceFromFile.h"
#include "plat/gfxutil/TextureRequirements.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/dx/MeshDataDX.h"

namespace vrn {

namespace gfx = plat::gfx;

namespace {

// Largest side of any texture, whatever the device allows.
constexpr unsigned kMaxSide = 2048;
// Sizes of multi-level textures are multiples of this.
constexpr unsigned kSizeMultiple = 16;

// Device creation settings derived from the surface caps, shared by the format check and the
// allocation so both ask the device for the same kind of texture.
struct SDeviceUsage {
    std::uint32_t usage;
    gfx::Pool pool;
    std::uint32_t levels;  // 0: the whole chain
};

// Usage, pool and mip levels of a surface of the caps.
SDeviceUsage UsageOf(unsigned caps) {
    SDeviceUsage u{0, gfx::kPoolManaged, 0};
    if (caps & kDynamic) {
        // Dynamic wins over render target when both caps are set; either kind lives in the default
        // pool with a single level.
        u = {gfx::kUsageDynamic, gfx::kPoolDefault, 1};
    } else if (caps & kRenderTarget) {
        u = {gfx::kUsageRenderTarget, gfx::kPoolDefault, 1};
    }
    if (caps & kSingleLevel) u.levels = 1;
    // Mipmaps are generated automatically unless there is one level: plain caps give the managed
    // pool, the whole chain and auto generation, and kSingleLevel alone gives one managed level
    // without it.
    if (u.levels != 1) u.usage |= gfx::kUsageAutoGenMipmap;
    return u;
}

// The largest power of two not above value (value > 0).
unsigned FloorPow2(unsigned value) {
    unsigned p = 1;
    // Example: for 100 the loop doubles while p is at most 50 and stops at 64; for 1 it returns 1.
    while (p <= value / 2)
        p *= 2;
    return p;
}

// One side rounded to a power of two; false for an exact rounding that fails.
bool RoundPow2(unsigned* value, ERoundingMethod rounding) {
    const unsigned p = FloorPow2(*value);
    // The part above the power, 36 for 100, is rounded by Round against the power, so 100 ends at
    // 64 or 128 depending on how that part rounds.
    const unsigned extra = Round(*value - p, p, rounding);
    if (extra == kRoundNotExact) return false;
    *value = p + extra;
    return true;
}

}  // namespace

CTextureSurfaceDX::CTextureSurfaceDX(gfx::IDevice* device, const gfx::Caps* deviceCaps, unsigned caps,
                                     const STextureFormat* format)
    : CTextureSurface(caps, format), device_(device), deviceCaps_(deviceCaps) {}

CTextureSurfaceDX::~CTextureSurfaceDX() {
    // Only an allocated surface gives back its device texture; errors are reported by
    // VRN_DTOR_CATCH instead of escaping.
    VRN_TRY
        if (IsAllocated()) ReleaseDeviceResources();
    VRN_DTOR_CATCH("vrn::CTextureSurfaceDX::~CTextureSurfaceDX")
}

int CTextureSurfaceDX::CheckDimensionsFor(const gfx::Caps* deviceCaps, unsigned caps, unsigned* width,
                                          unsigned* height, ERoundingMethod rounding) {
    VRN_TRY
        if (!deviceCaps || !width || !height) VRN_RAISE("Invalid parameter");
        const bool exact = rounding == kRoundExact;
        const bool down = rounding == kRoundDown;
        const bool up = rounding == kRoundUp;
        unsigned w = *width;
        unsigned h = *height;

        // A zero side can only grow, so exact and round-down reject it; other roundings raise it
        // to 1.
        if (w == 0 || h == 0) {
            if (exact || down) return result::kUnsupportedFormat;
            if (w == 0) w = 1;
            if (h == 0) h = 1;
        }
        // Sides over kMaxSide can only shrink, so exact and round-up reject them; other roundings
        // clamp them to 2048.
        if (w > kMaxSide || h > kMaxSide) {
            if (exact || up) return result::kUnsupportedFormat;
            if (w > kMaxSide) w = kMaxSide;
            if (h > kMaxSide) h = kMaxSide;
        }
        // Multi-level surfaces need sides that are multiples of 16; a rounding that cannot be met
        // exactly rejects the size.
        if (!(caps & kSingleLevel)) {
            w = Round(w, kSizeMultiple, rounding);
            h = Round(h, kSizeMultiple, rounding);
            if (w == kRoundNotExact || h == kRoundNotExact) return result::kUnsupportedFormat;
            // A side below half the multiple rounds to 0: the smallest size is the multiple.
            if (w == 0) w = kSizeMultiple;
            if (h == 0) h = kSizeMultiple;
        }
        // Runs after the multiple step, on a device that takes only powers of two per side.
        if (deviceCaps->textureCaps & gfx::kTextureCapsPow2) {
            if (!RoundPow2(&w, rounding) || !RoundPow2(&h, rounding)) return result::kUnsupportedFormat;
        }
        if ((deviceCaps->textureCaps & gfx::kTextureCapsSquareOnly) && w != h) {
            if (exact) return result::kUnsupportedFormat;
            // Round-up takes the larger side so the square still covers the size; every other
            // non-exact rounding takes the smaller, as 64x32 becomes 32x32.
            const unsigned side = up ? std::max(w, h) : std::min(w, h);
            w = side;
            h = side;
        }
        // Checked last, so a size grown by the earlier steps can still be refused by the device
        // when rounding up.
        if (w > deviceCaps->maxTextureWidth || h > deviceCaps->maxTextureHeight) {
            if (exact || up) return result::kUnsupportedFormat;
            if (w > deviceCaps->maxTextureWidth) w = deviceCaps->maxTextureWidth;
            if (h > deviceCaps->maxTextureHeight) h = deviceCaps->maxTextureHeight;
        }
        *width = w;
        *height = h;
        return result::kSuccess;
    VRN_CATCH("vrn::CTextureSurfaceDX::CheckDimensions")
}

int CTextureSurfaceDX::CheckDimensions(unsigned* width, unsigned* height, ERoundingMethod rounding) const {
    VRN_TRY
        return CheckDimensionsFor(deviceCaps_, GetCaps(), width, height, rounding);
    VRN_CATCH("vrn::CTextureSurfaceDX::CheckDimensions")
}

int CTextureSurfaceDX::DimensionsFromArea(unsigned area, unsigned* width, unsigned* height) const {
    VRN_TRY
        const auto side = static_cast<unsigned>(std::sqrt(static_cast<float>(area)) + 0.99f);
        unsigned w = side;
        unsigned h = side;
        if (CheckDimensions(&w, &h, kRoundUp) != result::kSuccess) return result::kNoSurfaceSize;
        const std::uint32_t textureCaps = deviceCaps_->textureCaps;
        if ((textureCaps & gfx::kTextureCapsPow2) && !(textureCaps & gfx::kTextureCapsSquareOnly) &&
            static_cast<std::uint64_t>(w) * h >= 2ull * area) {
            // On power-of-two devices that allow rectangles, a size of twice the area or more is
            // halved in height. For area 300 the side starts at 18; if the checks round it up to
            // 32, then 32*32=1024 is at least 600, so the result is 32x16, and 512 still covers
            // 300.
            h /= 2;
        }
        *width = w;
        *height = h;
        return result::kSuccess;
    VRN_CATCH("vrn::CTextureSurfaceDX::DimensionsFromArea")
}

bool CTextureSurfaceDX::CanHoldTexture(unsigned caps, const STextureFormat* format) const {
    VRN_TRY
        if (GetCaps() & kRenderTarget) return false;
        const unsigned surfaceW = GetWidth();
        const unsigned surfaceH = GetHeight();
        // A fixed-size surface must be at least as large as the texture on each side.
        if (surfaceW != kAnyTextureSize && surfaceW < format->width) return false;
        if (surfaceH != kAnyTextureSize && surfaceH < format->height) return false;
        // On a surface of open size, the texture's own size must pass the round-up check.
        if (surfaceW == kAnyTextureSize || surfaceH == kAnyTextureSize) {
            unsigned w = format->width;
            unsigned h = format->height;
            if (CheckDimensions(&w, &h, kRoundUp) != result::kSuccess) return false;
        }
        // Colour format and caps must both match exactly.
        return format->format == GetFormat() && caps == GetCaps();
    VRN_CATCH("vrn::CTextureSurfaceDX::CanHoldTexture")
}

unsigned CTextureSurfaceDX::GetPackingAlignment() const {
    // Multi-level surfaces align packed textures to 16, the same value as kSizeMultiple.
    return (GetCaps() & kSingleLevel) ? 1 : 16;
}

int CTextureSurfaceDX::CheckFormat(gfx::IDevice* device, const gfx::Caps* deviceCaps, unsigned caps,
                                   STextureFormat* format, ERoundingMethod rounding) {
    VRN_TRY
        if (!format) VRN_RAISE("Invalid parameter");
        const STextureFormat entry = *format;
        unsigned width = format->width;
        unsigned height = format->height;
        // Any dimension failure is reported as an unsupported format, whatever code the check
        // gave.
        if (CheckDimensionsFor(deviceCaps, caps, &width, &height, rounding) != result::kSuccess)
            return result::kUnsupportedFormat;
        gfx::Format d3dFormat = FormatToD3D(static_cast<EColourFormat>(format->format));
        if (d3dFormat == gfx::kFmtUnknown) return result::kUnsupportedFormat;

        SDeviceUsage u = UsageOf(caps);
        // The device may change width, height, level count and format to what it supports, and the
        // changed values are what the caller gets back.
        const gfx::Result r = plat::gfxutil::CheckTextureRequirements(device, &width, &height, &u.levels,
                                                                      u.usage, &d3dFormat, u.pool);
        // A format the device lacks is an ordinary unsupported result; other failures raise.
        if (r == gfx::kErrNotAvailable) return result::kUnsupportedFormat;
        if (gfx::Failed(r)) VRN_RAISE("Invalid call to D3DXCheckTextureRequirements");
        const EColourFormat chosen = FormatFromD3D(d3dFormat);
        if (chosen == kFormatUnknown) return result::kUnsupportedFormat;

        // Nothing is written to format before this point, so a rejected request leaves it as
        // given.
        format->width = width;
        format->height = height;
        format->format = chosen;
        return *format == entry ? result::kSuccess : result::kFormatReplaced;
    VRN_CATCH("vrn::CTextureSurfaceDX::CheckFormat")
}

int CTextureSurfaceDX::AllocateDeviceResources() {
    VRN_TRY
        const gfx::Format d3dFormat = FormatToD3D(GetFormat());
        // Allocation uses the stored size and format as they are, without rounding them again.
        if (d3dFormat == gfx::kFmtUnknown) return result::kUnsupportedFormat;
        const SDeviceUsage u = UsageOf(GetCaps());
        pool_ = u.pool;
        gfx::ITexture* texture = nullptr;
        const gfx::Result r =
            device_->CreateTexture(GetWidth(), GetHeight(), u.levels, u.usage, d3dFormat, u.pool, &texture);
        // Memory shortages return codes and leave texture_ null; other failures raise.
        if (r == gfx::kErrOutOfMemory) return result::kOutOfMemory;
        if (r == gfx::kErrOutOfVideoMemory) return result::kOutOfVideoMemory;
        if (gfx::Failed(r) || !texture) VRN_RAISE("Invalid call to DirectX CreateTexture");
        texture_ = texture;
        return result::kSuccess;
    VRN_CATCH("vrn::CTextureSurfaceDX::AllocateDeviceResources")
}

int CTextureSurfaceDX::ReleaseDeviceResources() {
    VRN_TRY
        if (texture_) {
            const std::uint32_t left = texture_->Release();
            // texture_ is cleared before the reference check, so the texture is never released
            // twice even when the raise follows.
            texture_ = nullptr;
            if (left != 0) VRN_RAISE("D3D texture has reference on destruction");
        }
        return result::kSuccess;
    VRN_CATCH("vrn::CTextureSurfaceDX::ReleaseDeviceResources")
}

int CTextureSurfaceDX::LoadFileSource(const std::string& file, unsigned x, unsigned y, unsigned width,
                                      unsigned height) {
    VRN_TRY
        // Nothing to load into before the surface is allocated; its textures' files
        // are loaded when it is.
        if (!texture_) return result::kUnreadableFile;
        // kWholeSurface stands for the surface's full width or height.
        if (width == kWholeSurface) width = GetWidth();
        if (height == kWholeSurface) height = GetHeight();
        // Edges are summed in 64 bits so a large offset cannot wrap past the bounds check: x 200
        // and width 100 on a 256-wide surface give 300 and are refused.
        const std::int64_t right = static_cast<std::int64_t>(x) + width;
        const std::int64_t bottom = static_cast<std::int64_t>(y) + height;
        if (right > GetWidth() || bottom > GetHeight()) return result::kUnreadableFile;

        gfx::ISurface* level = nullptr;
        // Only the top level receives the image.
        if (gfx::Failed(texture_->GetSurfaceLevel(0, &level)) || !level)
            VRN_RAISE("Cannot get top level D3D surface of texture");
        gfx::Rect rect;
        rect.left = static_cast<std::int32_t>(x);
        rect.top = static_cast<std::int32_t>(y);
        rect.right = static_cast<std::int32_t>(right);
        rect.bottom = static_cast<std::int32_t>(bottom);
        const gfx::Result r = plat::gfxutil::LoadSurfaceFromFile(level, &rect, file);
        // The level's reference is dropped whether or not the load succeeded.
        level->Release();
        return gfx::Failed(r) ? result::kUnreadableFile : result::kSuccess;
    VRN_CATCH("vrn::CTextureSurfaceDX::LoadFileSource")
}

void CTextureSurfaceDX::UseAsTextureSource(unsigned stage) {
    VRN_TRY
        device_->SetTexture(stage, texture_);
    VRN_CATCH("vrn::CTextureSurfaceDX::UseAsTextureSource")
}

}  // namespace vrn
