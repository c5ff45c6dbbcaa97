// The window calls the Direct3D render device makes on the window it renders to,
// given by its native handle. SystemWindowPlacement() does them on the platform's
// windows; tests hand the device their own.
#pragma once

#include "vrn/common/IOSWindow.h"

namespace vrn {

// A window rectangle in pixels: the outer one in desktop coordinates, the client
// one from (0, 0).
struct SWindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

class IWindowPlacement {
public:
    enum class EShow { Restore, Hide, Show };

    virtual ~IWindowPlacement() = default;

    // A live window.
    virtual bool IsWindow(NativeWindowHandle window) = 0;
    // The window has no parent but the desktop (full screen needs one).
    virtual bool IsTopLevel(NativeWindowHandle window) = 0;
    // Minimised.
    virtual bool IsIconic(NativeWindowHandle window) = 0;
    virtual void ShowWindow(NativeWindowHandle window, EShow command) = 0;
    virtual SWindowRect GetClientRect(NativeWindowHandle window) = 0;
    virtual SWindowRect GetWindowRect(NativeWindowHandle window) = 0;
    // Places the outer rectangle at (x, y) with that outer size.
    virtual void MoveWindow(NativeWindowHandle window, int x, int y, int width, int height) = 0;
    // As MoveWindow, and the window is no longer kept above the others.
    virtual void SetWindowPosNotTopmost(NativeWindowHandle window, int x, int y, int width, int height) = 0;
};

// The placement calls over the platform's window system (one object for the process).
IWindowPlacement* SystemWindowPlacement();

}  // namespace vrn
