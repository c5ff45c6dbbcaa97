// What the engine and the probe program agree on about a load: the kinds of request, and
// the name a level is loaded under.
//
// Contract: the engine names a request's kind and file (engine/MediaProbe.h); the probe
// loads the file as plain Irrlicht loads one of that kind, a Quake 3 archive's level
// under LevelNameOf, the name the engine gives the mesh it builds of the answer.
#pragma once

#include <string>

namespace kove {

// What a probe is asked to load.
enum class EMediaRequest : char {
    kMesh = 'm',     // LoadMesh: the mesh with everything its loader reads (textures, a level's archive)
    kTexture = 't',  // a skin: the picture decoded as a texture
    kFont = 'f',     // CreateFont: a font picture or XML font
};

// For a Quake 3 archive (a native path whose extension is ".pk3", exactly): the name its
// level is loaded under once the archive is added (folder + base name + ".bsp"), as
// Irrlicht's getMesh is given it. Empty for any other file.
std::string LevelNameOf(const std::string& nativePath);

}  // namespace kove
