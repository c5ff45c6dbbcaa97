/*
 * Passes the renderer's program-call notice on to the platform's record.
 */
#include "vrn/render/ContextChanges.h"

#include "plat/gfx/ContextChanges.h"

namespace vrn {

void NoteCallFromProgram() {
    plat::gfx::NoteCallFromProgram();
}

}  // namespace vrn
