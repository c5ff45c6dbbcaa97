// The window's event pump on SDL's dummy video driver, fed with pushed events.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "plat/os/PlatWindow.h"

namespace {

using plat::os::Window;
using plat::os::WindowEvent;
using Type = WindowEvent::Type;

class PumpTest : public testing::Test {
protected:
    void SetUp() override {
        // Set before the window is made, so that the video driver chosen is the dummy one.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        window_ = std::make_unique<Window>("Pump", 320, 240, false);
        // Pushed events carry this ID, so that the pump takes them as this window's.
        id_ = SDL_GetWindowID(static_cast<SDL_Window*>(window_->NativeHandle()));
        // Drains creation events, so that each test's pump sees only its own pushes.
        window_->PumpEvents({});  // whatever the creation queued
    }

    void Key(Uint32 type, SDL_Scancode code, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = id_;
        // The pressed or released state follows the type. A nonzero repeat marks an auto-repeated
        // press.
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = code;
        e.key.keysym.mod = mod;
        // Inside a void helper a failed ASSERT only leaves the helper, and the test goes on.
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void Button(Uint32 type, Uint8 button) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = id_;
        e.button.button = button;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void Wheel(float y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL, float x = 0.f) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = id_;
        // The integer field truncates, so 0.5 becomes 0 there. A 0.5 result therefore shows the
        // precise field is the one read.
        e.wheel.y = static_cast<Sint32>(y);
        e.wheel.preciseY = y;
        e.wheel.x = static_cast<Sint32>(x);
        e.wheel.preciseX = x;
        e.wheel.direction = direction;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // A windowId of 0 means the fixture's window. Any other value addresses a different window.
    void WindowEventOf(Uint8 what, int data1 = 0, int data2 = 0, Uint32 windowId = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = windowId ? windowId : id_;
        e.window.event = what;
        e.window.data1 = data1;
        e.window.data2 = data2;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void Quit() {
        SDL_Event e{};
        e.type = SDL_QUIT;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    std::vector<WindowEvent> Pump(bool expectRunning = true) {
        std::vector<WindowEvent> got;
        // Every delivered event is collected. The return value says whether the pump is still
        // running.
        EXPECT_EQ(window_->PumpEvents([&got](const WindowEvent& e) { got.push_back(e); }), expectRunning);
        return got;
    }

    std::unique_ptr<Window> window_;
    Uint32 id_ = 0;
};

void ExpectKeys(const std::vector<WindowEvent>& got, const std::vector<std::pair<Type, int>>& want) {
    // Sizes are compared first, so the loop never indexes past either vector.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].type, want[i].first) << "event " << i;
        EXPECT_EQ(got[i].key, want[i].second) << "event " << i;
    }
}

// One pushed key or button event.
struct Push {
    Uint32 type;  // SDL_KEYDOWN, SDL_KEYUP, SDL_MOUSEBUTTONDOWN or SDL_MOUSEBUTTONUP
    int code;     // scancode or button
    Uint16 mod = KMOD_NONE;
    Uint8 repeat = 0;
};

// Keys become Windows virtual keys and buttons keys 1, 2, 4 (the renderer's window
// passes them on as they come: its own tests only check that they arrive).
TEST_F(PumpTest, PushedSequencesBecomeVirtualKeys) {
    const Uint32 kDown = SDL_KEYDOWN, kUp = SDL_KEYUP, kPress = SDL_MOUSEBUTTONDOWN,
                 kRelease = SDL_MOUSEBUTTONUP;
    // Left, right and middle buttons become keys 1, 2 and 4. X1 and CapsLock yield nothing, and
    // modifiers never change a key's number. An auto-repeated press is dropped, as are F10, Alt
    // with F4, X, Tab or Return, and Alt with Shift. Ctrl with right Alt and Q still gives 81, and
    // F9 gives 120.
    const struct {
        const char* what;
        std::vector<Push> pushes;
        std::vector<std::pair<Type, int>> want;
    } sequences[] = {
        {"keys and buttons in order",
         {{kDown, SDL_SCANCODE_A},
          {kPress, SDL_BUTTON_LEFT},
          {kDown, SDL_SCANCODE_KP_ENTER},
          {kPress, SDL_BUTTON_RIGHT},
          {kPress, SDL_BUTTON_MIDDLE},
          {kPress, SDL_BUTTON_X1},         // no key for it
          {kDown, SDL_SCANCODE_CAPSLOCK},  // unmapped
          {kUp, SDL_SCANCODE_A},
          {kRelease, SDL_BUTTON_LEFT},
          {kRelease, SDL_BUTTON_MIDDLE},
          {kDown, SDL_SCANCODE_LCTRL, KMOD_LCTRL},
          {kDown, SDL_SCANCODE_UP, KMOD_LCTRL | KMOD_LSHIFT}},
         {{Type::KeyDown, 65},
          {Type::KeyDown, 1},
          {Type::KeyDown, 13},
          {Type::KeyDown, 2},
          {Type::KeyDown, 4},
          {Type::KeyUp, 65},
          {Type::KeyUp, 1},
          {Type::KeyUp, 4},
          {Type::KeyDown, 17},
          {Type::KeyDown, 38}}},
        {"auto-repeat is not a new press",
         {{kDown, SDL_SCANCODE_SPACE},
          {kDown, SDL_SCANCODE_SPACE, KMOD_NONE, 1},
          {kDown, SDL_SCANCODE_SPACE, KMOD_NONE, 1},
          {kUp, SDL_SCANCODE_SPACE}},
         {{Type::KeyDown, 32}, {Type::KeyUp, 32}}},
        {"system keys are silent",
         {{kDown, SDL_SCANCODE_F10},
          {kDown, SDL_SCANCODE_F4, KMOD_LALT},
          {kDown, SDL_SCANCODE_X, KMOD_RALT},
          {kDown, SDL_SCANCODE_TAB, KMOD_LALT},
          {kDown, SDL_SCANCODE_RETURN, KMOD_LALT | KMOD_LSHIFT},
          // Ctrl with Alt (AltGr on some layouts) is not a system combination.
          {kDown, SDL_SCANCODE_Q, KMOD_LCTRL | KMOD_RALT},
          {kDown, SDL_SCANCODE_F9}},
         {{Type::KeyDown, 81}, {Type::KeyDown, 120}}},
        {"a release while Alt is down still arrives",
         {{kDown, SDL_SCANCODE_W}, {kUp, SDL_SCANCODE_W, KMOD_LALT}},
         {{Type::KeyDown, 87}, {Type::KeyUp, 87}}},
    };
    // All of a sequence's events are pushed before one pump. The window is shared across
    // sequences, so each pump must leave the queue empty for the next.
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        for (const Push& p : sequence.pushes) {
            if (p.type == kDown || p.type == kUp)
                Key(p.type, static_cast<SDL_Scancode>(p.code), p.mod, p.repeat);
            else
                Button(p.type, static_cast<Uint8>(p.code));
        }
        ExpectKeys(Pump(), sequence.want);
    }
}

// Five pushes give four events: 1, -2 and 0.5 as they come, the flipped 1 as -1, and nothing from
// the sideways-only push.
TEST_F(PumpTest, WheelInNotches) {
    Wheel(1.f);
    Wheel(-2.f);
    Wheel(0.5f);
    Wheel(1.f, SDL_MOUSEWHEEL_FLIPPED);
    Wheel(0.f, SDL_MOUSEWHEEL_NORMAL, 3.f);  // sideways only: nothing
    std::vector<WindowEvent> got = Pump();
    ASSERT_EQ(got.size(), 4u);
    const float want[] = {1.f, -2.f, 0.5f, -1.f};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].type, Type::Wheel);
        EXPECT_FLOAT_EQ(got[i].wheel, want[i]);
    }
}

