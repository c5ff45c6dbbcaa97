// Window placement through native handles, on SDL's dummy video driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "plat/os/PlatWindow.h"
#include "plat/os/WindowPlacement.h"

namespace {

using plat::os::Window;

// Each test gets a fresh 320 by 240 window on SDL's dummy driver, so the results do not depend on
// a real display or a window manager.
class WindowPlacementTest : public testing::Test {
protected:
    void SetUp() override {
        // The driver is chosen before the window is built on the next line, and the overwrite flag
        // 1 replaces any driver already set in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        window = std::make_unique<Window>("Placement", 320, 240, false);
    }

    std::unique_ptr<Window> window;
};

TEST_F(WindowPlacementTest, OnlyLiveWindowsAreWindows) {
    // The handle is kept past Destroy so the same pointer can be checked again once it is stale.
    void* handle = window->NativeHandle();
    EXPECT_TRUE(plat::os::IsLiveWindow(handle));
    int notAWindow = 0;
    EXPECT_FALSE(plat::os::IsLiveWindow(&notAWindow));
    EXPECT_FALSE(plat::os::IsLiveWindow(nullptr));

    // After Destroy the old handle must fail IsLiveWindow, and ClientRect, IsMinimised and
    // MoveWindow must give empty results or do nothing with it.
    window->Destroy();
    EXPECT_FALSE(plat::os::IsLiveWindow(handle));
    // A stale handle is not touched.
    const plat::os::WindowRect r = plat::os::ClientRect(handle);
    EXPECT_EQ(r.right, 0);
    EXPECT_FALSE(plat::os::IsMinimised(handle));
    plat::os::MoveWindow(handle, 0, 0, 10, 10);
}

TEST_F(WindowPlacementTest, MovingSetsTheOuterRectangle) {
    void* handle = window->NativeHandle();
    const plat::os::WindowRect client = plat::os::ClientRect(handle);
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);

    // A move to (30, 40) at 200 by 100 must give an outer rectangle with left 30, top 40, width
    // 200 and height 100.
    plat::os::MoveWindow(handle, 30, 40, 200, 100);
    const plat::os::WindowRect outer = plat::os::OuterRect(handle);
    EXPECT_EQ(outer.left, 30);
    EXPECT_EQ(outer.top, 40);
    EXPECT_EQ(outer.right - outer.left, 200);
    EXPECT_EQ(outer.bottom - outer.top, 100);
    EXPECT_EQ(window->ClientWidth(), 200);  // no frame without a window manager

    // PlaceWindowNotTopmost also sets the size: asking for 1 by 1 leaves a client area of 1 by 1.
    plat::os::PlaceWindowNotTopmost(handle, 5, 6, 1, 1);
    EXPECT_EQ(window->ClientWidth(), 1);
    EXPECT_EQ(window->ClientHeight(), 1);
}

}  // namespace
