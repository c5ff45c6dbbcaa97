// The renderer's window on an X display: size and mouse-look capture. Warping the
// cursor and closing are tested with the platform window (PlatWindow_display_test),
// what the renderer adds on the dummy driver (CMSWindow_test).
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include <vector>
#include "DisplayLock.h"

#include "RecordingInput.h"
#include "vrn/common/CInputReceiver.h"
#include "vrn/common/CMSWindow.h"

namespace {

using vrn::SEvent;

// Test cases run as parallel processes on one display and would take the focus
// and the pointer from each other: one at a time.
class CMSWindowDisplay : public testing::Test {
protected:
    void SetUp() override {
        window_.reset(vrn::CreateOSWindow("Kov-Vantro", &input_, nullptr, 640, 480));
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override { window_.reset(); }

    // Shows the window and pumps until it is active, or gives up after ten seconds (a
    // loaded machine, or the sanitizers, make the window manager slow).
    bool Activate() {
        window_->Show();
        for (int i = 0; i < 1000 && !window_->IsActive(); ++i) {
            window_->ProcessMessages();
            SDL_Delay(10);
        }
        return window_->IsActive();
    }

    DisplayLock lock_;
    RecordingInput input_;
    std::unique_ptr<vrn::IOSWindow> window_;
};

TEST_F(CMSWindowDisplay, ClientSizeAndHandle) {
    ASSERT_TRUE(Activate()) << "video driver " << SDL_GetCurrentVideoDriver();
    EXPECT_EQ(window_->GetWidth(), 640);
    EXPECT_EQ(window_->GetHeight(), 480);
    const vrn::NativeWindowHandle* handle = window_->GetWindowHandle();
    ASSERT_NE(handle, nullptr);
    SDL_Window* sdl = static_cast<SDL_Window*>(*handle);
    ASSERT_NE(sdl, nullptr);
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL, 0u);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Kov-Vantro");
    window_->SetCaption("Zimblo");
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Zimblo");
}

TEST_F(CMSWindowDisplay, CaptureRecentresEveryPump) {
    // Another program on the display may take the focus in between: try again then.
    bool checked = false;
    for (int attempt = 0; attempt < 5 && !checked; ++attempt) {
        ASSERT_TRUE(Activate()) << "video driver " << SDL_GetCurrentVideoDriver();
        window_->StartMouseCapture();
        window_->ProcessMessages();  // the cursor starts at the centre
        input_.GetMouseMovementX();
        input_.GetMouseMovementY();

        // The user moves the mouse by (+30, -20) between two pumps.
        SDL_WarpMouseInWindow(static_cast<SDL_Window*>(*window_->GetWindowHandle()), 350, 220);
        input_.events.clear();
        ASSERT_TRUE(window_->ProcessMessages());
        if (!window_->IsActive()) continue;

        ASSERT_EQ(input_.events.size(), 3u);
        EXPECT_EQ(input_.events[0].type, vrn::kEventMouseMove);
        EXPECT_EQ(input_.events[0].x, 350);
        EXPECT_EQ(input_.events[0].y, 220);
        for (int i = 1; i < 3; ++i) {
            EXPECT_EQ(input_.events[i].type, vrn::kEventMouseSet);
            EXPECT_EQ(input_.events[i].x, 320);
            EXPECT_EQ(input_.events[i].y, 240);
        }
        EXPECT_EQ(input_.GetMouseMovementX(), 30);
        EXPECT_EQ(input_.GetMouseMovementY(), -20);
        int x = 0, y = 0;
        window_->GetMousePosition(&x, &y);
        EXPECT_EQ(x, 320);
        EXPECT_EQ(y, 240);
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);

        // Released, the cursor stays where the user puts it.
        window_->StopMouseCapture();
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
        SDL_WarpMouseInWindow(static_cast<SDL_Window*>(*window_->GetWindowHandle()), 100, 100);
        ASSERT_TRUE(window_->ProcessMessages());
        window_->GetMousePosition(&x, &y);
        EXPECT_EQ(x, 100);
        EXPECT_EQ(y, 100);
        checked = true;
    }
    EXPECT_TRUE(checked) << "the window never kept the focus through a pump";
}

}  // namespace