TEST_F(PumpTest, SizeChangesAndMinimise) {
    WindowEventOf(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480);
    WindowEventOf(SDL_WINDOWEVENT_MINIMIZED);
    WindowEventOf(SDL_WINDOWEVENT_RESTORED);
    WindowEventOf(SDL_WINDOWEVENT_EXPOSED);
    WindowEventOf(SDL_WINDOWEVENT_SIZE_CHANGED, 1, 1, id_ + 100);  // another window
    // Three Resized events arrive. A size change gives 640 x 480, minimising gives 0 x 0, and
    // restoring gives the current client size. The exposure and the other window's event give
    // nothing.
    std::vector<WindowEvent> got = Pump();
    ASSERT_EQ(got.size(), 3u);
    for (const WindowEvent& e : got)
        EXPECT_EQ(e.type, Type::Resized);
    EXPECT_EQ(got[0].width, 640);
    EXPECT_EQ(got[0].height, 480);
    EXPECT_EQ(got[1].width, 0);
    EXPECT_EQ(got[1].height, 0);
    EXPECT_EQ(got[2].width, window_->ClientWidth());
    EXPECT_EQ(got[2].height, window_->ClientHeight());
}

TEST_F(PumpTest, QuitIsLatched) {
    Key(SDL_KEYDOWN, SDL_SCANCODE_A);
    Quit();
    Key(SDL_KEYDOWN, SDL_SCANCODE_B);
    // The press of A before the quit arrives, and the press of B after it does not.
    ExpectKeys(Pump(false), {{Type::KeyDown, 65}});
    EXPECT_TRUE(window_->QuitSeen());
    // The quit stays seen, and the window is still there until destroyed.
    EXPECT_TRUE(Pump(false).empty());
    EXPECT_TRUE(Pump(false).empty());
    EXPECT_TRUE(window_->IsOpen());
    // SDL's event queue is shared by the whole process, so whatever is still queued is cleared
    // before a later test's window could see it.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// A close request ends the pump for good; the window stays until destroyed, so that
// what lives on its GL context can still be released.
TEST_F(PumpTest, ACloseRequestEndsThePumpAndKeepsTheWindowUntilDestroyed) {
    Key(SDL_KEYDOWN, SDL_SCANCODE_A);
    WindowEventOf(SDL_WINDOWEVENT_CLOSE);
    Key(SDL_KEYDOWN, SDL_SCANCODE_B);
    ExpectKeys(Pump(false), {{Type::KeyDown, 65}});
    EXPECT_TRUE(window_->QuitSeen());
    EXPECT_TRUE(window_->IsOpen());
    EXPECT_NE(window_->NativeHandle(), nullptr);
    EXPECT_NE(SDL_GetWindowFromID(id_), nullptr);
    // Once closed, later pumps return false and deliver nothing, both before and after Destroy.
    EXPECT_FALSE(Pump(false).size());
    window_->Destroy();
    EXPECT_EQ(SDL_GetWindowFromID(id_), nullptr);
    EXPECT_FALSE(Pump(false).size());
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(PumpTest, AClosedWindowDoesNothing) {
    window_->StartCapture();
    window_->Destroy();
    // Destroy also ends capture, which was started just before.
    EXPECT_FALSE(window_->IsCaptured());
    EXPECT_FALSE(window_->IsOpen());
    EXPECT_EQ(window_->ClientWidth(), 0);
    EXPECT_EQ(window_->ClientHeight(), 0);
    EXPECT_EQ(window_->Caption(), "");
    EXPECT_FALSE(window_->HasFocus());
    // These calls on a destroyed window change nothing, and capture stays off.
    window_->SetCaption("after");
    window_->Show();
    window_->WarpCursor(3, 4);
    window_->StartCapture();
    EXPECT_FALSE(window_->IsCaptured());
    int x = 7, y = 7;
    window_->GetCursorPosition(x, y);
    // The cursor position reads back as 0, 0 after the window is gone.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // The event carries the old window ID. The pump still delivers nothing and returns false.
    Key(SDL_KEYDOWN, SDL_SCANCODE_A);
    EXPECT_TRUE(Pump(false).empty());
    window_->Destroy();  // twice is harmless
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(PumpTest, CaptureIsItsOwnFlag) {
    EXPECT_FALSE(window_->IsCaptured());
    window_->StartCapture();
    // Starting capture twice needs only one stop. Capture hides the cursor, and stopping shows it
    // again.
    window_->StartCapture();
    EXPECT_TRUE(window_->IsCaptured());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    window_->StopCapture();
    EXPECT_FALSE(window_->IsCaptured());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    // A second stop leaves the cursor shown.
    window_->StopCapture();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(PumpTest, WarpThenReadBack) {
    // The warp's position can be read back at once, before any pump.
    window_->WarpCursor(123, 45);
    int x = 0, y = 0;
    window_->GetCursorPosition(x, y);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 45);
    // The warp's own motion event is no input for the program.
    EXPECT_TRUE(Pump().empty());
}

TEST_F(PumpTest, WindowBasics) {
    EXPECT_EQ(window_->ClientWidth(), 320);
    EXPECT_EQ(window_->ClientHeight(), 240);
    EXPECT_EQ(window_->Caption(), "Pump");
    window_->SetCaption("Renamed");
    EXPECT_EQ(window_->Caption(), "Renamed");
    // The window starts hidden.
    EXPECT_NE(SDL_GetWindowFlags(static_cast<SDL_Window*>(window_->NativeHandle())) & SDL_WINDOW_HIDDEN, 0u);
}

TEST(PlatWindow, RefusesEmptySizes) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // A zero width, a zero height and negative sizes each throw WindowError.
    for (auto size : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-1, -1}}) {
        EXPECT_THROW(Window("Bad", size.first, size.second, false), plat::os::WindowError);
    }
}

