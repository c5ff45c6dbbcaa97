#include "vrn/common/CMSWindow.h"

#include "plat/os/PlatWindow.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/CInputReceiver.h"

namespace vrn {

CMSWindow::CMSWindow(const std::string& title, CInputReceiver* input, IEventReceiver* window, int width,
                     int height, bool openGL)
    : m_input(input), m_windowReceiver(window) {
    try {
        m_window = std::make_unique<plat::os::Window>(title, width, height, openGL);
    } catch (const plat::os::WindowError&) {
        throw Failure();
    }
    m_handle = m_window->NativeHandle();
    int x = 0, y = 0;
    GetMousePosition(&x, &y);
    SendInput(kEventMouseSet, 0, x, y, 0.f);
}

CMSWindow::~CMSWindow() {
    VRN_TRY
        m_window.reset();
        m_handle = nullptr;
    VRN_DTOR_CATCH("vrn::CMSWindow::~CMSWindow")
}

const NativeWindowHandle* CMSWindow::GetWindowHandle() const {
    return m_handle != nullptr ? &m_handle : nullptr;
}

int CMSWindow::GetWidth() const {
    return m_window->ClientWidth();
}

int CMSWindow::GetHeight() const {
    return m_window->ClientHeight();
}

void CMSWindow::SetCaption(const std::string& caption) {
    m_window->SetCaption(caption);
}

void CMSWindow::Show() {
    m_window->Show();
}

void CMSWindow::Display() {
    m_window->Show();
}

bool CMSWindow::IsActive() const {
    return m_window->HasFocus();
}

void CMSWindow::StartMouseCapture() {
    m_window->StartCapture();
}

void CMSWindow::StopMouseCapture() {
    m_window->StopCapture();
}

void CMSWindow::GetMousePosition(int* x, int* y) const {
    VRN_TRY
        if (x == nullptr || y == nullptr) VRN_RAISE("Invalid parameter");
        m_window->GetCursorPosition(*x, *y);
    VRN_CATCH("vrn::CMSWindow::GetMousePosition")
}

void CMSWindow::SetMousePosition(int x, int y) {
    VRN_TRY
        if (!m_window->IsOpen()) return;
        m_window->WarpCursor(x, y);
        SendInput(kEventMouseSet, 0, x, y, 0.f);
    VRN_CATCH("vrn::CMSWindow::SetMousePosition")
}

bool CMSWindow::ProcessMessages() {
    VRN_TRY
        const bool running = m_window->PumpEvents([this](const plat::os::WindowEvent& e) { Dispatch(e); });
        m_handle = m_window->NativeHandle();  // null when the user closed the window
        if (!running) return false;
        int x = 0, y = 0;
        GetMousePosition(&x, &y);
        SendInput(kEventMouseMove, 0, x, y, 0.f);
        // Mouse-look: the captured cursor goes back to the centre, so the next pump
        // measures movement from there.
        if (IsActive() && m_window->IsCaptured()) {
            const int cx = GetWidth() / 2;
            const int cy = GetHeight() / 2;
            SetMousePosition(cx, cy);
            SendInput(kEventMouseSet, 0, cx, cy, 0.f);
        }
        return true;
    VRN_CATCH("vrn::CMSWindow::ProcessMessages")
}

void CMSWindow::Close() {
    m_window->Destroy();
    m_handle = nullptr;
}

void CMSWindow::Dispatch(const plat::os::WindowEvent& event) {
    using Type = plat::os::WindowEvent::Type;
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
        if (m_windowReceiver != nullptr) {
            const SEvent e{kWindowEvent, kEventResized, event.width, event.height, 0, 0.f};
            m_windowReceiver->OnEvent(&e);
        }
        break;
    }
}

void CMSWindow::SendInput(int type, int key, int x, int y, float wheel) {
    if (m_input == nullptr) return;
    const SEvent e{kInputEvent, type, key, x, y, wheel};
    m_input->OnEvent(&e);
}

IOSWindow* CreateOSWindow(const std::string& title, CInputReceiver* input, IEventReceiver* window, int width,
                          int height) {
    VRN_TRY
        try {
            return new CMSWindow(title, input, window, width, height);
        } catch (const CMSWindow::Failure&) {
            return nullptr;
        }
    VRN_CATCH("vrn::CreateOSWindow")
}

}  // namespace vrn
