// One top-level window with a fixed client area and its event pump, over SDL2.
//
// The window is made hidden; Show puts it on screen. The pump turns SDL's events
// into WindowEvent records in their order: keys as Windows virtual-key numbers
// (see KeyMap.h), the mouse buttons as keys 1, 2 and 4, the vertical wheel in
// notches, and client-size changes (0 x 0 when minimised). A close request (the
// window manager's close button, Alt+F4) ends the pump for good, as does a quit
// request (SIGINT, SDL_QUIT); the window, and the GL context made on it, stay until
// Destroy, so that what lives on that context can still be released.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

struct SDL_Window;
union SDL_Event;

namespace plat::os {

struct WindowEvent {
    enum class Type { KeyDown, KeyUp, Wheel, Resized };
    Type type = Type::KeyDown;
    int key = 0;        // KeyDown, KeyUp: virtual-key number
    int width = 0;      // Resized: new client width (0 when minimised)
    int height = 0;     // Resized: new client height (0 when minimised)
    float wheel = 0.f;  // Wheel: notches, positive away from the user
};

// The window could not be made; what() carries the reason.
class WindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Window {
public:
    using EventSink = std::function<void(const WindowEvent&)>;

    // A hidden, fixed-size window whose client area is width x height. With openGL
    // the window is made for an OpenGL context (the graphics device creates it on
    // NativeHandle); without, it suits SDL's dummy video driver. Throws WindowError
    // when video cannot start, the size is not positive or SDL refuses the window.
    Window(const std::string& caption, int width, int height, bool openGL = true);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // False once the window was destroyed (Destroy).
    bool IsOpen() const { return window_ != nullptr; }
    // The SDL_Window*, or null once destroyed. Only the graphics layer looks inside.
    void* NativeHandle() const;

    // Everything below does nothing (answers 0, false or "") once destroyed.
    int ClientWidth() const;
    int ClientHeight() const;
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    // Shows the window and brings it to the front with the keyboard focus.
    void Show();
    // True when this window has the keyboard focus.
    bool HasFocus() const;

    // Cursor position relative to the client origin, also when the cursor is outside.
    void GetCursorPosition(int& x, int& y) const;
    // Moves the cursor to the client point (x, y).
    void WarpCursor(int x, int y);

    // Capture is this window's own flag; the cursor is hidden while it is set.
    void StartCapture();
    void StopCapture();
    bool IsCaptured() const { return captured_; }

    // Takes every waiting event, handing the translated ones to sink in order (sink
    // may be empty). Returns false, at once, when a close or quit request arrives or
    // the window was destroyed, and on every call after that; otherwise true.
    bool PumpEvents(const EventSink& sink);
    // True once the pump has ended for good.
    bool QuitSeen() const { return quit_; }

    // Destroys the window (releasing the capture) and ends the pump: the next
    // PumpEvents returns false.
    void Destroy();

private:
    void Translate(const SDL_Event& event, const EventSink& sink);
    bool Mine(unsigned windowId, bool allowUnaddressed) const;

    SDL_Window* window_ = nullptr;
    unsigned id_ = 0;
    bool captured_ = false;
    bool quit_ = false;
};

}  // namespace plat::os
