// A texture surface over a texture of the graphics device.
#pragma once

#include "plat/gfx/GfxDevice.h"
#include "vrn/render/CTextureSurface.h"

namespace vrn {

class CTextureSurfaceDX : public CTextureSurface {
public:
    // device and deviceCaps are the render device's (not owned).
    CTextureSurfaceDX(plat::gfx::IDevice* device, const plat::gfx::Caps* deviceCaps, unsigned caps,
                      const STextureFormat* format);
    // Releases the GPU texture when allocated.
    ~CTextureSurfaceDX() override;

    int LoadFileSource(const std::string& file, unsigned x, unsigned y, unsigned width,
                       unsigned height) override;
    void UseAsTextureSource(unsigned stage) override;
    int AllocateDeviceResources() override;
    int ReleaseDeviceResources() override;
    bool CanHoldTexture(unsigned caps, const STextureFormat* format) const override;
    unsigned GetPackingAlignment() const override;
    int CheckDimensions(unsigned* width, unsigned* height, ERoundingMethod rounding) const override;
    int DimensionsFromArea(unsigned area, unsigned* width, unsigned* height) const override;

    // Fits a format to what the device supports for a surface of these caps:
    // 0 unchanged, 1 adjusted (format updated), 18 unsupported.
    static int CheckFormat(plat::gfx::IDevice* device, const plat::gfx::Caps* deviceCaps, unsigned caps,
                           STextureFormat* format, ERoundingMethod rounding);
    // CheckDimensions for a surface of these caps on a device of these caps.
    static int CheckDimensionsFor(const plat::gfx::Caps* deviceCaps, unsigned caps, unsigned* width,
                                  unsigned* height, ERoundingMethod rounding);

    // The GPU texture, null while unallocated.
    plat::gfx::ITexture* GetD3DTexture() const { return texture_; }
    plat::gfx::Pool GetPool() const { return pool_; }

private:
    plat::gfx::IDevice* device_;
    const plat::gfx::Caps* deviceCaps_;
    plat::gfx::Pool pool_ = plat::gfx::kPoolManaged;
    plat::gfx::ITexture* texture_ = nullptr;
};

}  // namespace vrn
