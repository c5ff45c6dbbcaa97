// The graphics-independent part of the texture manager: the surfaces by group,
// texture creation through the resource manager, and the font and sprite lists.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <utility>

#include "vrn/render/IFont.h"
#include "vrn/render/ISprite.h"
#include "vrn/render/ITextureManager.h"

namespace vrn {

class CResourceManager;
class CTextureSurface;

class CTextureManager : public ITextureManager {
public:
    // Registers the resource type "Texture" (no default extension).
    explicit CTextureManager(CResourceManager* resourceManager);
    // Deletes the sprites, the fonts and the surfaces, then removes the type
    // "Texture" with every texture still alive.
    ~CTextureManager() override;

    CTextureManager(const CTextureManager&) = delete;
    CTextureManager& operator=(const CTextureManager&) = delete;

    int CreateTextureSurface(unsigned caps, const STextureFormat* format, unsigned group,
                             ITextureSurface** surface) override;
    int DeleteTextureSurface(ITextureSurface* surface) override;
    int CreateTexture(unsigned caps, const std::string& file, unsigned group, ITexture** texture) override;
    int CreateTexture(unsigned caps, const STextureFormat* format, unsigned group,
                      ITexture** texture) override;
    int DeleteTexture(ITexture* texture) override;
    int ReleaseTexture(ITexture* texture) override;
    int AllocateGroupResources(unsigned group) override;
    void ReleaseGroupResources(unsigned group) override;
    void DeleteGroupTextureSurfaces(unsigned group) override;

    IFont* CreateFont(const std::string& face, int height) override;
    bool RemoveFont(IFont* font) override;
    ISprite* CreateSprite(const std::string& file, CVector3 position) override;
    bool RemoveSprite(ISprite* sprite) override;
    void RenderSprites() override;

    // Supplied by the graphics subclass.
    // A new font, or null when it cannot be made (never raises).
    virtual CFont* MakeCFont(const std::string& face, int height) = 0;
    virtual void StartSpriteBatch() = 0;
    virtual void FinishSpriteBatch() = 0;
    // A new sprite, or null when it cannot be made (never raises).
    virtual CSprite* MakeCSprite(const std::string& file, CVector3 position) = 0;
    // A new unallocated surface of the caps and format.
    virtual CTextureSurface* MakeCTextureSurface(unsigned caps, const STextureFormat* format) = 0;
    // The size and colour format of an image file: 0, or 33 when it cannot be read.
    virtual int SurfaceFormatFromFile(const std::string& file, STextureFormat* format) = 0;

    // The surfaces with their groups, in creation order.
    const std::list<std::pair<std::unique_ptr<CTextureSurface>, unsigned>>& GetSurfaces() const {
        return surfaces_;
    }
    CResourceManager* GetResourceManager() const { return resourceManager_; }

private:
    std::list<std::pair<std::unique_ptr<CTextureSurface>, unsigned>> surfaces_;
    CResourceManager* resourceManager_;
    std::list<std::unique_ptr<CFont>> fonts_;
    std::list<std::unique_ptr<CSprite>> sprites_;
};

}  // namespace vrn
