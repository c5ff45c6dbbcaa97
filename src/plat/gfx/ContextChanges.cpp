/*
 * Keeps one process-wide count of outside context changes; both notes raise it, and
 * ContextChangesOutside reads it.
 */
#include "plat/gfx/ContextChanges.h"

namespace plat::gfx {
namespace {

std::uint64_t gChanges = 0;

}  // namespace

void NoteContextChangedOutside() {
    ++gChanges;
}

void NoteCallFromProgram() {
    NoteContextChangedOutside();
}

std::uint64_t ContextChangesOutside() {
    return gChanges;
}

}  // namespace plat::gfx
