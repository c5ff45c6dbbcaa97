// Without a video driver that offers OpenGL, making the GL adapter gives null and
// leaves nothing behind.

#include "plat/gfx/GfxDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(GLAdapterTest, NoOpenGLGivesNull) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_EQ(plat::gfx::CreateGLAdapter(), nullptr);
    EXPECT_EQ(plat::gfx::CreateGLAdapter(), nullptr);  // and again: nothing was left half made
}
