// Starting SDL's video subsystem for windows and the graphics device.
#pragma once

namespace plat::os {

// Starts SDL video (SDL counts the starts; each successful call is paired with
// SDL_QuitSubSystem(SDL_INIT_VIDEO)). An X server with no clients left resets
// itself and refuses connections for a moment, and SDL then silently falls back
// to its off-screen driver: when a display is named and no driver was asked for,
// such a start is undone and tried again for up to two seconds.
// False when video cannot be started; SDL_GetError tells why.
bool StartVideo();

}  // namespace plat::os
