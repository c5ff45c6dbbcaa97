/*
 * Gives the texture manager its device-backed parts. Format checks delegate to
 * CTextureSurfaceDX::CheckFormat; surfaces, fonts and sprites are built on the device given at
 * construction; image sizes and formats are read from files. One sprite batch is made in the
 * constructor, opened and closed by StartSpriteBatch and FinishSpriteBatch, handed to each sprite
 * and released in the destructor. When the batch could not be made, every batch call does nothing.
 */
#include "vrn/render/dx/CTextureManagerDX.h"

#include <algorithm>

#include "plat/gfxutil/Image.h"
#include "plat/gfxutil/SpriteBatch.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/dx/CFontDX.h"
#include "vrn/render/dx/CSpriteDX.h"
#include "vrn/render/dx/CTextureSurfaceDX.h"
#include "vrn/render/dx/MeshDataDX.h"

namespace vrn {

namespace gfx = plat::gfx;
namespace gfxutil = plat::gfxutil;

namespace {

// Begin flags of the frame's sprite batch: blended by alpha, sorted by texture
// and by depth, front to back.
constexpr std::uint32_t kSpriteBatchFlags =
    gfxutil::kSpriteAlphaBlend | gfxutil::kSpriteSortTexture | gfxutil::kSpriteSortDepthFrontToBack;

}  // namespace

CTextureManagerDX::CTextureManagerDX(CResourceManager* resourceManager, gfx::IDevice* device,
                                     const gfx::Caps* deviceCaps)
    : CTextureManager(resourceManager), device_(device), deviceCaps_(deviceCaps) {
    VRN_TRY
        if (!device_ || !deviceCaps_) VRN_RAISE("Invalid parameter");
        // Without a batch the sprites are simply not drawn.
        if (gfx::Failed(gfxutil::CreateSprite(device_, &spriteBatch_))) spriteBatch_ = nullptr;
    VRN_CATCH("vrn::CTextureManagerDX::CTextureManagerDX")
}

CTextureManagerDX::~CTextureManagerDX() {
    VRN_TRY
        if (spriteBatch_) spriteBatch_->Release();
        // Cleared after release so the pointer is never released again.
        spriteBatch_ = nullptr;
    VRN_DTOR_CATCH("vrn::CTextureManagerDX::~CTextureManagerDX")
}

int CTextureManagerDX::CheckTextureSurfaceFormat(unsigned caps, STextureFormat* format,
                                                 ERoundingMethod rounding) {
    VRN_TRY
        return CTextureSurfaceDX::CheckFormat(device_, deviceCaps_, caps, format, rounding);
    VRN_CATCH("vrn::CTextureManagerDX::CheckTextureSurfaceFormat")
}

int CTextureManagerDX::CheckTextureFormat(unsigned caps, STextureFormat* texture, STextureFormat* surface) {
    VRN_TRY
        if (!texture) VRN_RAISE("Invalid parameter");
        const STextureFormat entry = *texture;
        STextureFormat copy = *texture;
        // Round-up is tried first, so the texture keeps its own size on a surface at least as
        // large; the round-down size is tried only when round-up is not accepted.
        if (!FormatAccepted(CheckTextureSurfaceFormat(caps, &copy, kRoundUp))) {
            if (!FormatAccepted(CheckTextureSurfaceFormat(caps, &copy, kRoundDown)))
                return result::kUnsupportedFormat;
            // Too large for the device: the image is scaled down into its area.
            texture->width = std::min(texture->width, copy.width);
            texture->height = std::min(texture->height, copy.height);
        }
        // When round-up was accepted, the texture's width and height stay as given, and only the
        // checked colour format is taken.
        texture->format = copy.format;
        if (surface) {
            *surface = copy;
            // The surface request keeps the checked format but leaves its size open, as
            // kAnyTextureSize.
            surface->width = kAnyTextureSize;
            surface->height = kAnyTextureSize;
        }
        // kFormatReplaced tells the caller the texture no longer matches what was asked, in size
        // or format.
        return *texture == entry ? result::kSuccess : result::kFormatReplaced;
    VRN_CATCH("vrn::CTextureManagerDX::CheckTextureFormat")
}

CFont* CTextureManagerDX::MakeCFont(const std::string& face, int height) {
    try {
        return new CFontDX(device_, face, height);
    } catch (...) {
        // Any exception from the font's construction becomes a null result.
        return nullptr;
    }
}

void CTextureManagerDX::StartSpriteBatch() {
    VRN_TRY
        if (!spriteBatch_) return;
        spriteBatch_->Begin(kSpriteBatchFlags);
        spriteBatch_->SetWorldViewLH(nullptr, nullptr);
    VRN_CATCH("vrn::CTextureManagerDX::StartSpriteBatch")
}

void CTextureManagerDX::FinishSpriteBatch() {
    VRN_TRY
        if (spriteBatch_) spriteBatch_->End();
    VRN_CATCH("vrn::CTextureManagerDX::FinishSpriteBatch")
}

CSprite* CTextureManagerDX::MakeCSprite(const std::string& file, CVector3 position) {
    try {
        // The sprite gets the batch even when it is null, and this manager creates its texture; a
        // CErrorException from a texture that cannot be made, or any other exception, becomes a
        // null result.
        return new CSpriteDX(spriteBatch_, this, file, position);
    } catch (...) {
        return nullptr;
    }
}

CTextureSurface* CTextureManagerDX::MakeCTextureSurface(unsigned caps, const STextureFormat* format) {
    VRN_TRY
        return new CTextureSurfaceDX(device_, deviceCaps_, caps, format);
    VRN_CATCH("vrn::CTextureManagerDX::MakeCTextureSurface")
}

int CTextureManagerDX::SurfaceFormatFromFile(const std::string& file, STextureFormat* format) {
    VRN_TRY
        if (!format) VRN_RAISE("Invalid parameter");
        gfxutil::ImageInfo info;
        // An image whose information cannot be read gives a result code, not an error, and leaves
        // format untouched.
        if (gfx::Failed(gfxutil::GetImageInfoFromFile(file, &info))) return result::kUnreadableFile;
        format->width = info.width;
        format->height = info.height;
        format->format = FormatFromD3D(info.format);
        return result::kSuccess;
    VRN_CATCH("vrn::CTextureManagerDX::SurfaceFormatFromFile")
}

}  // namespace vrn
