#include "plat/gfxutil/GfxInterop.h"

#include "plat/gfxutil/GLQuadRenderer.h"
#include "plat/gfxutil/Image.h"

namespace plat::gfxutil {

// The graphics layer does not say which implementation a device is: the GL device
// draws on the SDL GL context it made current, the null device has none.
bool DrawsWithGL(gfx::IDevice* device) {
  return device != nullptr && GLQuadRenderer::ContextCurrent();
}

// The GL device keeps GL's bottom-up rows in its back buffer and turns them at
// read-back and present.
bool FramebufferRowsFromTop(gfx::IDevice* /*device*/) { return false; }

Result ReadTextureLevel0(gfx::ITexture* texture, std::vector<std::uint8_t>* rgba,
                         std::uint32_t* width, std::uint32_t* height) {
  if (texture == nullptr || rgba == nullptr || width == nullptr || height == nullptr) {
    return kErrInvalidCall;
  }
  gfx::SurfaceDesc desc;
  if (const Result r = texture->GetLevelDesc(0, &desc); Failed(r)) return r;
  gfx::LockedRect locked;
  if (const Result r = texture->LockRect(0, &locked, nullptr, gfx::kLockReadOnly); Failed(r)) return r;
  const bool ok = locked.bits != nullptr && locked.pitch > 0 &&
                  UnpackPixels(static_cast<const std::uint8_t*>(locked.bits),
                               static_cast<std::size_t>(locked.pitch), desc.width, desc.height,
                               desc.format, rgba);
  texture->UnlockRect(0);
  if (!ok) return kErrNotAvailable;
  *width = desc.width;
  *height = desc.height;
  return kOk;
}

}  // namespace plat::gfxutil
