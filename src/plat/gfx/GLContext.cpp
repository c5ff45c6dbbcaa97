// Kept apart from the GL device: the GLX and EGL headers bring in Xlib's macros.
#include "plat/gfx/GLContext.h"

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/glx.h>

#include <cstring>

namespace plat::gfx::detail {

ContextApi ApiOfCurrentContext(void* context) {
    if (context == nullptr) return ContextApi::Unknown;
    // GLX is asked only on X11, where SDL has loaded it; EGL only when SDL's context is
    // not a GLX one, so SDL has loaded EGL.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0 &&
        static_cast<void*>(glXGetCurrentContext()) == context)
        return ContextApi::Glx;
    if (static_cast<void*>(eglGetCurrentContext()) == context) return ContextApi::Egl;
    return ContextApi::Unknown;
}

bool IsCurrentContext(ContextApi api, void* context) {
    switch (api) {
    case ContextApi::Glx:
        return static_cast<void*>(glXGetCurrentContext()) == context;
    case ContextApi::Egl:
        return static_cast<void*>(eglGetCurrentContext()) == context;
    default:
        return true;
    }
}

}  // namespace plat::gfx::detail
