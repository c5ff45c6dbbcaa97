// The texture manager over the graphics device: surfaces on device textures,
// image information from files, fonts and sprites drawn in one sprite batch.
#pragma once

#include "plat/gfx/GfxDevice.h"
#include "vrn/render/CTextureManager.h"

namespace plat::gfxutil {
class SpriteBatch;
}

namespace vrn {

class CTextureManagerDX : public CTextureManager {
public:
    // device and deviceCaps are the render device's (not owned). Makes the sprite
    // batch; when that fails the manager works on without sprites.
    CTextureManagerDX(CResourceManager* resourceManager, plat::gfx::IDevice* device,
                      const plat::gfx::Caps* deviceCaps);
    ~CTextureManagerDX() override;

    int CheckTextureSurfaceFormat(unsigned caps, STextureFormat* format, ERoundingMethod rounding) override;
    int CheckTextureFormat(unsigned caps, STextureFormat* texture, STextureFormat* surface) override;

    CFont* MakeCFont(const std::string& face, int height) override;
    void StartSpriteBatch() override;
    void FinishSpriteBatch() override;
    CSprite* MakeCSprite(const std::string& file, CVector3 position) override;
    CTextureSurface* MakeCTextureSurface(unsigned caps, const STextureFormat* format) override;
    int SurfaceFormatFromFile(const std::string& file, STextureFormat* format) override;

    // The sprite batch, null when it could not be made.
    plat::gfxutil::SpriteBatch* GetSpriteBatch() const { return spriteBatch_; }

private:
    plat::gfx::IDevice* device_;
    const plat::gfx::Caps* deviceCaps_;
    plat::gfxutil::SpriteBatch* spriteBatch_ = nullptr;
};

}  // namespace vrn
