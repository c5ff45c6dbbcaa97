// Placement of a top-level window given by its native handle (the SDL_Window* of a
// Window): the calls the graphics side makes on the window it renders to. A handle
// that is not a live Window is refused by IsLiveWindow; every other call does
// nothing (or answers zero) for it.
//
// Rectangles are in pixels. The outer rectangle is in desktop coordinates and
// includes the frame the window manager draws (none without one); the client
// rectangle starts at (0, 0).
#pragma once

namespace plat::os {

struct WindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// True while handle is the native handle of a Window that has not been destroyed.
bool IsLiveWindow(void* handle);
bool IsMinimised(void* handle);

void RestoreWindow(void* handle);
void HideWindow(void* handle);
void ShowWindow(void* handle);

WindowRect ClientRect(void* handle);
WindowRect OuterRect(void* handle);
// Puts the window's outer rectangle at (x, y) with that outer size; the client
// area gets what the frame leaves, at least 1 x 1.
void MoveWindow(void* handle, int x, int y, int width, int height);
// As MoveWindow, and the window stops being kept above the others.
void PlaceWindowNotTopmost(void* handle, int x, int y, int width, int height);

}  // namespace plat::os
