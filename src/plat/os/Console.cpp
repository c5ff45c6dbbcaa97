#include "plat/os/Console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace plat::os {

bool ConsoleIsTerminal() {
    return isatty(STDIN_FILENO) != 0;
}

bool ConsoleKeyHit() {
    if (!isatty(STDIN_FILENO)) return true;

    // The terminal hands over single keys only outside line mode: switch it for the
    // poll and put it back afterwards.
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return true;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return true;

    bool hit = false;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) > 0 && (in.revents & POLLIN)) {
        hit = true;
        // Take everything waiting (a key may send several bytes).
        char buffer[64];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return hit;
}

}  // namespace plat::os
