// Linked into every display test program: the tests must run on a real X display.
// SDL would otherwise fall back to its off-screen driver without one, and pixel tests
// would pass there without ever having used X. The driver is pinned to X11 for the
// whole program and checked once before the first test; without a display every test
// of the program fails.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "plat/os/Video.h"

namespace {

class X11Display : public ::testing::Environment {
public:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display != nullptr && *display != '\0')
            << "display tests need an X display: run them under xvfb-run";
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // The software GL driver's own threads only compete with the other test programs
        // running at the same time, and when they end at exit the leak checker's pass can fail.
        setenv("LP_NUM_THREADS", "0", 0);
        ASSERT_TRUE(plat::os::StartVideo()) << "no X11 video: " << SDL_GetError();
        const char* driver = SDL_GetCurrentVideoDriver();
        const bool x11 = driver != nullptr && std::strcmp(driver, "x11") == 0;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ASSERT_TRUE(x11) << "video driver " << (driver ? driver : "(none)") << " is not X11";
    }
};

::testing::Environment* const kX11Display = ::testing::AddGlobalTestEnvironment(new X11Display);

}  // namespace
