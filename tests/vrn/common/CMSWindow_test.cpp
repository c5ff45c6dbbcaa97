// The window's pump on SDL's dummy video driver: pushed SDL events become event
// records for the two receivers, in order.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "RecordingInput.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/CInputReceiver.h"
#include "vrn/common/CMSWindow.h"

namespace {

using vrn::SEvent;

// Records a copy of each window event; with throwOnEvent set it throws after recording, so a
// failing event still shows in events.
class RecordingWindowReceiver : public vrn::IEventReceiver {
public:
    void OnEvent(const SEvent* e) override {
        events.push_back(*e);
        if (throwOnEvent) throw std::runtime_error("receiver failed");
    }
    std::vector<SEvent> events;
    bool throwOnEvent = false;
};

// Each test gets a window on SDL's dummy driver, with the queue flushed and input_ emptied after
// construction, so only what the test pushes reaches the receivers.
class CMSWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // The driver is chosen through the environment before the window is made, since SDL reads
        // it when video starts.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        window_ = std::make_unique<vrn::CMSWindow>("Pump", &input_, &windowReceiver_, 320, 240, false);
        // Pushed window, key, button and wheel events carry this id, as SDL's own would for this
        // window.
        id_ = SDL_GetWindowID(Sdl());
        // Construction itself reports the cursor to input_ and may queue SDL events; both are
        // dropped so each test's expectations start empty.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        input_.events.clear();
    }
    // SDL's queue is process-wide: anything a test pushes and does not pump would reach the next
    // test's window.
    void TearDown() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }

    // Null after Close, when the window has no handle.
    SDL_Window* Sdl() const {
        const vrn::NativeWindowHandle* h = window_->GetWindowHandle();
        return h ? static_cast<SDL_Window*>(*h) : nullptr;
    }
    // SDL_PushEvent returns 1 when the event is queued; a failed assertion ends only this helper,
    // not the test.
    void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
    void Key(Uint32 type, SDL_Scancode code, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = id_;
        e.key.repeat = repeat;
        e.key.keysym.scancode = code;
        e.key.keysym.mod = mod;
        Push(e);
    }
    void Button(Uint32 type, Uint8 button) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = id_;
        e.button.button = button;
        Push(e);
    }
    // Sets both the whole-step y and the float preciseY; the values used here are whole, so the
    // two agree.
    void Wheel(float y) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = id_;
        e.wheel.y = static_cast<Sint32>(y);
        e.wheel.preciseY = y;
        Push(e);
    }
    // data1 and data2 are the new width and height for a size change and stay 0 for the others.
    void WindowEvent(Uint8 what, int data1 = 0, int data2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id_;
        e.window.event = what;
        e.window.data1 = data1;
        e.window.data2 = data2;
        Push(e);
    }
    // A quit belongs to no window, so it carries no id.
    void Quit() {
        SDL_Event e{};
        e.type = SDL_QUIT;
        Push(e);
    }

    RecordingInput input_;
    RecordingWindowReceiver windowReceiver_;
    std::unique_ptr<vrn::CMSWindow> window_;
    Uint32 id_ = 0;
};

// The event-record fields the tests compare; for size records key carries the width and x the
// height.
struct Want {
    int category, type, key, x;
    float wheel;
};

// Sizes first: on a mismatch the assertion returns before the loop could index past got.
void ExpectEvents(const std::vector<SEvent>& got, const std::vector<Want>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].category, want[i].category) << "event " << i;
        EXPECT_EQ(got[i].type, want[i].type) << "event " << i;
        EXPECT_EQ(got[i].key, want[i].key) << "event " << i;
        EXPECT_EQ(got[i].x, want[i].x) << "event " << i;
        EXPECT_FLOAT_EQ(got[i].wheel, want[i].wheel) << "event " << i;
    }
}

