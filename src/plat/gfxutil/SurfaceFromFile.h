// Loads an image file into a rectangle of a texture level.
#pragma once

#include <string>

#include "plat/gfx/GfxDevice.h"
#include "plat/gfxutil/Results.h"

namespace plat::gfxutil {

// Decodes the file, scales it into the rectangle with a triangle filter when the
// sizes differ, converts it to the surface's format and writes it there (the rest
// of the surface is untouched). Unlocking level 0 of an automatically mipmapped
// texture regenerates its chain. A null rectangle means the whole surface.
// kErrInvalidData: the file is missing or unreadable; kErrInvalidCall: a null
// surface or a rectangle that is empty or reaches outside it; kErrNotAvailable: a
// surface format images cannot be converted to; a failed lock gives its code.
Result LoadSurfaceFromFile(gfx::ISurface* surface, const gfx::Rect* destRect, const std::string& file);

}  // namespace plat::gfxutil
