/*
 * Moves, sizes, shows, hides and queries a top-level SDL window given as an opaque handle. Every
 * call first passes the handle through Live, which checks it against the windows Window keeps as
 * made and not yet destroyed. A stale or foreign handle therefore makes each call do nothing, or
 * answer false or a zero rectangle. Outer rectangles add the window manager's frame, as
 * SDL_GetWindowBordersSize reports it, around the client position and size; MoveWindow takes the
 * same frame off again.
 */
#include "plat/os/WindowPlacement.h"

#include <SDL.h>

#include <algorithm>

namespace plat::os {

namespace {

// The cast happens only after IsLiveWindow found the pointer in the live list, so a destroyed
// window's handle yields null here.
SDL_Window* Live(void* handle) {
    return IsLiveWindow(handle) ? static_cast<SDL_Window*>(handle) : nullptr;
}

struct Frame {
    int top = 0, left = 0, bottom = 0, right = 0;
};

// The window manager's frame; none when there is no window manager to ask.
Frame FrameOf(SDL_Window* window) {
    Frame f;
    // If the query fails, the frame is reset to all zero, so rectangles come out as if there were
    // no frame at all.
    if (SDL_GetWindowBordersSize(window, &f.top, &f.left, &f.bottom, &f.right) != 0) f = Frame{};
    return f;
}

}  // namespace

bool IsMinimised(void* handle) {
    SDL_Window* w = Live(handle);
    return w != nullptr && (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0;
}

void RestoreWindow(void* handle) {
    if (SDL_Window* w = Live(handle)) SDL_RestoreWindow(w);
}

void HideWindow(void* handle) {
    if (SDL_Window* w = Live(handle)) SDL_HideWindow(w);
}

void ShowWindow(void* handle) {
    if (SDL_Window* w = Live(handle)) SDL_ShowWindow(w);
}

WindowRect ClientRect(void* handle) {
    WindowRect r;
    // Left and top stay 0 and only the size is filled in: a 640 x 480 client gives (0, 0, 640,
    // 480).
    if (SDL_Window* w = Live(handle)) SDL_GetWindowSize(w, &r.right, &r.bottom);
    return r;
}

WindowRect OuterRect(void* handle) {
    WindowRect r;
    SDL_Window* w = Live(handle);
    if (w == nullptr) return r;
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &width, &height);
    const Frame f = FrameOf(w);
    // Client at (100, 130), 640 x 480, frame top 30 and 4 elsewhere: outer is (96, 100, 744, 614).
    r.left = x - f.left;
    r.top = y - f.top;
    r.right = x + width + f.right;
    r.bottom = y + height + f.bottom;
    return r;
}

void MoveWindow(void* handle, int x, int y, int width, int height) {
    SDL_Window* w = Live(handle);
    if (w == nullptr) return;
    const Frame f = FrameOf(w);
    // SDL places and sizes the client area, so the outer origin is moved in by the frame; an outer
    // width of 648 with 4-pixel sides gives a 640 client, and max keeps a frame wider than the
    // request from leaving zero or a negative size.
    SDL_SetWindowPosition(w, x + f.left, y + f.top);
    SDL_SetWindowSize(w, std::max(1, width - f.left - f.right), std::max(1, height - f.top - f.bottom));
}

void PlaceWindowNotTopmost(void* handle, int x, int y, int width, int height) {
    SDL_Window* w = Live(handle);
    if (w == nullptr) return;
    // Always-on-top is cleared before the move, on the same live window.
    SDL_SetWindowAlwaysOnTop(w, SDL_FALSE);
    MoveWindow(handle, x, y, width, height);
}

}  // namespace plat::os
