// The steps by which a media file reaches Irrlicht, taken alike by the engine and by
// the probe program (MediaProbe.h), so that what the probe found of a file holds for
// the engine's load of it: the same checks, the same names and the same loader calls.
#pragma once

#include <irrlicht.h>

#include <string>

namespace kove {

// What a probe is asked to load.
enum class EMediaRequest : char {
    kMesh = 'm',     // LoadMesh: the mesh with everything its loader reads (textures, a level's archive)
    kTexture = 't',  // a skin: the picture decoded as a texture
    kFont = 'f',     // CreateFont: a font picture or XML font, then measured and drawn
};

// The bytes of the mesh file at the native path opened for its loader after their check
// (CheckedMediaFile.h): a Quake 3 archive (".pk3", exactly) is added to the file system,
// and its level is opened under a short name (archive set to the archive added). Null
// with the reason when the file is refused. The caller drops the file.
irr::io::IReadFile* OpenMeshFile(irr::io::IFileSystem* fileSystem, const std::string& nativePath,
                                 const std::string& bytes, irr::io::IFileArchive*& archive,
                                 std::string& reason);

// Why ReadMesh refuses a mesh whose triangles name vertices past the end of its buffers.
inline constexpr const char* kStrayTriangles = "its triangles name vertices it does not have";

// The mesh that the last of Irrlicht's loaders taking the file's extension reads from
// it (as Irrlicht's own getMesh picks them), bypassing the mesh cache; null with the
// reason when none reads it, it has no vertex, or an index of the frames TouchMesh
// asks for names no vertex of its buffer. The caller drops the mesh.
irr::scene::IAnimatedMesh* ReadMesh(irr::scene::ISceneManager* sceneManager, irr::io::IReadFile* file,
                                    std::string& reason);

// Everything the engine asks of a loaded mesh before drawing it: its first and last frames.
void TouchMesh(irr::scene::IAnimatedMesh* mesh);

// One line on standard error: "Can't load <what> <name>: <reason>".
void ReportRefusedFile(const char* what, const std::string& name, const std::string& reason);

// Everything the engine asks of a loaded font: every character measured and drawn.
void TouchFont(irr::gui::IGUIFont* font);

}  // namespace kove
