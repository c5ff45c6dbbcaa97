// Another GL user of the program (Irrlicht's device does so) changes the current
// context through GLX itself, so SDL still believes the device's context current, and
// says so to the platform layer: the device makes, draws and releases its objects on
// its own context all the same.

#include "GLFixture.h"

#include "plat/gfx/ContextChanges.h"
#include "plat/gfx/GLInternal.h"
#include "plat/os/PlatWindow.h"

#include <SDL.h>

#include <vector>

// Last: Xlib's macros would clash with the headers above.
#include <epoxy/glx.h>

namespace gfxtest {
namespace {

// A context of another GL user: made through SDL on a hidden window of its own, with
// textures of its own, then made current or released through GLX only.
class OtherGLUser {
public:
    OtherGLUser() : window_("other GL user", 16, 16, true) {
        auto* sdlWindow = static_cast<SDL_Window*>(window_.NativeHandle());
        context_ = SDL_GL_CreateContext(sdlWindow);  // current now, as SDL knows
        if (context_ == nullptr) return;
        display_ = glXGetCurrentDisplay();
        drawable_ = glXGetCurrentDrawable();
        textures_.resize(16);
        glGenTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
        for (GLuint t : textures_)
            glBindTexture(GL_TEXTURE_2D, t);  // a name names a texture once bound
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~OtherGLUser() {
        if (context_ == nullptr) return;
        TakeOver();
        glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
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

using GLDeviceContextTest = GLFixture;

struct SLeftCurrent {
    const char* name;
    bool othersContext;  // else none
};

constexpr SLeftCurrent kLeftCurrent[] = {
    {"the other user's context left current", true},
    {"no context left current", false},
};

TEST_F(GLDeviceContextTest, ObjectsAreMadeDrawnAndReleasedOnTheDevicesOwnContext) {
    for (const SLeftCurrent& left : kLeftCurrent) {
        SCOPED_TRACE(left.name);
        OtherGLUser other;
        ASSERT_TRUE(other.Valid()) << SDL_GetError();
        ASSERT_TRUE(gl::MakeCurrent(device));
        const auto changeBehindSDL = [&] {
            if (left.othersContext)
                other.TakeOver();
            else
                other.LeaveNone();
        };

        changeBehindSDL();
        ITexture* red = nullptr;
        ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, kFmtA8R8G8B8, kPoolManaged, &red), kOk);
        LockedRect lr;
        ASSERT_EQ(red->LockRect(0, &lr, nullptr, 0), kOk);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.bits) + y * lr.pitch)[x] =
                    0xFFFF0000;
        changeBehindSDL();
        ASSERT_EQ(red->UnlockRect(0), kOk);
        const GLuint name = gl::TextureName(red);

        changeBehindSDL();
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        UsePair(true);
        device->SetTexture(0, red);
        DrawStrip(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0xFFFFFFFF));
        device->SetTexture(0, nullptr);
        ASSERT_EQ(device->EndScene(), kOk);
        changeBehindSDL();
        Read();
        EXPECT_TRUE(Near(At(kSize / 2, kSize / 2), 255, 0, 0)) << "the texture was not drawn";
        EXPECT_TRUE(Near(At(2, 2), 0, 0, 0));

        changeBehindSDL();
        EXPECT_EQ(red->Release(), 0u);
        EXPECT_TRUE(other.LostTextures().empty()) << "a release deleted the other user's texture";
        ASSERT_TRUE(gl::MakeCurrent(device));
        EXPECT_NE(glIsTexture(name), GL_TRUE) << "the released texture is still on the device's context";
    }
}

}  // namespace
}  // namespace gfxtest
