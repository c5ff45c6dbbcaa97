#include "vrn/render/CTextureSurface.h"

#include <algorithm>

#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/CTexture.h"

namespace vrn {

CTextureSurface::CTextureSurface(unsigned caps, const STextureFormat* format)
    : caps_(caps),
      width_(format->width),
      height_(format->height),
      format_(static_cast<EColourFormat>(format->format)) {}

CTextureSurface::~CTextureSurface() {
    VRN_TRY
        // The textures outlive the surface: they must not keep pointers into its areas.
        for (auto& area : areas_) {
            if (area->texture) area->texture->RemoveFromSurface();
        }
        areas_.clear();
    VRN_DTOR_CATCH("vrn::CTextureSurface::~CTextureSurface")
}

int CTextureSurface::AllocateResources() {
    VRN_TRY
        if (allocated_) VRN_RAISE("Buffer is already allocated");
        int code = PackTextures();
        if (code != result::kSuccess) return code;
        code = AllocateDeviceResources();
        if (code != result::kSuccess) return code;
        allocated_ = true;
        return LoadTextureSources();
    VRN_CATCH("vrn::CTextureSurface::AllocateResources")
}

int CTextureSurface::ReleaseResources() {
    VRN_TRY
        if (!allocated_) VRN_RAISE("Texture surface is not allocated");
        ReleaseDeviceResources();
        allocated_ = false;
        return result::kSuccess;
    VRN_CATCH("vrn::CTextureSurface::ReleaseResources")
}

int CTextureSurface::AddTexture(unsigned /*caps*/, const STextureFormat* format, CTexture* texture) {
    VRN_TRY
        if (!format || !texture) VRN_RAISE("Invalid parameter");
        if (allocated_ || !areas_.empty()) return result::kSurfaceFull;
        auto area = std::make_unique<STextureArea>();
        area->format = *format;
        area->texture = texture;
        texture->SetSurface(this, &area->x, &area->y, &area->format);
        largestWidth_ = std::max(largestWidth_, format->width);
        largestHeight_ = std::max(largestHeight_, format->height);
        totalArea_ += format->width * format->height;
        areas_.push_back(std::move(area));
        return result::kSuccess;
    VRN_CATCH("vrn::CTextureSurface::AddTexture")
}

bool CTextureSurface::HoldsTexture(const CTexture* texture) const {
    for (const auto& area : areas_) {
        if (area->texture == texture) return true;
    }
    return false;
}

bool CTextureSurface::HoldsNoTexture() const {
    for (const auto& area : areas_) {
        if (area->texture) return false;
    }
    return true;
}

int CTextureSurface::DeleteTexture(CTexture* texture) {
    VRN_TRY
        auto it = std::find_if(areas_.begin(), areas_.end(),
                               [texture](const auto& area) { return area->texture == texture; });
        // Only a surface that holds the texture has a say; another allocated surface
        // of the group must not stop the search.
        if (it == areas_.end() || !texture) return result::kNotFound;
        if (allocated_) VRN_RAISE("Deletion of textures from allocated surfaces is not supported");

        EraseArea(it);
        // The texture's view of its area is gone with it: a later request places it again.
        texture->RemoveFromSurface();
        return result::kSuccess;
    VRN_CATCH("vrn::CTextureSurface::DeleteTexture")
}

void CTextureSurface::EraseArea(std::list<std::unique_ptr<STextureArea>>::iterator it) {
    const STextureFormat removed = (*it)->format;
    areas_.erase(it);
    if (removed.width == largestWidth_ || removed.height == largestHeight_) {
        largestWidth_ = 0;
        largestHeight_ = 0;
        for (const auto& area : areas_) {
            largestWidth_ = std::max(largestWidth_, area->format.width);
            largestHeight_ = std::max(largestHeight_, area->format.height);
        }
    }
    totalArea_ -= removed.width * removed.height;
}

void CTextureSurface::ForgetTexture(const CTexture* texture) {
    for (auto it = areas_.begin(); it != areas_.end(); ++it) {
        if ((*it)->texture != texture) continue;
        // An allocated surface keeps its layout until released; else the area goes.
        if (allocated_) {
            (*it)->texture = nullptr;
        } else {
            EraseArea(it);
        }
        return;
    }
}

int CTextureSurface::PackTextures() {
    VRN_TRY
        if (areas_.empty()) {
            // Nothing to hold. A surface still of any size gets the smallest real one,
            // so that allocating it creates a texture the device can make.
            if (width_ == kAnyTextureSize || height_ == kAnyTextureSize) {
                unsigned width = 1;
                unsigned height = 1;
                if (CheckDimensions(&width, &height, kRoundUp) != result::kSuccess)
                    VRN_RAISE("Unexpected failure to find surface dimensions for single texture");
                width_ = width;
                height_ = height;
            }
            return result::kSuccess;
        }
        // AddTexture keeps one texture per surface, so there is one area here.
        STextureArea& area = *areas_.front();
        area.x = 0;
        area.y = 0;
        unsigned width = area.format.width;
        unsigned height = area.format.height;
        if (CheckDimensions(&width, &height, kRoundUp) != result::kSuccess)
            VRN_RAISE("Unexpected failure to find surface dimensions for single texture");
        width_ = width;
        height_ = height;
        return result::kSuccess;
    VRN_CATCH("vrn::CTextureSurface::PackTextures")
}

int CTextureSurface::LoadTextureSources() {
    VRN_TRY
        int code = result::kSuccess;
        for (auto& area : areas_) {
            if (!area->texture || !area->texture->HasFileSource()) continue;
            if (area->texture->LoadFileSource() != result::kSuccess) code = result::kUnreadableFile;
        }
        return code;
    VRN_CATCH("vrn::CTextureSurface::LoadTextureSources")
}

}  // namespace vrn
