// Another GL user of the program, as Irrlicht's device is: a context made through SDL
// on a hidden window of its own, then made current or released through GLX only, so
// SDL still believes its last context current; each change is told to the platform
// layer. Include it after the other headers: Xlib's macros would clash with them.
#pragma once

#include "plat/gfx/ContextChanges.h"
#include "plat/os/PlatWindow.h"

#include <SDL.h>

#include <cstddef>
#include <vector>

#include <epoxy/glx.h>

namespace gfxtest {

class OtherGLUser {
public:
    // With `textures` textures of its own on its context (none by default).
    explicit OtherGLUser(int textures = 0) : window_("other GL user", 16, 16, true) {
        auto* sdlWindow = static_cast<SDL_Window*>(window_.NativeHandle());
        context_ = SDL_GL_CreateContext(sdlWindow);  // current now, as SDL knows
        if (context_ == nullptr) return;
        display_ = glXGetCurrentDisplay();
        drawable_ = glXGetCurrentDrawable();
        if (textures <= 0) return;
        textures_.resize(static_cast<std::size_t>(textures));
        glGenTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
        for (GLuint t : textures_)
            glBindTexture(GL_TEXTURE_2D, t);  // a name names a texture once bound
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~OtherGLUser() {
        if (context_ == nullptr) return;
        if (!textures_.empty()) {
            TakeOver();
            glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
        }
        LeaveNone();
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(context_);
    }
    OtherGLUser(const OtherGLUser&) = delete;
    OtherGLUser& operator=(const OtherGLUser&) = delete;

    bool Valid() const { return context_ != nullptr && display_ != nullptr; }

    // Makes its own context current, or none, without SDL knowing.
    void TakeOver() const {
        glXMakeContextCurrent(display_, drawable_, drawable_, static_cast<GLXContext>(context_));
        plat::gfx::NoteContextChangedOutside();
    }
    void LeaveNone() const {
        glXMakeCurrent(display_, 0, nullptr);
        plat::gfx::NoteContextChangedOutside();
    }

    // Its textures that no longer exist on its context; leaves its context current.
    std::vector<GLuint> LostTextures() const {
        TakeOver();
        std::vector<GLuint> lost;
        for (GLuint t : textures_)
            if (glIsTexture(t) != GL_TRUE) lost.push_back(t);
        return lost;
    }

private:
    plat::os::Window window_;
    SDL_GLContext context_ = nullptr;
    Display* display_ = nullptr;
    GLXDrawable drawable_ = 0;
    std::vector<GLuint> textures_;
};

}  // namespace gfxtest
