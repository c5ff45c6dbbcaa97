// Whether a .x file is whole and well formed, and every count and index in it fits,
// as our own .x reader sees it; and whether Irrlicht's .x loader sees the same file.
#pragma once

#include <cstddef>

namespace kove {

// True when the reader, with the standard, skinning and extension template sets
// registered, reads the whole file (text or binary) and its meshes hold together:
// - a text file has nothing but blanks after its 16-byte header on the first line
//   (Irrlicht skips the rest of that line, our reader does not);
// - every face has at least three corners, each a vertex of its mesh;
// - normals: one list per mesh, with the mesh's faces, each of the same number of
//   corners, each corner a normal of the list;
// - texture coordinates: one list per mesh, one per vertex;
// - vertex colours: one list per mesh, each for a vertex of the mesh;
// - material list: one per mesh, with one material index for the whole mesh or one
//   per face, each below the material count, and as many materials as it counts;
// - skin weights and vertex duplication indices name vertices of the mesh (the
//   duplication list has one per vertex);
// - no vertex data in declared layouts (DeclData, FVFData), which nothing checks.
// False for a cut-short, malformed or inconsistent file. The file is parsed once.
bool IsWholeXFile(const unsigned char* data, std::size_t size);

}  // namespace kove
