// Starting SDL video where a display is named but cannot be reached.
#include "plat/os/Video.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace {

// A display name no X server listens on here.
std::string UnusedDisplay() {
    for (int number = 4711;; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (!std::filesystem::exists(socket)) return ":" + std::to_string(number);
    }
}

TEST(Video, AnUnreachableDisplayIsSaidOnceForAllTheRetries) {
    // Without a runtime folder the Wayland library complains at every attempt to
    // connect; without a driver asked for, SDL tries every driver it has.
    const std::string display = UnusedDisplay();
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");

    testing::internal::CaptureStderr();
    std::string reason;
    const bool there = plat::os::DisplayThere(reason);
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(there);
    EXPECT_EQ(reason, "the display " + display + " cannot be reached");
    std::map<std::string, int> lines;
    std::istringstream in(errors);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) ++lines[line];
    for (const auto& [line, count] : lines)
        EXPECT_EQ(count, 1) << line;
}

}  // namespace