// Which keys the pump passes on, and as which numbers, is the platform window's
// (PlatWindow_test); here they reach the receiver as the renderer's events.
TEST_F(CMSWindowTest, KeysButtonsAndWheelReachTheInputReceiver) {
    // Pushed in this order; the records must come out in the same order.
    Key(SDL_KEYDOWN, SDL_SCANCODE_LEFT);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    Wheel(1.f);
    Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE);
    Wheel(-3.f);
    Key(SDL_KEYUP, SDL_SCANCODE_LEFT);
    ASSERT_TRUE(window_->ProcessMessages());
    // Category 1 records go to the input receiver: type 0 is a press, 1 a release and 4 a wheel
    // step carrying its amount; buttons arrive as 1 (left), 2 (right) and 4 (middle), and the left
    // arrow as key 37.
    ExpectEvents(input_.Buttons(), {{1, 0, 37, 0, 0.f},
                                    {1, 0, 1, 0, 0.f},
                                    {1, 4, 0, 0, 1.f},
                                    {1, 1, 1, 0, 0.f},
                                    {1, 0, 2, 0, 0.f},
                                    {1, 0, 4, 0, 0.f},
                                    {1, 4, 0, 0, -3.f},
                                    {1, 1, 37, 0, 0.f}});
    // None of these are window events.
    EXPECT_TRUE(windowReceiver_.events.empty());
    // The receiver's state follows.
    EXPECT_FALSE(input_.KeyHeld(37));
    // Right and middle were pressed and never released in this pump.
    EXPECT_TRUE(input_.KeyHit(2));
    EXPECT_TRUE(input_.KeyHit(4));
    EXPECT_FALSE(input_.KeyHeld(1));
    // The wheel steps add up: 1 + (-3) = -2.
    EXPECT_FLOAT_EQ(input_.GetMouseWheel(), -2.f);
}

TEST_F(CMSWindowTest, EachPumpEndsWithTheCursor) {
    // The cursor moves before the pump, so the record that closes the pump carries 30, 40.
    SDL_WarpMouseInWindow(Sdl(), 30, 40);
    Key(SDL_KEYDOWN, SDL_SCANCODE_A);
    ASSERT_TRUE(window_->ProcessMessages());
    // The key first, then a type 2 record with the cursor's x; its y is checked below.
    ExpectEvents(input_.events, {{1, 0, 65, 0, 0.f}, {1, 2, 0, 30, 0.f}});
    EXPECT_EQ(input_.events.back().y, 40);
    EXPECT_EQ(input_.GetMouseX(), 30);
    EXPECT_EQ(input_.GetMouseY(), 40);
}

TEST_F(CMSWindowTest, SizeEventsReachTheWindowReceiver) {
    // These three go only to the window receiver, as category 0 records.
    WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);
    WindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    WindowEvent(SDL_WINDOWEVENT_RESTORED);
    ASSERT_TRUE(window_->ProcessMessages());
    // The size change reports 800 by 600 and the minimise 0 by 0; the restore reports 320 by 240,
    // the size the window was made with, not the pushed one.
    ExpectEvents(windowReceiver_.events, {{0, 0, 800, 600, 0.f}, {0, 0, 0, 0, 0.f}, {0, 0, 320, 240, 0.f}});
    EXPECT_TRUE(input_.Buttons().empty());
}

TEST_F(CMSWindowTest, QuitIsLatched) {
    Key(SDL_KEYDOWN, SDL_SCANCODE_A);
    Quit();
    Key(SDL_KEYDOWN, SDL_SCANCODE_B);
    // A quit makes the pump return false and drops B, which was queued after it.
    EXPECT_FALSE(window_->ProcessMessages());
    ExpectEvents(input_.events, {{1, 0, 65, 0, 0.f}});  // nothing after the quit
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(window_->ProcessMessages());
    EXPECT_EQ(input_.events.size(), 1u);
}

