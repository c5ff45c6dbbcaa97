#pragma once
// The window system's own answer to "which GL context is current on this thread". SDL
// remembers the context it last made current and skips a switch to it; another GL
// user of the process (Irrlicht's device, which calls GLX itself) may have changed or
// released the current context since, without SDL knowing.

namespace plat::gfx::detail {

// The window-system interface a context handle from SDL belongs to.
enum class ContextApi { Unknown, Glx, Egl };

// The interface of `context`, which must be current on this thread: GLX on SDL's X11
// driver where GLX has it current, else EGL where EGL has it current, else Unknown.
ContextApi ApiOfCurrentContext(void* context);

// True when `context` is the one the window system has current on this thread. For an
// Unknown interface there is no asking: true.
bool IsCurrentContext(ContextApi api, void* context);

}  // namespace plat::gfx::detail
