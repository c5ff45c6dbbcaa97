/*
 * Wraps a platform window and turns its events into SEvent records. Key and wheel events go to the
 * input receiver and resizes go to the window receiver. After each pump the cursor position is
 * sent as a mouse move, and a captured cursor in the active window goes back to the centre. A
 * failed creation becomes Failure, which CreateOSWindow turns into a null result.
 */
#include "vrn/common/CMSWindow.h"

#include "plat/os/PlatWindow.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/CInputReceiver.h"

namespace vrn {

CMSWindow::CMSWindow(const std::string& title, CInputReceiver* input, IEventReceiver* window, int width,
                     int height, bool openGL)
    : input_(input), windowReceiver_(window) {
    try {
        // The platform error becomes Failure, which CreateOSWindow catches to return null.
        window_ = std::make_unique<plat::os::Window>(title, width, height, openGL);
    } catch (const plat::os::WindowError&) {
        throw Failure();
    }
    handle_ = window_->NativeHandle();
    int x = 0, y = 0;
    GetMousePosition(&x, &y);
    // Sent as a set, not a move, so the starting position adds no movement.
    SendInput(kEventMouseSet, 0, x, y, 0.f);
}

CMSWindow::~CMSWindow() {
    VRN_TRY
        window_.reset();
        handle_ = nullptr;
    VRN_DTOR_CATCH("vrn::CMSWindow::~CMSWindow")
}

const NativeWindowHandle* CMSWindow::GetWindowHandle() const {
    // Gives the address of the cached member, or null once Close or the destructor has cleared it.
    return handle_ != nullptr ? &handle_ : nullptr;
}

int CMSWindow::GetWidth() const {
    return window_->ClientWidth();
}

int CMSWindow::GetHeight() const {
    return window_->ClientHeight();
}

void CMSWindow::SetCaption(const std::string& caption) {
    window_->SetCaption(caption);
}

void CMSWindow::Show() {
    window_->Show();
}

void CMSWindow::Display() {
    window_->Show();
}

bool CMSWindow::IsActive() const {
    return window_->HasFocus();
}

void CMSWindow::StartMouseCapture() {
    window_->StartCapture();
}

void CMSWindow::StopMouseCapture() {
    window_->StopCapture();
}

void CMSWindow::GetMousePosition(int* x, int* y) const {
    VRN_TRY
        if (x == nullptr || y == nullptr) VRN_RAISE("Invalid parameter");
        window_->GetCursorPosition(*x, *y);
    VRN_CATCH("vrn::CMSWindow::GetMousePosition")
}

void CMSWindow::SetMousePosition(int x, int y) {
    VRN_TRY
        if (!window_->IsOpen()) return;
        window_->WarpCursor(x, y);
        SendInput(kEventMouseSet, 0, x, y, 0.f);
    VRN_CATCH("vrn::CMSWindow::SetMousePosition")
}

bool CMSWindow::ProcessMessages() {
    VRN_TRY
        const bool running = window_->PumpEvents([this](const plat::os::WindowEvent& e) { Dispatch(e); });
        if (!running) return false;
        int x = 0, y = 0;
        GetMousePosition(&x, &y);
        // The receiver adds the difference from its last position; centred at (400, 300) with the
        // cursor now at (410, 295), the movement grows by (10, -5).
        SendInput(kEventMouseMove, 0, x, y, 0.f);
        // Mouse-look: the captured cursor goes back to the centre, so the next pump
        // measures movement from there.
        if (IsActive() && window_->IsCaptured()) {
            // Integer halves: a width of 801 gives 400.
            const int cx = GetWidth() / 2;
            const int cy = GetHeight() / 2;
            SetMousePosition(cx, cy);
            SendInput(kEventMouseSet, 0, cx, cy, 0.f);
        }
        return true;
    VRN_CATCH("vrn::CMSWindow::ProcessMessages")
}

void CMSWindow::Close() {
    window_->Destroy();
    handle_ = nullptr;
}

void CMSWindow::Dispatch(const plat::os::WindowEvent& event) {
    using Type = plat::os::WindowEvent::Type;
    // Event types not listed here are dropped.
    switch (event.type) {
    case Type::KeyDown:
        SendInput(kEventKeyDown, event.key, 0, 0, 0.f);
        break;
    case Type::KeyUp:
        SendInput(kEventKeyUp, event.key, 0, 0, 0.f);
        break;
    case Type::Wheel:
        SendInput(kEventWheel, 0, 0, 0, event.wheel);
        break;
    case Type::Resized:
        if (windowReceiver_ != nullptr) {
            // The width travels in the key field and the height in the x field, the slots
            // SendInput fills with key and x.
            const SEvent e{kWindowEvent, kEventResized, event.width, event.height, 0, 0.f};
            windowReceiver_->OnEvent(&e);
        }
        break;
    }
}

void CMSWindow::SendInput(int type, int key, int x, int y, float wheel) {
    // With no input receiver, input events are dropped.
    if (input_ == nullptr) return;
    const SEvent e{kInputEvent, type, key, x, y, wheel};
    input_->OnEvent(&e);
}

IOSWindow* CreateOSWindow(const std::string& title, CInputReceiver* input, IEventReceiver* window, int width,
                          int height) {
    VRN_TRY
        try {
            // The window is allocated with new and handed to the caller; other exceptions reach
            // VRN_CATCH.
            return new CMSWindow(title, input, window, width, height);
        } catch (const CMSWindow::Failure&) {
            return nullptr;
        }
    VRN_CATCH("vrn::CreateOSWindow")
}

}  // namespace vrn