// The user's close request ends the pump; the window stays until Close.
TEST_F(CMSWindowTest, ACloseRequestEndsThePumpAndTheWindowStaysUntilClose) {
    WindowEvent(SDL_WINDOWEVENT_CLOSE);
    // A close request shows only in the return value; the SDL window still exists afterwards.
    EXPECT_FALSE(window_->ProcessMessages());
    ASSERT_NE(window_->GetWindowHandle(), nullptr);
    EXPECT_NE(SDL_GetWindowFromID(id_), nullptr);
    EXPECT_FALSE(window_->ProcessMessages());
    // Close destroys the SDL window, so its id no longer resolves.
    window_->Close();
    EXPECT_EQ(window_->GetWindowHandle(), nullptr);
    EXPECT_EQ(SDL_GetWindowFromID(id_), nullptr);
}

TEST_F(CMSWindowTest, CloseEndsThePumpAndEverythingAfterDoesNothing) {
    // Capture is started first so Close can be seen to give the cursor back.
    window_->StartMouseCapture();
    window_->Close();
    EXPECT_EQ(SDL_GetWindowFromID(id_), nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(window_->ProcessMessages());
    EXPECT_EQ(window_->GetWindowHandle(), nullptr);
    // After Close the size getters return 0.
    EXPECT_EQ(window_->GetWidth(), 0);
    EXPECT_EQ(window_->GetHeight(), 0);
    EXPECT_FALSE(window_->IsActive());
    window_->SetCaption("closed");
    window_->Show();
    window_->Display();
    window_->StartMouseCapture();
    window_->StopMouseCapture();
    window_->SetMousePosition(5, 5);
    // Seeded with 9 so the zeros below show GetMousePosition writes them.
    int x = 9, y = 9;
    window_->GetMousePosition(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // A second Close raises nothing.
    window_->Close();
    // Nothing done after Close reached either receiver, not even the SetMousePosition that
    // otherwise reports a type 3 record.
    EXPECT_TRUE(input_.events.empty());
    EXPECT_TRUE(windowReceiver_.events.empty());
}

TEST_F(CMSWindowTest, SetMousePositionTellsTheInputReceiver) {
    window_->SetMousePosition(100, 50);
    // SetMousePosition reports itself at once, without a pump, as a type 3 record with x 100.
    ExpectEvents(input_.events, {{1, 3, 0, 100, 0.f}});
    int x = 0, y = 0;
    window_->GetMousePosition(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    // A pump without movement reports the same place and no movement.
    ASSERT_TRUE(window_->ProcessMessages());
    EXPECT_EQ(input_.GetMouseX(), 100);
    EXPECT_EQ(input_.GetMouseY(), 50);
    EXPECT_EQ(input_.GetMouseMovementX(), 0);
    EXPECT_EQ(input_.GetMouseMovementY(), 0);
    // The pump measures the next movement from there.
    SDL_WarpMouseInWindow(Sdl(), 110, 45);
    ASSERT_TRUE(window_->ProcessMessages());
    // Movement is measured from the set position: 110 - 100 = 10 and 45 - 50 = -5.
    EXPECT_EQ(input_.GetMouseMovementX(), 10);
    EXPECT_EQ(input_.GetMouseMovementY(), -5);
}

TEST_F(CMSWindowTest, GetMousePositionRefusesNullPointers) {
    int v = 0;
    // Each of the three null combinations must throw; a call that returns counts as a failure.
    for (auto [px, py] : {std::pair<int*, int*>{nullptr, &v}, {&v, nullptr}, {nullptr, nullptr}}) {
        try {
            window_->GetMousePosition(px, py);
            ADD_FAILURE() << "no exception";
        } catch (const vrn::CFatalException& e) {
            EXPECT_EQ(e.GetMessage(), "Invalid parameter");
            // The call stack holds only GetMousePosition, with its trailing " <- ".
            EXPECT_EQ(e.GetCallStack(), "vrn::CMSWindow::GetMousePosition <- ");
        }
    }
}

TEST_F(CMSWindowTest, AReceiverFailurePassesOutOfThePump) {
    // The receiver throws a std::runtime_error after recording the size event.
    windowReceiver_.throwOnEvent = true;
    WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480);
    try {
        window_->ProcessMessages();
        ADD_FAILURE() << "no exception";
    } catch (const vrn::CFatalException& e) {
        // The runtime_error leaves the pump as a CFatalException with this message and line -1.
        EXPECT_EQ(e.GetMessage(), "Unhandled Exception");
        EXPECT_EQ(e.GetLine(), -1);
        EXPECT_EQ(e.GetCallStack(), "vrn::CMSWindow::ProcessMessages <- ");
    }
    // The window goes on.
    windowReceiver_.throwOnEvent = false;
    // The exception did not latch a quit: the next pump returns true.
    EXPECT_TRUE(window_->ProcessMessages());
}

TEST_F(CMSWindowTest, CaptureWithoutFocusDoesNotRecentre) {
    ASSERT_FALSE(window_->IsActive());  // the dummy driver gives no focus
    window_->StartMouseCapture();
    // The cursor is hidden even without focus.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    SDL_WarpMouseInWindow(Sdl(), 7, 8);
    ASSERT_TRUE(window_->ProcessMessages());
    // Only the cursor record at 7: without focus no recentring record follows.
    ExpectEvents(input_.events, {{1, 2, 0, 7, 0.f}});
    window_->StopMouseCapture();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST(CMSWindow, ConstructionReportsTheCursorAndHasTheHandle) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    RecordingInput input;
    vrn::CMSWindow window("First", &input, nullptr, 200, 100, false);
    // Construction reports the cursor as a type 3 record, here with x 0.
    ExpectEvents(input.events, {{1, 3, 0, 0, 0.f}});
    ASSERT_NE(window.GetWindowHandle(), nullptr);
    SDL_Window* sdl = static_cast<SDL_Window*>(*window.GetWindowHandle());
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "First");
    EXPECT_EQ(window.GetWidth(), 200);
    EXPECT_EQ(window.GetHeight(), 100);
    window.SetCaption("Second");
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Second");
}

TEST(CMSWindow, DestructorDestroysAWindowLeftOpen) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    Uint32 id = 0;
    {
        vrn::CMSWindow window("Left open", nullptr, nullptr, 64, 64, false);
        id = SDL_GetWindowID(static_cast<SDL_Window*>(*window.GetWindowHandle()));
        // Keep video started past the window, so the id can be looked up afterwards.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    }
    // The destructor destroyed the window: its id no longer resolves while video is still up.
    EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
    // Balances the SDL_InitSubSystem call above.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(CMSWindow, WithoutReceiversThePumpStillRuns) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // With null input and window receivers the pump and SetMousePosition still run, delivering
    // nowhere.
    vrn::CMSWindow window("Alone", nullptr, nullptr, 64, 64, false);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(*window.GetWindowHandle()));
    e.key.keysym.scancode = SDL_SCANCODE_A;
    SDL_PushEvent(&e);
    EXPECT_TRUE(window.ProcessMessages());
    window.SetMousePosition(3, 3);
}

TEST(CMSWindow, FailureWhenTheWindowCannotBeMade) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The constructor throws CMSWindow::Failure for a zero width.
    EXPECT_THROW(vrn::CMSWindow("Bad", nullptr, nullptr, 0, 100, false), vrn::CMSWindow::Failure);
    // CreateOSWindow asks for OpenGL, which the dummy driver lacks: a null window.
    EXPECT_EQ(vrn::CreateOSWindow("No GL", nullptr, nullptr, 64, 64), nullptr);
    // CreateOSWindow returns null instead of throwing, here for a negative width.
    EXPECT_EQ(vrn::CreateOSWindow("Bad", nullptr, nullptr, -5, 64), nullptr);
}

}  // namespace
