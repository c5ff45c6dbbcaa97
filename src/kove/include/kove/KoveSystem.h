// Two services of the operating system that a program of the engine needs besides
// the engine itself: the native form of a path and the console key poll.
#pragma once

#include <string>

namespace kove {

// Paths are spelt the system's way, with back-slashes (".\media\sounds\",
// "maps\level1.txt"); this is the path to give to a file open on this platform.
std::string NativePath(const std::string& path);

// True when a key press is waiting on the console (the press is then taken). Never
// blocks; answers true at once when standard input is not a terminal, so a program
// that polls it until a key arrives never hangs without one.
bool ConsoleKeyHit();

}  // namespace kove
