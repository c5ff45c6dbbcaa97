#pragma once
// When a GL device may trust SDL's record of the current context. SDL remembers the
// context it last made current and knows nothing of changes made past it: by another
// GL user of the program that calls GLX itself (Irrlicht's device), or by the program,
// which may draw with a GL context of its own. A GL device trusts SDL's record while
// nothing was said here since it last looked, which costs it one read of memory; once
// something was, its next GL step asks the driver which context is current, and makes
// its own current when it is not.
//
// One thread: the one all GL work of the program runs on.

#include <cstdint>

namespace plat::gfx {

// Call after making a context current, or none, or destroying the current one, other
// than through SDL.
void NoteContextChangedOutside();

// Call at the start of each call of the program's that may do GL work (a frame, a load,
// a release, an engine's deletion): since the last one the program may have made a
// context of its own current, or none. Costs nothing until a GL step follows; then one
// question to the driver per GL device, not one per draw.
void NoteCallFromProgram();

// How many times either was said: the value changes with every call above, and only then.
std::uint64_t ContextChangesOutside();

}  // namespace plat::gfx
