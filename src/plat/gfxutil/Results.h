// Result codes of the image, texture-requirement, sprite and font operations:
// those of the graphics layer, and one of its own for unreadable image data.
#pragma once

#include "plat/gfx/GfxTypes.h"

namespace plat::gfxutil {

using gfx::Failed;
using gfx::kErrInvalidCall;   // bad arguments or call out of order
using gfx::kErrNotAvailable;  // format, size or operation not supported
using gfx::kErrOutOfMemory;
using gfx::kOk;
using gfx::Result;
using gfx::Succeeded;

// An image file is missing, damaged or of a kind that cannot be read.
inline constexpr Result kErrInvalidData = static_cast<Result>(0x88760B59u);

}  // namespace plat::gfxutil
