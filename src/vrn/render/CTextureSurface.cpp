#include "vrn/render/CTextureSurface.h"

#include <algorithm>
#include <cstdint>
#include <vector>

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
        AddArea(*format, texture);
        return result::kSuccess;
    VRN_CATCH("vrn::CTextureSurface::AddTexture")
}

void CTextureSurface::AddArea(const STextureFormat& format, CTexture* texture) {
    auto area = std::make_unique<STextureArea>();
    area->format = format;
    area->texture = texture;
    texture->SetSurface(this, &area->x, &area->y, &area->format);
    largestWidth_ = std::max(largestWidth_, format.width);
    largestHeight_ = std::max(largestHeight_, format.height);
    totalArea_ += format.width * format.height;
    areas_.push_back(std::move(area));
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
        if (areas_.size() > 1) return PackSeveralAreas();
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

int CTextureSurface::PackSeveralAreas() {
    const unsigned alignment = GetPackingAlignment();
    if (alignment == 0) VRN_RAISE("Invalid packing alignment");
    SortAreas();
    // Start from the areas' total and grow by half of what was left out each time,
    // so that the surface stays close to the smallest size that holds them all.
    std::uint64_t estimate = totalArea_;
    unsigned triedWidth = 0;
    unsigned triedHeight = 0;
    for (;;) {
        unsigned width = 0;
        unsigned height = 0;
        if (estimate > UINT32_MAX ||
            DimensionsFromArea(static_cast<unsigned>(estimate), &width, &height) != result::kSuccess) {
            UnplaceAreas();
            return result::kNoSurfaceSize;
        }
        // The packing depends only on the size: a size already tried is not packed again.
        if (width != triedWidth || height != triedHeight) {
            triedWidth = width;
            triedHeight = height;
            if (PlaceAreas(width, height, alignment)) {
                width_ = width;
                height_ = height;
                return result::kSuccess;
            }
        }
        // Areas of no pixels left out still need room: the estimate always grows.
        estimate += std::max<std::uint64_t>(1, (UnplacedArea() + 1) / 2);
    }
}

void CTextureSurface::SortAreas() {
    areas_.sort([](const auto& a, const auto& b) {
        const STextureFormat& fa = a->format;
        const STextureFormat& fb = b->format;
        if (fa.height != fb.height) return fa.height > fb.height;
        if (fa.width != fb.width) return fa.width > fb.width;
        return fa.format > fb.format;
    });
}

void CTextureSurface::UnplaceAreas() {
    for (auto& area : areas_) {
        area->x = kUnplaced;
        area->y = kUnplaced;
    }
}

bool CTextureSurface::PlaceAreas(unsigned width, unsigned height, unsigned alignment) {
    UnplaceAreas();
    // Guillotine cuts, depth first: each free rectangle takes the first area that
    // fits at its top-left corner and leaves a strip to the right of the area, as
    // high as it, and a strip below it across the rectangle's whole width. The area
    // is padded so that both strips' sizes are multiples of the alignment (on a
    // surface whose size is a multiple of it, so is every position); a strip
    // narrower than the alignment is dropped.
    std::vector<SFreeRect> free{{0, 0, width, height}};
    while (!free.empty()) {
        const SFreeRect rect = free.back();
        free.pop_back();
        STextureArea* area = FirstAreaFitting(rect);
        if (!area) continue;
        area->x = static_cast<int>(rect.x);
        area->y = static_cast<int>(rect.y);
        const unsigned spareWidth = rect.width - area->format.width;
        const unsigned spareHeight = rect.height - area->format.height;
        const unsigned usedWidth = area->format.width + spareWidth % alignment;
        const unsigned usedHeight = area->format.height + spareHeight % alignment;
        // The strip below goes on the stack first so that the right strip is filled first.
        if (spareHeight >= alignment)
            free.push_back({rect.x, rect.y + usedHeight, rect.width, rect.height - usedHeight});
        if (spareWidth >= alignment)
            free.push_back({rect.x + usedWidth, rect.y, rect.width - usedWidth, usedHeight});
    }
    return std::none_of(areas_.begin(), areas_.end(), [](const auto& area) { return area->x == kUnplaced; });
}

CTextureSurface::STextureArea* CTextureSurface::FirstAreaFitting(const SFreeRect& rect) const {
    for (const auto& area : areas_) {
        if (area->x == kUnplaced && area->format.width <= rect.width && area->format.height <= rect.height)
            return area.get();
    }
    return nullptr;
}

std::uint64_t CTextureSurface::UnplacedArea() const {
    std::uint64_t total = 0;
    for (const auto& area : areas_) {
        if (area->x == kUnplaced) total += std::uint64_t{area->format.width} * area->format.height;
    }
    return total;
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
