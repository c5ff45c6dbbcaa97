// A texture surface: one GPU texture holding textures in rectangular areas.
// Surfaces are made in groups by the texture manager and are sized, created and
// loaded when allocated.
#pragma once

#include <string>

#include "vrn/render/SDisplayMode.h"

namespace vrn {

// LoadFileSource's width or height meaning the surface's own.
inline constexpr unsigned kWholeSurface = 2147483647u;

class ITextureSurface {
public:
    // Deletes the areas (not their textures); releases the GPU texture when allocated.
    virtual ~ITextureSurface() = default;

    virtual unsigned GetCaps() const = 0;
    virtual unsigned GetWidth() const = 0;   // 0x7FFFFFFE until sized
    virtual unsigned GetHeight() const = 0;  // 0x7FFFFFFE until sized
    virtual EColourFormat GetFormat() const = 0;
    virtual bool IsAllocated() const = 0;

    // Sizes the surface to its textures, creates the GPU texture and loads the
    // textures' files: 0, 18, 22, 23, 26, or 33 when a file could not be loaded
    // (the surface then stays allocated). Raises when already allocated.
    virtual int AllocateResources() = 0;
    // Releases the GPU texture; raises when not allocated. The surface keeps its
    // size and textures and can be allocated again.
    virtual int ReleaseResources() = 0;

    // Loads an image file into the rectangle (x, y, width, height), scaling it to
    // fit: 0, or 33 when it cannot be loaded.
    virtual int LoadFileSource(const std::string& file, unsigned x, unsigned y, unsigned width,
                               unsigned height) = 0;
    // Binds the GPU texture (none while unallocated) to a texture stage.
    virtual void UseAsTextureSource(unsigned stage) = 0;
};

}  // namespace vrn
