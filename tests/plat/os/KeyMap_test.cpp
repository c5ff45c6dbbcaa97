// The key map against the Windows virtual-key numbers.
#include <SDL.h>
#include <gtest/gtest.h>

#include "plat/os/KeyMap.h"

namespace {

// A scancode paired with the virtual-key number expected for it, where 0 means no key.
struct KeyCase {
    SDL_Scancode scancode;
    int virtualKey;
};

TEST(KeyMap, MapsScancodesToVirtualKeys) {
    // Letters and digits use their ASCII capitals (A is 65), F1 to F12 run 112 to 123, and keypad
    // digits run 96 to 105. Both Enter keys give 13, and left and right Shift or Ctrl share one
    // number.
    const KeyCase cases[] = {
        {SDL_SCANCODE_A, 65},
        {SDL_SCANCODE_M, 77},
        {SDL_SCANCODE_Z, 90},
        {SDL_SCANCODE_0, 48},
        {SDL_SCANCODE_1, 49},
        {SDL_SCANCODE_9, 57},
        {SDL_SCANCODE_LEFT, 37},
        {SDL_SCANCODE_UP, 38},
        {SDL_SCANCODE_RIGHT, 39},
        {SDL_SCANCODE_DOWN, 40},
        {SDL_SCANCODE_F1, 112},
        {SDL_SCANCODE_F10, 121},
        {SDL_SCANCODE_F12, 123},
        {SDL_SCANCODE_RETURN, 13},
        {SDL_SCANCODE_KP_ENTER, 13},
        {SDL_SCANCODE_ESCAPE, 27},
        {SDL_SCANCODE_SPACE, 32},
        {SDL_SCANCODE_LSHIFT, 16},
        {SDL_SCANCODE_RSHIFT, 16},
        {SDL_SCANCODE_LCTRL, 17},
        {SDL_SCANCODE_RCTRL, 17},
        {SDL_SCANCODE_TAB, 9},
        {SDL_SCANCODE_BACKSPACE, 8},
        {SDL_SCANCODE_HOME, 36},
        {SDL_SCANCODE_END, 35},
        {SDL_SCANCODE_PAGEUP, 33},
        {SDL_SCANCODE_PAGEDOWN, 34},
        {SDL_SCANCODE_INSERT, 45},
        {SDL_SCANCODE_DELETE, 46},
        {SDL_SCANCODE_KP_0, 96},
        {SDL_SCANCODE_KP_1, 97},
        {SDL_SCANCODE_KP_9, 105},
        {SDL_SCANCODE_KP_MULTIPLY, 106},
        {SDL_SCANCODE_KP_PLUS, 107},
        {SDL_SCANCODE_KP_MINUS, 109},
        {SDL_SCANCODE_KP_PERIOD, 110},
        {SDL_SCANCODE_KP_DIVIDE, 111},
        // Keys without a number here produce nothing.
        {SDL_SCANCODE_UNKNOWN, 0},
        {SDL_SCANCODE_LALT, 0},
        {SDL_SCANCODE_RALT, 0},
        {SDL_SCANCODE_LGUI, 0},
        {SDL_SCANCODE_F13, 0},
        {SDL_SCANCODE_CAPSLOCK, 0},
        {SDL_SCANCODE_SEMICOLON, 0},
    };
    for (const KeyCase& c : cases) {
        // The failure message names the scancode and gives its number.
        EXPECT_EQ(plat::os::VirtualKeyFromScancode(c.scancode), c.virtualKey)
            << SDL_GetScancodeName(c.scancode) << " (" << c.scancode << ")";
    }
}

// SDL's letter scancodes are consecutive from A to Z, as are those for 1 to 9. Zero comes after 9
// there, so it is checked in the table above instead.
TEST(KeyMap, EveryLetterAndDigitInOrder) {
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(plat::os::VirtualKeyFromScancode(SDL_SCANCODE_A + i), 'A' + i);
    }
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(plat::os::VirtualKeyFromScancode(SDL_SCANCODE_1 + i), '1' + i);
    }
}

TEST(KeyMap, OutOfRangeScancodesProduceNothing) {
    // The function takes an int, so negative values, one past the last scancode, and larger values
    // all reach it. Each gives 0.
    for (int code : {-1, -1000, static_cast<int>(SDL_NUM_SCANCODES), 100000}) {
        EXPECT_EQ(plat::os::VirtualKeyFromScancode(code), 0) << code;
    }
}

}  // namespace
