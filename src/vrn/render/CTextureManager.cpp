/*
 * Owns texture surfaces tagged with a group, along with fonts and sprites, all held by unique_ptr
 * so that erasing a list entry deletes the object. Textures belong to the resource manager under
 * the type "Texture": CreateTexture gets one through GetResource, reads its file's format, and
 * places it on the first suitable surface of the group or on a new one. ReleaseTexture counts a
 * texture down and drops a surface left without textures. The group calls allocate, release or
 * delete every surface of one group together.
 */
#include "vrn/render/CTextureManager.h"

#include <algorithm>
#include <list>
#include <memory>
#include <utility>

#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/CResourceManager.h"
#include "vrn/render/CTexture.h"
#include "vrn/render/CTextureSurface.h"

namespace vrn {

namespace {

const char* const kTextureType = "Texture";

// Deletes an object the manager owns and drops it from its list; false when the
// list does not hold it.
template <class Owned, class Interface>
bool RemoveOwned(std::list<std::unique_ptr<Owned>>& owned, Interface* object) {
    // Pointers are compared after conversion to the interface, so null or a pointer the list does
    // not hold gives false.
    auto it = std::find_if(owned.begin(), owned.end(), [object](const std::unique_ptr<Owned>& held) {
        return static_cast<Interface*>(held.get()) == object;
    });
    if (it == owned.end()) return false;
    // Erasing the unique_ptr deletes the object.
    owned.erase(it);
    return true;
}

}  // namespace

CTextureManager::CTextureManager(CResourceManager* resourceManager) : resourceManager_(resourceManager) {
    VRN_TRY
        if (!resourceManager_) VRN_RAISE("Invalid parameter");
        // A taken name makes this return false, which is ignored, and the earlier registration
        // stays.
        resourceManager_->RegisterResourceFactory(kTextureType, "", &CreateTextureResource<CTexture>);
    VRN_CATCH("vrn::CTextureManager::CTextureManager")
}

CTextureManager::~CTextureManager() {
    VRN_TRY
        sprites_.clear();
        fonts_.clear();
        surfaces_.clear();
        resourceManager_->RemoveResourceType(kTextureType, true);
    VRN_DTOR_CATCH("vrn::CTextureManager::~CTextureManager")
}

int CTextureManager::CreateTextureSurface(unsigned caps, const STextureFormat* format, unsigned group,
                                          ITextureSurface** surface) {
    VRN_TRY
        if (!format || !surface) VRN_RAISE("Invalid parameter");
        // CheckTextureSurfaceFormat may adjust the format, rounding to the nearest accepted value;
        // the copy leaves the caller's struct unchanged, and the surface is made with the adjusted
        // copy.
        STextureFormat copy = *format;
        const int code = CheckTextureSurfaceFormat(caps, &copy, kRoundNearest);
        if (!FormatAccepted(code)) return result::kUnsupportedFormat;
        std::unique_ptr<CTextureSurface> made(MakeCTextureSurface(caps, &copy));
        *surface = made.get();
        surfaces_.emplace_back(std::move(made), group);
        // An accepted code other than success is passed back along with the surface that was made.
        return code;
    VRN_CATCH("vrn::CTextureManager::CreateTextureSurface")
}

int CTextureManager::DeleteTextureSurface(ITextureSurface* surface) {
    VRN_TRY
        for (auto it = surfaces_.begin(); it != surfaces_.end(); ++it) {
            if (static_cast<ITextureSurface*>(it->first.get()) != surface) continue;
            // Erasing deletes the surface; its textures stay alive in the resource manager but are
            // unplaced.
            surfaces_.erase(it);
            return result::kSuccess;
        }
        return result::kNotFound;
    VRN_CATCH("vrn::CTextureManager::DeleteTextureSurface")
}

int CTextureManager::CreateTexture(unsigned caps, const std::string& file, unsigned group,
                                   ITexture** texture) {
    VRN_TRY
        if (group == kUnsharedGroup) VRN_RAISE("A valid group ID must be specified for a texture");
        if (!texture) VRN_RAISE("Invalid parameter");
        *texture = nullptr;

        // The group is part of the key, so a repeat request with the same file, caps and group
        // returns the same texture with its count raised.
        IResource* resource =
            resourceManager_->GetResource(kTextureType, file, static_cast<int>(caps), group);
        auto* made = dynamic_cast<CTexture*>(resource);
        if (!made) {
            // A resource that is not a CTexture is counted back down, which deletes it if it was
            // just made.
            if (resource) resourceManager_->ReleaseResource(resource);
            return result::kUnreadableFile;
        }
        // A shared texture is already placed.
        if (made->IsOnSurface()) {
            *texture = made;
            return result::kSuccess;
        }

        // An unplaced texture is either new or was taken off its surface by DeleteTexture or by a
        // surface deletion; both are placed afresh here.
        STextureFormat textureFormat;
        if (SurfaceFormatFromFile(made->GetResourceSpec()->fileName, &textureFormat) != result::kSuccess) {
            // Releasing undoes GetResource's count: a new texture is deleted, while a shared one
            // keeps its other references.
            resourceManager_->ReleaseResource(made);
            return result::kUnreadableFile;
        }
        STextureFormat surfaceFormat;
        // Fills surfaceFormat, the format a new surface would need; an accepted code is returned
        // to the caller once the texture is placed.
        const int code = CheckTextureFormat(caps, &textureFormat, &surfaceFormat);
        if (!FormatAccepted(code)) {
            resourceManager_->ReleaseResource(made);
            return result::kUnsupportedFormat;
        }

        // An existing surface of the group takes it only when it suits its caps and format.
        for (auto& [surface, surfaceGroup] : surfaces_) {
            // CTextureSurface::AddTexture refuses an allocated or non-empty surface with
            // kSurfaceFull, so the loop moves on to the next surface.
            if (surfaceGroup != group || !surface->CanHoldTexture(caps, &textureFormat)) continue;
            if (surface->AddTexture(caps, &textureFormat, made) == result::kSuccess) {
                *texture = made;
                return code;
            }
        }
        std::unique_ptr<CTextureSurface> owned(MakeCTextureSurface(caps, &surfaceFormat));
        CTextureSurface* surface = owned.get();
        // The new surface is listed before AddTexture, so it stays owned even if the add raises.
        surfaces_.emplace_back(std::move(owned), group);
        // A fresh surface is empty and unallocated, so its AddTexture is expected to succeed, and
        // any failure raises.
        if (surface->AddTexture(caps, &textureFormat, made) != result::kSuccess)
            VRN_RAISE("Unexpected error from CTextureSurface::AddTexture");
        *texture = made;
        return code;
    VRN_CATCH("vrn::CTextureManager::CreateTexture")
}

int CTextureManager::CreateTexture(unsigned /*caps*/, const STextureFormat* /*format*/, unsigned /*group*/,
                                   ITexture** /*texture*/) {
    VRN_TRY
        VRN_RAISE("Function unimplemented");
    VRN_CATCH("vrn::CTextureManager::CreateTexture")
}

int CTextureManager::DeleteTexture(ITexture* texture) {
    VRN_TRY
        auto* held = dynamic_cast<CTexture*>(texture);
        // Only a CTexture can be placed; anything else is kNotFound.
        if (!held) return result::kNotFound;
        for (auto& [surface, group] : surfaces_) {
            // Takes the texture off the first surface holding it and leaves its reference count
            // unchanged; a holding surface that is allocated raises instead.
            if (surface->DeleteTexture(held) == result::kSuccess) return result::kSuccess;
        }
        return result::kNotFound;
    VRN_CATCH("vrn::CTextureManager::DeleteTexture")
}

int CTextureManager::ReleaseTexture(ITexture* texture) {
    VRN_TRY
        auto* held = dynamic_cast<CTexture*>(texture);
        if (!held) return result::kNotFound;
        CTextureSurface* surface = nullptr;
        // The surface is looked up before the release, because the release may delete the texture
        // and erase or blank its area.
        for (auto& [candidate, group] : surfaces_)
            if (candidate->HoldsTexture(held)) surface = candidate.get();
        // False means the resource manager records no such texture, and the surface is left as it
        // is.
        if (!resourceManager_->ReleaseResource(held)) return result::kNotFound;
        // A texture deleted by the release has left its surface.
        if (surface && surface->HoldsNoTexture()) DeleteTextureSurface(surface);
        return result::kSuccess;
    VRN_CATCH("vrn::CTextureManager::ReleaseTexture")
}

int CTextureManager::AllocateGroupResources(unsigned group) {
    VRN_TRY
        for (auto& [surface, surfaceGroup] : surfaces_) {
            // Allocated surfaces are skipped because AllocateResources raises on them; the first
            // failure stops the loop and leaves the earlier surfaces allocated.
            if (surfaceGroup != group || surface->IsAllocated()) continue;
            const int code = surface->AllocateResources();
            if (code != result::kSuccess) return code;
        }
        return result::kSuccess;
    VRN_CATCH("vrn::CTextureManager::AllocateGroupResources")
}

void CTextureManager::ReleaseGroupResources(unsigned group) {
    VRN_TRY
        for (auto& [surface, surfaceGroup] : surfaces_) {
            // The IsAllocated check keeps ReleaseResources from raising on surfaces that were
            // never allocated.
            if (surfaceGroup == group && surface->IsAllocated()) surface->ReleaseResources();
        }
    VRN_CATCH("vrn::CTextureManager::ReleaseGroupResources")
}

void CTextureManager::DeleteGroupTextureSurfaces(unsigned group) {
    VRN_TRY
        for (auto it = surfaces_.begin(); it != surfaces_.end();) {
            if (it->second != group) {
                ++it;
                continue;
            }
            // erase returns the next iterator, so the loop goes on without using an invalid one.
            it = surfaces_.erase(it);
        }
    VRN_CATCH("vrn::CTextureManager::DeleteGroupTextureSurfaces")
}

IFont* CTextureManager::CreateFont(const std::string& face, int height) {
    VRN_TRY
        std::unique_ptr<CFont> font(MakeCFont(face, height));
        // A null result is returned as it is, and nothing is recorded.
        if (!font) return nullptr;
        fonts_.push_back(std::move(font));
        // The pointer stays valid until RemoveFont or the manager's destructor, because list
        // elements do not move.
        return fonts_.back().get();
    VRN_CATCH("vrn::CTextureManager::CreateFont")
}

bool CTextureManager::RemoveFont(IFont* font) {
    VRN_TRY
        return RemoveOwned(fonts_, font);
    VRN_CATCH("vrn::CTextureManager::RemoveFont")
}

ISprite* CTextureManager::CreateSprite(const std::string& file, CVector3 position) {
    VRN_TRY
        std::unique_ptr<CSprite> sprite(MakeCSprite(file, position));
        if (!sprite) return nullptr;
        sprites_.push_back(std::move(sprite));
        // The pointer stays valid until RemoveSprite or the manager's destructor.
        return sprites_.back().get();
    VRN_CATCH("vrn::CTextureManager::CreateSprite")
}

bool CTextureManager::RemoveSprite(ISprite* sprite) {
    VRN_TRY
        return RemoveOwned(sprites_, sprite);
    VRN_CATCH("vrn::CTextureManager::RemoveSprite")
}

void CTextureManager::RenderSprites() {
    VRN_TRY
        StartSpriteBatch();
        // Sprites draw in creation order between one start and one finish call.
        for (const std::unique_ptr<CSprite>& sprite : sprites_)
            sprite->Draw();
        FinishSpriteBatch();
    VRN_CATCH("vrn::CTextureManager::RenderSprites")
}

}  // namespace vrn
