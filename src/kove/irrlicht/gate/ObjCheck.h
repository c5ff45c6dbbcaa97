// Whether the faces of a Wavefront OBJ file name only what the file has, as Irrlicht's
// OBJ loader reads them: it takes each face corner's position, texture coordinate and
// normal from the lists read so far by their numbers without looking, so a number past
// a list loads what lies after it as a triangle, and an over-long number or corner
// writes past the loader's buffers.
#pragma once

#include <cstddef>

namespace kove {

// True when every face's corners name a vertex, and a texture coordinate and a normal
// where they name one, among those given before the face (numbers from 1, or from -1
// back from the last one), as Irrlicht reads lines, faces and corners: a face has at
// least one corner, no corner is longer than 511 characters, and no number in it longer
// than 15 digits.
bool IsWholeObj(const unsigned char* data, std::size_t size);

}  // namespace kove
