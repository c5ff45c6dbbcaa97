// A real OpenGL-capable window on an X display.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "DisplayLock.h"

#include "plat/os/PlatWindow.h"

namespace {

using plat::os::Window;

// Test cases run as parallel processes on one display and would take the focus
// and the pointer from each other: one at a time.
class PlatWindowDisplay : public testing::Test {
protected:
    DisplayLock lock_;
};

SDL_Window* Sdl(const Window& w) {
    return static_cast<SDL_Window*>(w.NativeHandle());
}

// Pumps until the window has the focus, or gives up after ten seconds (a loaded
// machine, or the sanitizers, make the window manager slow).
bool PumpUntilFocused(Window& w) {
    for (int i = 0; i < 1000 && !w.HasFocus(); ++i) {
        w.PumpEvents({});
        SDL_Delay(10);
    }
    return w.HasFocus();
}

TEST_F(PlatWindowDisplay, HiddenUntilShownWithTheClientSizeAndCaption) {
    Window w("Kov-Vantro Test", 640, 360);
    ASSERT_NE(Sdl(w), nullptr);
    EXPECT_NE(SDL_GetWindowFlags(Sdl(w)) & SDL_WINDOW_OPENGL, 0u);
    EXPECT_NE(SDL_GetWindowFlags(Sdl(w)) & SDL_WINDOW_HIDDEN, 0u);
    EXPECT_EQ(SDL_GetWindowFlags(Sdl(w)) & SDL_WINDOW_RESIZABLE, 0u);
    w.Show();
    ASSERT_TRUE(PumpUntilFocused(w)) << SDL_GetCurrentVideoDriver();
    EXPECT_EQ(SDL_GetWindowFlags(Sdl(w)) & SDL_WINDOW_HIDDEN, 0u);
    EXPECT_EQ(w.ClientWidth(), 640);
    EXPECT_EQ(w.ClientHeight(), 360);
    int width = 0, height = 0;
    SDL_GetWindowSize(Sdl(w), &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
    EXPECT_STREQ(SDL_GetWindowTitle(Sdl(w)), "Kov-Vantro Test");
    w.SetCaption("Level 3");
    EXPECT_EQ(w.Caption(), "Level 3");
}

// The renderer's SetMousePosition/GetMousePosition forward here.
TEST_F(PlatWindowDisplay, WarpThenReadBack) {
    Window w("Warp", 400, 300);
    w.Show();
    w.PumpEvents({});
    const std::pair<int, int> points[] = {{123, 45}, {0, 0}, {399, 299}, {200, 0}, {17, 23}, {200, 150}};
    for (auto [px, py] : points) {
        SCOPED_TRACE(testing::Message() << px << ", " << py);
        w.WarpCursor(px, py);
        int x = -1, y = -1;
        w.GetCursorPosition(x, y);
        EXPECT_EQ(x, px);
        EXPECT_EQ(y, py);
        w.PumpEvents({});
        w.GetCursorPosition(x, y);
        EXPECT_EQ(x, px);
        EXPECT_EQ(y, py);
    }
}

// Destroyed by the program, or asked to close by the user and then destroyed: the pump
// ends for good, and the X window goes with the destruction only.
TEST_F(PlatWindowDisplay, CloseEndsThePump) {
    for (bool byUser : {false, true}) {
        SCOPED_TRACE(byUser ? "closed by the user" : "destroyed");
        Window w("Close", 200, 100);
        w.Show();
        EXPECT_TRUE(w.PumpEvents({}));
        const Uint32 id = SDL_GetWindowID(Sdl(w));
        if (byUser) {
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_CLOSE;
            e.window.windowID = id;
            ASSERT_EQ(SDL_PushEvent(&e), 1);
            EXPECT_FALSE(w.PumpEvents({}));
            EXPECT_TRUE(w.IsOpen());
            EXPECT_NE(SDL_GetWindowFromID(id), nullptr);
        }
        w.Destroy();
        EXPECT_FALSE(w.IsOpen());
        EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
        EXPECT_FALSE(w.PumpEvents({}));
        EXPECT_FALSE(w.PumpEvents({}));
    }
}

TEST_F(PlatWindowDisplay, TwoWindowsOneAfterTheOther) {
    // Video is started per window; a second window after the first still works.
    for (int i = 0; i < 2; ++i) {
        Window w("Again", 160, 120);
        w.Show();
        EXPECT_TRUE(PumpUntilFocused(w)) << SDL_GetCurrentVideoDriver();
        EXPECT_EQ(w.ClientWidth(), 160);
    }
}

}  // namespace