TEST(PlatWindow, OpenGLWindowNeedsADriverThatHasIt) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_THROW(Window("GL", 64, 64, true), plat::os::WindowError);
}

}  // namespace

namespace {

// Runs a scope with an environment variable unset; its value comes back at the end.
class UnsetEnv {
public:
    explicit UnsetEnv(const char* name) : name_(name) {
        // Records both the value and that one was set, so that an empty value can still be put
        // back.
        if (const char* value = std::getenv(name)) saved_ = value, had_ = true;
        unsetenv(name);
    }
    ~UnsetEnv() {
        if (had_) setenv(name_, saved_.c_str(), 1);
    }

private:
    const char* name_;
    std::string saved_;
    bool had_ = false;
};

TEST(PlatWindow, WithoutADisplayOnlyADriverAskedForByNameStarts) {
    // With no display variables and no named driver, no window may be made.
    UnsetEnv display("DISPLAY"), wayland("WAYLAND_DISPLAY"), driver("SDL_VIDEODRIVER");
    // SDL would fall back to a driver that shows nothing; that is no display.
    try {
        Window window("Nowhere", 64, 64, false);
        ADD_FAILURE() << "a window was made without a display";
    } catch (const plat::os::WindowError& e) {
        EXPECT_NE(std::string(e.what()).find("there is no display"), std::string::npos) << e.what();
    }
    // After the refusal the video subsystem is not left started.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);  // nothing left started
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // A driver named in SDL_VIDEODRIVER starts even with no display set, and this holds for both
    // dummy and offscreen.
    EXPECT_NO_THROW(Window("Asked", 64, 64, false));
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    EXPECT_NO_THROW(Window("Asked", 64, 64, false));
    // The destructors run in reverse order and put back any saved values.
    unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
