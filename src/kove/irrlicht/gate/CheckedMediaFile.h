// Media files (their bytes, read once by the caller: MediaSnapshot.h) checked by the
// project's own code before Irrlicht reads them: the fast first gate, which says why it refuses a file.
// Irrlicht's loaders trust counts and indices in the files they read; the checks cover the formats where that
// was found to matter most, and the probe (MediaProbe.h) covers every loader. Irrlicht
// is handed the bytes read here, from memory.
//
// By Irrlicht's own (case-blind) extension test: an MD2 model, an OBJ model or a Quake 3
// level (.bsp, or a .pk3 archive holding one) passes its check and is handed on as it is; a
// .x file as the text written from what our own reader read of it (XFileCheck.h), or
// as it is when it keeps vertex data in declared layouts, which that text cannot hold.
// Any other file is handed on as it is.
#pragma once

#include <irrlicht.h>

#include <optional>
#include <string>

#include "kove/irrlicht/gate/MediaSnapshot.h"

namespace kove {

// A file in memory that Irrlicht owns, named name, holding a copy of the bytes (so it
// may outlive them); null when Irrlicht makes none.
irr::io::IReadFile* MemoryFile(irr::io::IFileSystem* fileSystem, const std::string& bytes,
                               const std::string& name);

// Adds the zip archive of those bytes to the file system when it is whole, from a copy in
// memory named nativePath, its files found by their name alone; null, with the reason,
// when not.
irr::io::IFileArchive* AddCheckedArchive(irr::io::IFileSystem* fileSystem, const std::string& bytes,
                                         const std::string& nativePath, std::string& reason);

// The name Irrlicht is given for a Quake 3 level whose file is named baseName plus
// ".bsp": Irrlicht writes names made from it into fixed buffers, so it is kept short
// whatever the folder and the file's name.
std::string LevelFileName(const std::string& baseName);

// The part of the native path after its last slash.
std::string BaseOf(const std::string& nativePath);

// The bytes of the mesh file at the native path (not an archive), checked by its
// extension's check, as a file in memory for Irrlicht: named nativePath, or
// LevelFileName for a level. Null, with the reason, for bytes that fail their check.
// The caller drops the file.
irr::io::IReadFile* OpenCheckedMesh(irr::io::IFileSystem* fileSystem, const std::string& nativePath,
                                    std::string bytes, std::string& reason);

// The Quake 3 level of that name from the zip archive of those bytes (the file at the
// native path), checked, as a file in memory named LevelFileName. The archive is checked whole
// first and then added to the file system (archive), so that the level's textures and
// scripts are found in it; it is taken out again when the level is not found there,
// cannot be read or fails its check, and the result is then null, with the reason.
// The caller drops the file.
irr::io::IReadFile* OpenCheckedLevel(irr::io::IFileSystem* fileSystem, const std::string& archivePath,
                                     const std::string& archiveBytes, const std::string& levelName,
                                     irr::io::IFileArchive*& archive, std::string& reason);

}  // namespace kove
