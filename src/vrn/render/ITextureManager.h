// The texture manager: textures on texture surfaces, grouped by a caller-chosen
// id, and the renderer's fonts and sprites. Owned by the render device: created
// by its start, deleted by its stop.
#pragma once

#include <string>

#include "vrn/common/CVector3.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/STextureFormat.h"

namespace vrn {

class ITexture;
class ITextureSurface;
class IFont;
class ISprite;

// True for the answers of the format checks that let the format be used: 0 (unchanged)
// and 1 (adjusted).
inline bool FormatAccepted(int code) {
    return code == result::kSuccess || code == result::kFormatReplaced;
}

class ITextureManager {
public:
    // Deletes every sprite, every font and every surface, then every texture.
    virtual ~ITextureManager() = default;

    // Fits a surface format to the device: 0 unchanged, 1 adjusted, 18 unsupported.
    virtual int CheckTextureSurfaceFormat(unsigned caps, STextureFormat* format,
                                          ERoundingMethod rounding) = 0;
    // Fits a texture's format to the device (shrinking it when it is too large),
    // and gives the format of a surface to hold it when surface is not null:
    // 0 unchanged, 1 adjusted, 18 unsupported.
    virtual int CheckTextureFormat(unsigned caps, STextureFormat* texture, STextureFormat* surface) = 0;

    // A new empty surface in the group: 0, 1 (format adjusted) or 18.
    virtual int CreateTextureSurface(unsigned caps, const STextureFormat* format, unsigned group,
                                     ITextureSurface** surface) = 0;
    // 0, or 2 when the manager does not hold the surface.
    virtual int DeleteTextureSurface(ITextureSurface* surface) = 0;

    // The texture of the file, placed on a surface of the group (shared when the
    // same file, caps and group were asked for before): 0, 1 (its size or format
    // was adjusted), 18 (unsupported) or 33 (missing or unreadable file). The
    // group 0xFFFFFFFF raises.
    virtual int CreateTexture(unsigned caps, const std::string& file, unsigned group, ITexture** texture) = 0;
    // A texture without a file: not supported, raises "Function unimplemented".
    virtual int CreateTexture(unsigned caps, const STextureFormat* format, unsigned group,
                              ITexture** texture) = 0;
    // Takes the texture off its surface (the resource itself is not released):
    // 0, or 2 when no surface holds it.
    virtual int DeleteTexture(ITexture* texture) = 0;
    // Gives back one reference that CreateTexture handed out. The last one deletes the
    // texture, and a surface then left holding no texture is deleted with its device
    // resources. 0, or 2 when the manager does not know the texture.
    virtual int ReleaseTexture(ITexture* texture) = 0;

    // Allocates the group's unallocated surfaces: 0, or the first failure's code.
    virtual int AllocateGroupResources(unsigned group) = 0;
    // Releases the group's allocated surfaces.
    virtual void ReleaseGroupResources(unsigned group) = 0;
    // Deletes every surface of the group.
    virtual void DeleteGroupTextureSurfaces(unsigned group) = 0;

    // A font of the face and pixel height, or null when it cannot be made.
    virtual IFont* CreateFont(const std::string& face, int height) = 0;
    // False when the manager does not hold the font; else deletes it.
    virtual bool RemoveFont(IFont* font) = 0;
    // A sprite of the image file at the position, or null when it cannot be made.
    virtual ISprite* CreateSprite(const std::string& file, CVector3 position) = 0;
    // False when the manager does not hold the sprite; else deletes it.
    virtual bool RemoveSprite(ISprite* sprite) = 0;
    // Draws every sprite in one batch.
    virtual void RenderSprites() = 0;
};

}  // namespace vrn
