#pragma once
// The files the load benchmark writes, built with the Irrlicht back-end tests' own
// fixture code (which needs C++17, so it stays in its own translation unit).

#include <string>

namespace bench {

// The tests' one-triangle MD2 model and the JPEG picture it takes as its skin.
std::string Md2ModelBytes();
std::string Md2SkinBytes();

// A Quake 3 level packed as <baseName>.pk3's content: a walled square of a few
// thousand textured, lightmapped faces and their textures. Every name the level
// brings (its textures and lightmaps) starts with baseName, so levels of different
// base names share nothing in Irrlicht's texture cache.
std::string LevelArchiveBytes(const std::string& baseName);

// Faces of the level above.
int LevelFaceCount();

}  // namespace bench
