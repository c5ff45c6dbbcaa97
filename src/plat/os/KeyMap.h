// Key numbers: SDL scancodes turned into the Windows virtual-key numbers that the
// renderer and the engine use for keys and mouse buttons.
#pragma once

namespace plat::os {

// Mouse buttons carry the virtual-key numbers of those buttons.
inline constexpr int kVkLeftButton = 1;
inline constexpr int kVkRightButton = 2;
inline constexpr int kVkMiddleButton = 4;

// Virtual-key number of an SDL scancode, or 0 when the key has none. Both Enter
// keys give 13; left and right Shift give 16, left and right Ctrl 17; the numpad
// gives its digit and operator numbers (96-111) whatever the Num Lock state, so a
// key's release always matches its press.
int VirtualKeyFromScancode(int scancode);

}  // namespace plat::os
