// The event record that the window hands to its receivers.
#pragma once

namespace vrn {

// Categories.
inline constexpr int kWindowEvent = 0;
inline constexpr int kInputEvent = 1;

// Types of a window event.
inline constexpr int kEventResized = 0;  // key = new client width, x = new client height

// Types of an input event.
inline constexpr int kEventKeyDown = 0;    // key
inline constexpr int kEventKeyUp = 1;      // key
inline constexpr int kEventMouseMove = 2;  // x, y: the cursor, read once per pump
inline constexpr int kEventMouseSet = 3;   // x, y: the cursor was put there by the program
inline constexpr int kEventWheel = 4;      // wheel

struct SEvent {
    int category;  // kWindowEvent or kInputEvent
    int type;      // see above
    int key;       // Windows virtual-key code (mouse buttons 1, 2, 4); for a resize the width
    int x;         // mouse x in client pixels; for a resize the height
    int y;         // mouse y in client pixels
    float wheel;   // wheel turn in notches, signed
};
static_assert(sizeof(SEvent) == 24, "SEvent keeps its six 32-bit fields");

}  // namespace vrn
