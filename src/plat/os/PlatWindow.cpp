#include "plat/os/PlatWindow.h"
#include "plat/os/Video.h"
#include "plat/os/WindowPlacement.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "plat/os/KeyMap.h"

namespace plat::os {

namespace {

// The windows made and not yet destroyed, so a handle can be told apart from a stale one.
std::vector<void*>& LiveWindows() {
    static std::vector<void*> windows;
    return windows;
}

// F10 and keys pressed with Alt (and without Ctrl, which makes Alt+Ctrl the AltGr
// of some layouts) are system keys: they belong to the window menu, not the program.
bool IsSystemKey(int virtualKey, Uint16 modifiers) {
    const bool alt = (modifiers & KMOD_ALT) != 0;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    return virtualKey == 121 || (alt && !ctrl);
}

int ButtonKey(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return kVkLeftButton;
    case SDL_BUTTON_RIGHT:
        return kVkRightButton;
    case SDL_BUTTON_MIDDLE:
        return kVkMiddleButton;
    default:
        return 0;
    }
}

}  // namespace

Window::Window(const std::string& caption, int width, int height, bool openGL) {
    if (width <= 0 || height <= 0) {
        throw WindowError("plat::os::Window: client size must be positive");
    }
    if (!StartVideo()) {
        throw WindowError(std::string("plat::os::Window: cannot start video: ") + SDL_GetError());
    }
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (openGL) flags |= SDL_WINDOW_OPENGL;
    window_ = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                               height, flags);
    if (window_ == nullptr) {
        std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw WindowError("plat::os::Window: cannot create the window: " + reason);
    }
    id_ = SDL_GetWindowID(window_);
    LiveWindows().push_back(window_);
}

Window::~Window() {
    Destroy();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void* Window::NativeHandle() const {
    return window_;
}

int Window::ClientWidth() const {
    if (!window_) return 0;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return w;
}

int Window::ClientHeight() const {
    if (!window_) return 0;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return h;
}

void Window::SetCaption(const std::string& caption) {
    if (window_) SDL_SetWindowTitle(window_, caption.c_str());
}

std::string Window::Caption() const {
    return window_ ? SDL_GetWindowTitle(window_) : "";
}

void Window::Show() {
    if (!window_) return;
    SDL_ShowWindow(window_);
    // Showing a window activates it: on top, with the keyboard focus, also where no
    // window manager hands the focus out.
    SDL_RaiseWindow(window_);
    SDL_SetWindowInputFocus(window_);
}

bool Window::HasFocus() const {
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void Window::GetCursorPosition(int& x, int& y) const {
    x = 0;
    y = 0;
    if (!window_) return;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) {
        // Drivers without a desktop-wide pointer (dummy, offscreen, Wayland) know it
        // only relative to the window, from their own events.
        SDL_GetMouseState(&x, &y);
        return;
    }
    // The desktop position of the pointer (asked of the display server, so it is
    // current even right after a warp) less the desktop position of the client area.
    int screenX = 0, screenY = 0, originX = 0, originY = 0;
    SDL_GetGlobalMouseState(&screenX, &screenY);
    SDL_GetWindowPosition(window_, &originX, &originY);
    x = screenX - originX;
    y = screenY - originY;
}

void Window::WarpCursor(int x, int y) {
    if (window_) SDL_WarpMouseInWindow(window_, x, y);
}

void Window::StartCapture() {
    if (!window_ || captured_) return;
    SDL_ShowCursor(SDL_DISABLE);
    captured_ = true;
}

void Window::StopCapture() {
    if (!captured_) return;
    SDL_ShowCursor(SDL_ENABLE);
    captured_ = false;
}

bool Window::PumpEvents(const EventSink& sink) {
    if (quit_) return false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        Translate(event, sink);
        if (quit_) return false;
    }
    return true;
}

void Window::Destroy() {
    StopCapture();
    if (window_) {
        std::vector<void*>& live = LiveWindows();
        live.erase(std::remove(live.begin(), live.end(), static_cast<void*>(window_)), live.end());
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    quit_ = true;
}

bool IsLiveWindow(void* handle) {
    const std::vector<void*>& live = LiveWindows();
    return handle != nullptr && std::find(live.begin(), live.end(), handle) != live.end();
}

bool Window::Mine(unsigned windowId, bool allowUnaddressed) const {
    return windowId == id_ || (allowUnaddressed && windowId == 0);
}

void Window::Translate(const SDL_Event& event, const EventSink& sink) {
    WindowEvent out;
    switch (event.type) {
    case SDL_QUIT:
        quit_ = true;
        return;

    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        if (!Mine(event.key.windowID, true)) return;
        out.key = VirtualKeyFromScancode(event.key.keysym.scancode);
        if (out.key == 0) return;
        if (event.type == SDL_KEYDOWN) {
            // Auto-repeat is not a new press; system keys are not the program's.
            if (event.key.repeat || IsSystemKey(out.key, event.key.keysym.mod)) return;
            out.type = WindowEvent::Type::KeyDown;
        } else {
            // Every release passes, so a key let go while Alt is down does not stay
            // down for the program; a release of a key that is up changes nothing.
            out.type = WindowEvent::Type::KeyUp;
        }
        break;
    }

    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (!Mine(event.button.windowID, true)) return;
        out.key = ButtonKey(event.button.button);
        if (out.key == 0) return;
        out.type = event.type == SDL_MOUSEBUTTONDOWN ? WindowEvent::Type::KeyDown : WindowEvent::Type::KeyUp;
        break;

    case SDL_MOUSEWHEEL:
        if (!Mine(event.wheel.windowID, true)) return;
        out.wheel = event.wheel.preciseY;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) out.wheel = -out.wheel;
        if (out.wheel == 0.f) return;  // a sideways turn only
        out.type = WindowEvent::Type::Wheel;
        break;

    case SDL_WINDOWEVENT:
        if (!Mine(event.window.windowID, false)) return;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out.width = event.window.data1;
            out.height = event.window.data2;
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            break;  // a minimised window has an empty client area
        case SDL_WINDOWEVENT_RESTORED:
            out.width = ClientWidth();
            out.height = ClientHeight();
            break;
        case SDL_WINDOWEVENT_CLOSE:
            // Destroying the window here would take the current GL context with it
            // while objects still live on it: the owner destroys it when done.
            quit_ = true;
            return;
        default:
            return;
        }
        out.type = WindowEvent::Type::Resized;
        break;

    default:
        return;
    }
    if (sink) sink(out);
}

}  // namespace plat::os
