// .x files read by our own .x reader, checked, and written again as plain text for
// Irrlicht's .x loader. Irrlicht's loader trusts the counts and indices it reads, and
// its parser reads some files otherwise than ours does (text after the header, a comma
// between objects, binary lists); so it is never given the file itself, only the
// canonical text written here from what our reader read and this check passed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kove {

// The file's meshes, frames, materials, skin weights and animations as a text .x file
// in one fixed form, or nothing when the reader (with the standard, skinning and
// extension template sets) cannot read the file whole, or when its meshes do not hold
// together:
// - every face has at least three corners, each a vertex of its mesh;
// - normals: one list per mesh, with the mesh's faces, each of the same number of
//   corners, each corner a normal of the list;
// - texture coordinates: one list per mesh, one per vertex;
// - vertex colours: one list per mesh, each for a vertex of the mesh;
// - material list: one per mesh, with one material index for the whole mesh or one
//   per face, each below the material count, and as many materials as it counts;
// - skin weights and vertex duplication indices name vertices of the mesh (the
//   duplication list has one per vertex);
// - animation keys are rotations (4 values), scales or positions (3) or matrices (16);
// - vertex data in declared layouts (DeclData, FVFData), which nothing checks, only
//   when declaredLayouts is given: it is then set, and the layouts are left out of the
//   text, which is good for nothing but to say the rest of the file is whole.
// Written: frames (their matrices, meshes and child frames), meshes outside frames
// (each with its vertices, faces, normals, texture coordinates, vertex colours, material
// list with one index per face and its materials written out in full, skin header and
// skin weights), the animation tick rate and animation sets (each animation with the
// name of its frame and its keys). Names keep letters, digits and "_-."; any other
// character becomes '_', in names and in the frame names of skin weights alike. Numbers
// that are not finite become 0. Meshes without vertices or faces and empty lists are
// left out; so is everything else. The file is parsed once.
std::optional<std::string> CheckedXFileText(const unsigned char* data, std::size_t size,
                                            bool* declaredLayouts = nullptr);

// Whether CheckedXFileText gives a text for the file.
bool IsWholeXFile(const unsigned char* data, std::size_t size);

}  // namespace kove
