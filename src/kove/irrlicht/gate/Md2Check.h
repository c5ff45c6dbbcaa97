// Whether an MD2 model (Quake 2's format) is whole: every count, offset and index
// lies within the file, so Irrlicht's MD2 loader can read it without going astray.
#pragma once

#include <cstddef>

namespace kove {

// True when the bytes hold a whole MD2 model: the "IDP2" signature and version 8;
// every count within Quake 2's limits (at most 32 skins, 2048 vertices, 4096
// triangles and 512 frames, at least one vertex, triangle and frame; no count
// negative); each frame exactly as long as its vertices need; skins, texture
// coordinates, triangles, frames and drawing commands inside the file; every triangle
// naming vertices and texture coordinates that exist; every frame's name ending within
// its 16 bytes; every vertex normal naming one of the 162 normals of the format.
bool IsWholeMd2(const unsigned char* data, std::size_t size);

}  // namespace kove
