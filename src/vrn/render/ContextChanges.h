// The renderer's side of the platform's record of GL context changes made past it
// (plat/gfx/ContextChanges.h): what the renderer's users say before their GL work.
#pragma once

namespace vrn {

// Call at the start of each call of the program's that may do GL work (a frame, a
// load, a release, a renderer's deletion): since the last one the program may have
// made a GL context of its own current, or none. The next GL step asks the driver which
// context is current and makes the device's own current when it is not; until then it
// costs one write of memory.
void NoteCallFromProgram();

}  // namespace vrn
