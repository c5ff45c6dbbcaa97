// A texture: an image file loaded into an area of a texture surface. Textures
// are shared resources made by the resource manager; the texture manager places
// them on surfaces.
#pragma once

#include <string>

#include "vrn/render/SDisplayMode.h"

namespace vrn {

class ITextureSurface;

class ITexture {
public:
    virtual ~ITexture() = default;

    // Size and format of the texture's area (as the manager fitted them).
    virtual unsigned GetWidth() const = 0;
    virtual unsigned GetHeight() const = 0;
    virtual EColourFormat GetFormat() const = 0;

    virtual bool HasFileSource() const = 0;
    virtual std::string GetFileSource() const = 0;

    virtual ITextureSurface* GetSurface() const = 0;
    // The area's position on its surface (0x7FFFFFFE until the surface is packed).
    virtual void GetSurfacePosition(int* x, int* y) const = 0;

    // Loads the file into the area: 0, 32 without a file, 33 when it cannot be loaded.
    virtual int LoadFileSource() = 0;
    // Stores the file name, then loads it.
    virtual int SetFileSource(const std::string& file) = 0;

    // Maps count (u, v) pairs, the first at uv and each next one stride bytes
    // further, from the texture's own 0..1 range into its area of the surface:
    // 0 and 1 land on the centres of the area's first and last texels. With more
    // than one pair, a stride below one pair (8 bytes) raises "Invalid parameter".
    virtual void AdjustUVData(float* uv, int stride, unsigned count) const = 0;

    // Binds the texture's surface to a texture stage.
    virtual void UseAsTextureSource(unsigned stage) = 0;
};

}  // namespace vrn
