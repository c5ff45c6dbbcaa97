// Media files read whole and checked by the project's own code before Irrlicht reads
// them. Irrlicht's loaders trust counts and indices in the files they read, so a
// damaged file could make them read or write out of bounds, allocate without bound or
// loop for ever; Irrlicht is only ever handed bytes that passed a check, from memory,
// so the file cannot change between the check and the load. An MD2 model or a Quake 3
// level is handed on as it is; a .x file as the text written from what our own reader
// read of it (XFileCheck.h).
//
// Mesh formats loaded: .x, .md2 and Quake 3 levels (.bsp, or a .pk3 archive holding
// one), picked by Irrlicht's own (case-blind) extension test. Every other extension
// is refused.
#pragma once

#include <irrlicht.h>

#include <optional>
#include <string>

namespace kove {

// The largest media file read.
inline constexpr std::size_t kMaxMediaFileSize = std::size_t(512) << 20;

// The bytes of a regular file, or nothing for a missing, unreadable or too large file
// or for a folder.
std::optional<std::string> ReadWholeFile(const std::string& nativePath);

// True when the file at the native path is a regular file that opens for reading.
bool IsReadableFile(const std::string& nativePath);

// A mesh file (not an archive) read whole and checked by its extension's check, as a
// file in memory named nativePath for Irrlicht; null for a refused extension, a file
// that cannot be read or one that fails its check. The caller drops the file.
irr::io::IReadFile* OpenCheckedMesh(irr::io::IFileSystem* fileSystem, const std::string& nativePath);

// The Quake 3 level of that name from the zip archive at the native path, read whole
// and checked, as a file in memory of the same name. The archive is checked whole
// first and then added to the file system, so that the level's textures are found in
// it; it is taken out again when the level is not found there, cannot be read or fails
// its check, and the result is then null. The caller drops the file.
irr::io::IReadFile* OpenCheckedLevel(irr::io::IFileSystem* fileSystem, const std::string& archivePath,
                                     const std::string& levelName);

}  // namespace kove
