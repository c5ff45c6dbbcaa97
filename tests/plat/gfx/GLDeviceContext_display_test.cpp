// Another GL user of the program (Irrlicht's device does so) changes the current
// context through GLX itself, so SDL still believes the device's context current, and
// says so to the platform layer: the device makes, draws and releases its objects on
// its own context all the same.

#include "GLFixture.h"

#include "plat/gfx/GLInternal.h"

#include <SDL.h>

// Last: Xlib's macros would clash with the headers above.
#include "OtherGLUser.h"

namespace gfxtest {
namespace {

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
        OtherGLUser other(16);  // with textures a wrong release could delete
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
