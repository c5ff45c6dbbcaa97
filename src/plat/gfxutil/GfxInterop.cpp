/*
 * Connects gfx devices to direct GL drawing: each helper first checks that it has a GL device,
 * then defers to the GL backend for the context, the back buffer or the texture name.
 */
#include "plat/gfxutil/GfxInterop.h"

#include "plat/gfx/GLInternal.h"
#include "plat/gfxutil/Results.h"

namespace plat::gfxutil {

bool BeginGLPass(gfx::IDevice* device, PixelTarget* target) {
    if (device == nullptr || target == nullptr || !gfx::gl::IsGLDevice(device) ||
        !gfx::gl::MakeCurrent(device)) {
        return false;
    }
    GLuint framebuffer = 0;
    std::uint32_t width = 0, height = 0;
    if (!gfx::gl::BackBuffer(device, &framebuffer, &width, &height)) return false;
    gfx::Viewport viewport;
    if (Failed(device->GetViewport(&viewport))) return false;
    // The target is filled before the empty-viewport test, so a false return from that test still
    // leaves it written.
    target->framebuffer = framebuffer;
    target->height = height;
    target->viewport = viewport;
    if (viewport.width == 0 || viewport.height == 0) return false;
    gfx::gl::StateTouched(device);  // the pass changes GL state behind the device
    return true;
}

bool MakeGLCurrent(gfx::IDevice* device) {
    return device != nullptr && gfx::gl::IsGLDevice(device) && gfx::gl::MakeCurrent(device);
}

unsigned GLTextureName(gfx::ITexture* texture) {
    return texture != nullptr ? gfx::gl::TextureName(texture) : 0;
}

}  // namespace plat::gfxutil
