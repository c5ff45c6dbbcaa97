// The texture resource: the file it was made from and a view of its area on a
// texture surface. Made and deleted only by the resource manager.
#pragma once

#include <string>

#include "vrn/render/CResource.h"
#include "vrn/render/ITexture.h"
#include "vrn/render/STextureFormat.h"

namespace vrn {

class IRenderDevice;

class CTexture : public ITexture, public CResource {
public:
    // Takes the file name (the full path found) and the caps from the spec; unplaced.
    CTexture(IRenderDevice* device, const SResourceSpec* spec);
    // A texture deleted while still placed is first forgotten by its surface.
    ~CTexture() override;

    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;

    unsigned GetWidth() const override;
    unsigned GetHeight() const override;
    EColourFormat GetFormat() const override;
    bool HasFileSource() const override { return !fileSource_.empty(); }
    std::string GetFileSource() const override { return fileSource_; }
    ITextureSurface* GetSurface() const override;
    void GetSurfacePosition(int* x, int* y) const override;
    int LoadFileSource() override;
    int SetFileSource(const std::string& file) override;
    void AdjustUVData(float* uv, int stride, unsigned count) const override;
    void UseAsTextureSource(unsigned stage) override;

    // Places the texture: the surface and its area's position and format fields,
    // which the texture reads from then on. A null surface raises.
    void SetSurface(ITextureSurface* surface, int* x, int* y, STextureFormat* format);
    // Takes the texture off its surface (its area is being freed); a later
    // CreateTexture of the same file places it again.
    void RemoveFromSurface();
    bool IsOnSurface() const { return onSurface_; }

    unsigned GetCaps() const { return caps_; }

private:
    // Raises unless the texture is placed.
    void RequireSurface() const;

    ITextureSurface* surface_ = nullptr;
    bool onSurface_ = false;
    int* x_ = nullptr;
    int* y_ = nullptr;
    STextureFormat* format_ = nullptr;
    unsigned caps_;
    std::string fileSource_;
};

}  // namespace vrn
