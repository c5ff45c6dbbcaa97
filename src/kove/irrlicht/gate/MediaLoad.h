// What the engine and the probe program (MediaProbe.h, ProbeMain.cpp) agree on about a
// load: the kinds of request, the name a level is loaded under, and the line a refused
// file gets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// Text from elsewhere (a loading process, a name) fit for one line: at most maxBytes of
// it, "..." after it when there was more; its control bytes, a backslash and bytes that
// are no UTF-8 of a printable character shown as \xNN.
std::string OneLine(std::string_view text, std::size_t maxBytes);

// One line on standard error: "Can't load <what> <name>: <reason>".
void ReportRefusedFile(const char* what, const std::string& name, const std::string& reason);

}  // namespace kove
