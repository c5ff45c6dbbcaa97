// Linked into every display test program: the tests must run on a real X display.
// SDL would otherwise fall back to its off-screen driver without one, and pixel tests
// would pass there without ever having used X. The driver is pinned to X11 for the
// whole program and checked once before the first test; without a display every test
// of the program fails.
//
// The check also holds a connection to the X server of its own until the last test has
// run. An X server whose last client leaves resets itself (Xvfb does, unless started
// with -noreset), and a connection made while it resets is dropped: XOpenDisplay fails.
// Without this connection every window a test closes could be the program's last, and
// the next test's window, or the one opened right after the check's own SDL connection
// closes, could fail to open on a busy machine. The server may still be resetting after
// the program before this one left: the first connection is tried for half a minute.
//
// A failed check ends the program with status 1 and the reason: GoogleTest would only
// mark the tests skipped, and CTest would count them as skipped, not as failed.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "GLDriverHold.h"
#include "plat/os/Video.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <unistd.h>

namespace {

Display* ConnectToServer() {
    for (int attempt = 0; attempt < 600; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr)) return display;
        usleep(50 * 1000);
    }
    return nullptr;
}

[[noreturn]] void FailCheck(const std::string& reason) {
    std::cerr << "The display check failed: " << reason << std::endl;
    std::exit(1);
}

class X11Display : public ::testing::Environment {
public:
    // Loads the GL driver once through a throw-away context and keeps it loaded to the
    // end, whoever makes the program's contexts later (our device, SDL, Irrlicht): the
    // driver's own leaks then keep their names for the leak check's suppressions.
    static void PinGLDrivers() {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return;
        if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
            kove::test::KeepGLDriversLoaded();
            SDL_GL_DeleteContext(context);
        }
        SDL_DestroyWindow(window);
        SDL_GL_ResetAttributes();
    }

    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            FailCheck("display tests need an X display: run them under xvfb-run");
        keepServer_ = ConnectToServer();
        if (!keepServer_) FailCheck(std::string("cannot connect to the X display ") + display);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // The software GL driver's own threads only compete with the other test programs
        // running at the same time, and when they end at exit the leak checker's pass can fail.
        setenv("LP_NUM_THREADS", "0", 0);
        if (!plat::os::StartVideo()) FailCheck(std::string("no X11 video: ") + SDL_GetError());
        const char* driver = SDL_GetCurrentVideoDriver();
        const bool x11 = driver != nullptr && std::strcmp(driver, "x11") == 0;
        if (x11) PinGLDrivers();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (!x11) FailCheck(std::string("video driver ") + (driver ? driver : "(none)") + " is not X11");
    }

    void TearDown() override {
        if (keepServer_) XCloseDisplay(keepServer_);
        keepServer_ = nullptr;
    }

private:
    Display* keepServer_ = nullptr;
};

::testing::Environment* const kX11Display = ::testing::AddGlobalTestEnvironment(new X11Display);

}  // namespace
