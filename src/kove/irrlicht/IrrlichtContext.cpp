#include "kove/irrlicht/IrrlichtContext.h"

#include <algorithm>
#include <vector>

#include "plat/gfx/ContextChanges.h"

// Last: Xlib's macros (None, Bool, Status) would clash with Irrlicht's names.
#include <GL/glx.h>

namespace kove {
namespace {

// The device may draw to a GLX window of its own rather than to the X window it shows,
// so the drawable is the one current when the device started.
struct SDriverContext {
    const irr::video::IVideoDriver* driver;
    Display* display;
    GLXDrawable drawable;
    GLXContext context;
};

// One per OpenGL engine alive: a handful at most.
std::vector<SDriverContext>& DriverContexts() {
    static std::vector<SDriverContext> contexts;
    return contexts;
}

}  // namespace

void RememberDriverContext(irr::video::IVideoDriver* driver) {
    if (!driver || driver->getDriverType() != irr::video::EDT_OPENGL) return;
    GLXContext context = glXGetCurrentContext();
    if (!context || context != driver->getExposedVideoData().OpenGLLinux.X11Context) return;
    ForgetDriverContext(driver);
    DriverContexts().push_back({driver, glXGetCurrentDisplay(), glXGetCurrentDrawable(), context});
}

void UseDriverContext(irr::video::IVideoDriver* driver) {
    for (const SDriverContext& c : DriverContexts()) {
        if (c.driver != driver) continue;
        if (glXGetCurrentContext() != c.context) {
            glXMakeContextCurrent(c.display, c.drawable, c.drawable, c.context);
            plat::gfx::NoteContextChangedOutside();
        }
        return;
    }
}

void ForgetDriverContext(irr::video::IVideoDriver* driver) {
    std::vector<SDriverContext>& contexts = DriverContexts();
    contexts.erase(std::remove_if(contexts.begin(), contexts.end(),
                                  [&](const SDriverContext& c) { return c.driver == driver; }),
                   contexts.end());
}

void NoteDeviceChangedContext() {
    plat::gfx::NoteContextChangedOutside();
}

}  // namespace kove
