// Starting SDL's video subsystem for windows and the graphics device.
#pragma once

#include <string>

namespace plat::os {

// Starts SDL video (SDL counts the starts; each successful call is paired with
// SDL_QuitSubSystem(SDL_INIT_VIDEO)). An X server with no clients left resets
// itself and refuses connections for a moment, and SDL then silently falls back
// to its off-screen driver: when a display is named and no driver was asked for,
// such a start is undone and tried again for up to two seconds. What the libraries
// under SDL write to standard error at the first attempt is not repeated by a retry.
// SDL's drivers that show nothing (off-screen, dummy, evdev) are used only when
// SDL_VIDEODRIVER asks for them: otherwise there is no display, and the start fails.
// False when video cannot be started; SDL_GetError tells why.
bool StartVideo();

// True when a window could be shown: video starts as for a window and is stopped
// again. Otherwise reason says why not.
bool DisplayThere(std::string& reason);

}  // namespace plat::os
