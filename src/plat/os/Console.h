// The console key poll.
#pragma once

namespace plat::os {

// True when a key press is waiting on the console; the waiting input is then
// taken, so the next poll waits for a new press. Never blocks. When standard input
// is not a terminal (tests, pipes, services) it answers true at once, so a loop
// that waits for a key never hangs.
bool ConsoleKeyHit();

// True when standard input is a terminal, so that a key press can answer a wait.
bool ConsoleIsTerminal();

}  // namespace plat::os
