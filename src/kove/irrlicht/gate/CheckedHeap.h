// A heap that notices writes outside its blocks, for the probe program (MediaProbe.h):
// linked into a program, it replaces every form of operator new and delete there (and
// so every block Irrlicht allocates). A loader that writes past a block without
// crashing would otherwise pass the probe and damage the engine's memory.
//
// Each block lies between guards: a sealed header before it (its size and its place in
// the table of live blocks) and guard bytes after it. A block of 64 KiB or more is
// mapped on its own, its guard bytes followed by inaccessible pages (a sixteenth of its
// size, up to 1 MiB), so a write further past its end, as from a bad index, faults at
// once. A block's guards are checked when it is released, and those of every live
// block by HeapIsWhole. A block whose guards are damaged is never handed back.
//
// The state is a few words and a table behind a spin lock, with no thread of its own,
// so a process forked from one that uses it (while no other thread allocates) keeps a
// heap it can check. Blocks from malloc, as C libraries allocate them, are not guarded.
#pragma once

namespace kove {

// True when no block released so far had damaged guards and every live block's guards
// are whole.
bool HeapIsWhole();

// The function called as soon as a released block's guards are found damaged (it is
// meant to end the process); none by default, when only HeapIsWhole tells.
void OnHeapDamage(void (*handler)());

}  // namespace kove
