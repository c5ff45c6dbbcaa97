#include "plat/os/Video.h"

#include <SDL.h>

#include <cstring>

namespace plat::os {

bool StartVideo() {
    const bool display = SDL_getenv("DISPLAY") != nullptr && *SDL_getenv("DISPLAY") != '\0';
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const bool driverAsked = asked != nullptr && *asked != '\0';
    for (int attempt = 0;; ++attempt) {
        const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
        const bool fellBack = started && display && !driverAsked && driver != nullptr &&
                              std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0;
        if (started && (!fellBack || attempt >= 40)) return true;
        if (!started && (!display || attempt >= 40)) return false;
        if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Delay(50);
    }
}

}  // namespace plat::os
