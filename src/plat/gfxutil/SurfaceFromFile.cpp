/*
 * Decodes an image file, scales it to the target rectangle when the sizes differ, and writes it,
 * converted to the surface's format, into a locked rectangle of the surface. A successful lock is
 * always followed by an unlock.
 */
#include "plat/gfxutil/SurfaceFromFile.h"

#include "plat/gfxutil/Image.h"

namespace plat::gfxutil {

Result LoadSurfaceFromFile(gfx::ISurface* surface, const gfx::Rect* destRect, const std::string& file) {
    if (surface == nullptr) return kErrInvalidCall;
    gfx::SurfaceDesc desc;
    if (const Result r = surface->GetDesc(&desc); Failed(r)) return r;
    gfx::Rect rect{0, 0, static_cast<std::int32_t>(desc.width), static_cast<std::int32_t>(desc.height)};
    if (destRect != nullptr) rect = *destRect;
    // Unlike a sprite's source rectangle, an empty rectangle is refused here.
    if (rect.left < 0 || rect.top < 0 || rect.right <= rect.left || rect.bottom <= rect.top ||
        static_cast<std::uint32_t>(rect.right) > desc.width ||
        static_cast<std::uint32_t>(rect.bottom) > desc.height) {
        return kErrInvalidCall;
    }
    // The format is checked before decoding, so an unconvertible format never costs a file read.
    if (BytesPerPixel(desc.format) == 0) return kErrNotAvailable;

    Image image;
    if (const Result r = DecodeImageFile(file, &image); Failed(r)) return r;
    const auto w = static_cast<std::uint32_t>(rect.right - rect.left);
    const auto h = static_cast<std::uint32_t>(rect.bottom - rect.top);
    // For example, a 64 x 64 file loaded into a 32 x 16 rectangle is filtered down to 32 x 16.
    if (image.width != w || image.height != h) image = ResizeImage(image, w, h);

    gfx::LockedRect locked;
    if (const Result r = surface->LockRect(&locked, &rect, 0); Failed(r)) return r;
    const bool converted =
        locked.bits != nullptr && locked.pitch > 0 &&
        ConvertPixels(image.rgba.data(), w, h, desc.format, static_cast<std::uint8_t*>(locked.bits),
                      static_cast<std::size_t>(locked.pitch));
    // The surface is unlocked whether or not conversion succeeded. A failed conversion, including
    // a null or non-positive pitch, is reported ahead of the unlock's own code.
    const Result unlocked = surface->UnlockRect();
    if (!converted) return kErrInvalidCall;
    return Failed(unlocked) ? unlocked : kOk;
}

}  // namespace plat::gfxutil
