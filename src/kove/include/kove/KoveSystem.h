// Services of the operating system that a program of the engine needs besides the
// engine itself: the native form of a path, the console key poll, whether there is a
// display, and the error box.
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

// True when standard input is a terminal, where a key press can answer a wait.
bool ConsoleIsTerminal();

// True when the engine could show a window: there is a display (SDL's drivers that
// show nothing count only when SDL_VIDEODRIVER names them). Otherwise reason says why.
bool DisplayThere(std::string& reason);

// Reports an error the program cannot go on from as the engine reports its own:
// caption and text on standard error, and in an error box when a display is there
// and KOVE_NO_MESSAGEBOX is unset. Returns when the box is closed.
void ShowErrorMessage(const std::string& caption, const std::string& text);

}  // namespace kove
