// The window over the platform's window system.
#pragma once

#include <memory>
#include <string>

#include "vrn/common/IOSWindow.h"

namespace plat::os {
class Window;
struct WindowEvent;
}  // namespace plat::os

namespace vrn {

class CMSWindow : public IOSWindow {
public:
    // Thrown by the constructor when the window cannot be made.
    class Failure {};

    // A hidden window; its first cursor position goes to the input receiver, so the
    // first movement is measured from where the cursor really is. openGL false makes
    // a window without OpenGL (for video drivers without it).
    CMSWindow(const std::string& title, CInputReceiver* input, IEventReceiver* window, int width, int height,
              bool openGL = true);
    // Destroys the window when Close has not.
    ~CMSWindow() override;
    CMSWindow(const CMSWindow&) = delete;
    CMSWindow& operator=(const CMSWindow&) = delete;

    const NativeWindowHandle* GetWindowHandle() const override;
    int GetWidth() const override;
    int GetHeight() const override;
    void SetCaption(const std::string& caption) override;
    void Show() override;
    void Display() override;
    bool IsActive() const override;
    void StartMouseCapture() override;
    void StopMouseCapture() override;
    void GetMousePosition(int* x, int* y) const override;
    void SetMousePosition(int x, int y) override;
    bool ProcessMessages() override;
    void Close() override;

private:
    void Dispatch(const plat::os::WindowEvent& event);
    void SendInput(int type, int key, int x, int y, float wheel);

    std::unique_ptr<plat::os::Window> window_;
    NativeWindowHandle handle_ = nullptr;
    CInputReceiver* input_;
    IEventReceiver* windowReceiver_;
};

}  // namespace vrn
