// The program's one top-level window and its message pump.
#pragma once

#include <string>

namespace vrn {

class CInputReceiver;
class IEventReceiver;

// The native window handle. The graphics device makes its context on it; nothing
// else looks inside.
using NativeWindowHandle = void*;

class IOSWindow {
public:
    virtual ~IOSWindow() = default;
    // Points to the stored native handle; null once the window is gone.
    virtual const NativeWindowHandle* GetWindowHandle() const = 0;
    // Client-area size in pixels.
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    // Both show the window and make it the active one.
    virtual void Show() = 0;
    virtual void Display() = 0;
    // True when the window has the keyboard focus.
    virtual bool IsActive() const = 0;
    // While captured the cursor is hidden, and every pump of an active window puts it
    // back to the centre of the client area, so only movement counts.
    virtual void StartMouseCapture() = 0;
    virtual void StopMouseCapture() = 0;
    // The cursor in client coordinates; a null pointer raises "Invalid parameter".
    virtual void GetMousePosition(int* x, int* y) const = 0;
    // Puts the cursor at the client point and tells the input receiver.
    virtual void SetMousePosition(int x, int y) = 0;
    // Hands the waiting events to the receivers, then the cursor position. False once
    // the window was closed or a quit request was seen, on this and every later call.
    virtual bool ProcessMessages() = 0;
    // Destroys the window; the next pump answers false. Afterwards every operation
    // does nothing.
    virtual void Close() = 0;
};

// A new hidden window with that title and a client area of width x height, whose
// input events go to input and window events to window (either may be null); null
// when the window cannot be made.
IOSWindow* CreateOSWindow(const std::string& title, CInputReceiver* input, IEventReceiver* window, int width,
                          int height);

}  // namespace vrn
