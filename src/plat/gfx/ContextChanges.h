#pragma once
// GL users of the program that make a context current, or none, past SDL (Irrlicht's
// device calls GLX itself) say so here. A GL device trusts SDL's idea of the current
// context while nobody has said so since it last looked, which costs it one read of
// memory rather than a question to the window system.
//
// One thread: the one all GL work of the program runs on.

#include <cstdint>

namespace plat::gfx {

// Call after making a context current, or none, or destroying the current one, other
// than through SDL.
void NoteContextChangedOutside();

// How many times that was said: the value changes with every call above, and only then.
std::uint64_t ContextChangesOutside();

}  // namespace plat::gfx
