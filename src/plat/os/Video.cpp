#include "plat/os/Video.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace plat::os {

namespace {

// SDL's drivers that draw nowhere a person can see: a program gets them only when
// it asks for them by name.
bool ShowsNothing(const char* driver) {
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
           std::strcmp(driver, "evdev") == 0;
}

// Standard error goes nowhere while it lives. The libraries under SDL's drivers say
// why they cannot connect on standard error at every attempt; a retry would repeat
// the same words.
class CQuietStandardError {
public:
    CQuietStandardError() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && nowhere >= 0) dup2(nowhere, STDERR_FILENO);
        if (nowhere >= 0) close(nowhere);
    }
    ~CQuietStandardError() {
        std::fflush(stderr);
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    CQuietStandardError(const CQuietStandardError&) = delete;
    CQuietStandardError& operator=(const CQuietStandardError&) = delete;

private:
    int saved_ = -1;
};

// Starts SDL video once; the first attempt may speak, a retry is quiet.
bool InitVideo(int attempt) {
    if (attempt == 0) return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    CQuietStandardError quiet;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

}  // namespace

bool StartVideo() {
    const bool display = SDL_getenv("DISPLAY") != nullptr && *SDL_getenv("DISPLAY") != '\0';
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const bool driverAsked = asked != nullptr && *asked != '\0';
    for (int attempt = 0;; ++attempt) {
        const bool started = InitVideo(attempt);
        const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
        if (started) {
            const bool fellBack = display && !driverAsked && driver != nullptr &&
                                  std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0;
            const bool visible = driverAsked || !ShowsNothing(driver);
            if (visible && (!fellBack || attempt >= 40)) return true;
            if (!visible && (!display || attempt >= 40)) {
                SDL_QuitSubSystem(SDL_INIT_VIDEO);
                if (display) {
                    SDL_SetError("the display %s cannot be reached", SDL_getenv("DISPLAY"));
                } else {
                    SDL_SetError("there is no display (DISPLAY is not set)");
                }
                return false;
            }
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        } else if (!display || attempt >= 40) {
            return false;
        }
        SDL_Delay(50);
    }
}

bool DisplayThere(std::string& reason) {
    if (!StartVideo()) {
        reason = SDL_GetError();
        return false;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    reason.clear();
    return true;
}

}  // namespace plat::os
