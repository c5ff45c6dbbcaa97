// Whether a Quake 3 level (".bsp", "IBSP" version 46) is whole: every lump, count and
// index lies within the file, so Irrlicht's level loader can read it without going
// astray.
#pragma once

#include <cstddef>

namespace kove {

// True when the bytes hold a whole Quake 3 level: the "IBSP" signature and version 46;
// each of the 17 lumps inside the file and a whole number of its records long; texture
// and effect names ending within their fields; and every reference between records
// pointing at a record that exists: faces to textures, effects, vertices, mesh
// vertices (each within the face's own vertices) and lightmaps, curved faces' control
// grids within the face's vertices, polygon and mesh faces naming whole triangles
// (their mesh-vertex count a multiple of 3); at least one model; models to faces and
// brushes; nodes to planes,
// nodes and leaves; leaves to leaf faces and leaf brushes, which point at faces and
// brushes; brushes to brush sides and textures; brush sides to planes and textures;
// effects to brushes; the visibility data within its lump.
// Its time grows with the file's size alone, however many faces share mesh vertices.
bool IsWholeQuake3Level(const unsigned char* data, std::size_t size);

}  // namespace kove
