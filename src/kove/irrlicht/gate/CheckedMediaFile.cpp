/*
 * Checks a mesh or level file's bytes with the project's format checks, chosen by extension, and
 * then hands Irrlicht a copy of them as a file in memory. OpenCheckedMesh runs CheckedBytes and
 * names the file by its path, or by LevelFileName for a .bsp. OpenCheckedLevel checks and mounts a
 * zip through AddCheckedArchive, reads the level out with ReadFromArchive and checks it. On any
 * failure it unmounts the archive again. Every refusal sets reason.
 */
#include "kove/irrlicht/gate/CheckedMediaFile.h"

#include <cstring>

#include "kove/irrlicht/gate/Md2Check.h"
#include "kove/irrlicht/gate/ObjCheck.h"
#include "kove/irrlicht/gate/Quake3LevelCheck.h"
#include "kove/irrlicht/gate/XFileCheck.h"
#include "kove/irrlicht/gate/ZipCheck.h"

namespace kove {

namespace {

const unsigned char* Data(const std::string& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

bool Passes(bool (*isWhole)(const unsigned char*, std::size_t), const std::string& bytes) {
    return isWhole(Data(bytes), bytes.size());
}

// The longest base name of a level handed to Irrlicht.
constexpr std::size_t kMaxLevelBaseName = 64;

// What Irrlicht is given of a mesh file's bytes, by the file's extension; nothing,
// with the reason, when they fail their check.
std::optional<std::string> CheckedBytes(const std::string& nativePath, std::string bytes,
                                        std::string& reason) {
    const irr::io::path name(nativePath.c_str());
    if (irr::core::hasFileExtension(name, "x")) {
        bool declared = false;
        // declared is set by the reader when the file keeps vertex data in declared layouts; the
        // rewritten text is handed on otherwise.
        std::optional<std::string> text = CheckedXFileText(Data(bytes), bytes.size(), &declared);
        if (!text) {
            reason = "not a whole .x file";
            return std::nullopt;
        }
        // Vertex data in declared layouts is left to Irrlicht's own reader.
        if (declared) return bytes;
        return text;
    }
    if (irr::core::hasFileExtension(name, "md2") && !Passes(IsWholeMd2, bytes)) {
        reason = "not a whole MD2 model";
        return std::nullopt;
    }
    if (irr::core::hasFileExtension(name, "obj") && !Passes(IsWholeObj, bytes)) {
        reason = "a face names a vertex, texture coordinate or normal it does not have";
        return std::nullopt;
    }
    if (irr::core::hasFileExtension(name, "bsp") && !Passes(IsWholeQuake3Level, bytes)) {
        reason = "not a whole Quake 3 level";
        return std::nullopt;
    }
    // Files with any other extension, and those that pass, reach Irrlicht unchanged.
    return bytes;
}

// The bytes of the archive's file of that name (found by its name alone).
std::optional<std::string> ReadFromArchive(irr::io::IFileSystem* fileSystem, irr::io::IFileArchive* archive,
                                           const std::string& name) {
    const irr::io::IFileList* list = archive->getFileList();
    // findFile is given the base name only, matching an archive mounted to ignore paths, so
    // "maps/q3dm1.bsp" finds q3dm1.bsp wherever it lies; a negative index means no such file.
    const irr::s32 index = list->findFile(fileSystem->getFileBasename(name.c_str()));
    if (index < 0) return std::nullopt;
    irr::io::IReadFile* file = archive->createAndOpenFile(static_cast<irr::u32>(index));
    if (!file) return std::nullopt;
    const long size = file->getSize();
    std::optional<std::string> bytes;
    // A negative size, a size above kMaxMediaFileSize or a short read leaves the result empty; the
    // file is dropped on every path once opened.
    if (size >= 0 && static_cast<std::size_t>(size) <= kMaxMediaFileSize) {
        bytes.emplace(static_cast<std::size_t>(size), '\0');
        if (file->read(bytes->data(), static_cast<irr::u32>(size)) != static_cast<irr::s32>(size))
            bytes.reset();
    }
    file->drop();
    return bytes;
}

}  // namespace

irr::io::IReadFile* MemoryFile(irr::io::IFileSystem* fileSystem, const std::string& bytes,
                               const std::string& name) {
    // Irrlicht is told to free the copy when the file is dropped; when it makes no file, nothing
    // owns the copy, so it is freed here.
    auto* copy = new irr::c8[bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
    irr::io::IReadFile* file =
        fileSystem->createMemoryReadFile(copy, static_cast<irr::s32>(bytes.size()), name.c_str(), true);
    if (!file) delete[] copy;
    return file;
}

irr::io::IFileArchive* AddCheckedArchive(irr::io::IFileSystem* fileSystem, const std::string& bytes,
                                         const std::string& nativePath, std::string& reason) {
    // Set first, so this reason also stands when the memory file or the mounting fails.
    reason = "not a whole zip archive";
    if (!Passes(IsWholeZip, bytes)) return nullptr;
    irr::io::IReadFile* file = MemoryFile(fileSystem, bytes, nativePath);
    if (!file) return nullptr;
    // Files of the archive are then found by their name alone.
    irr::io::IFileArchive* archive = nullptr;
    // The two true flags make names case-blind and path-blind; the archive keeps its own
    // reference, so ours is dropped right after.
    const bool added = fileSystem->addFileArchive(file, true, true, irr::io::EFAT_ZIP, "", &archive);
    file->drop();
    return added ? archive : nullptr;
}

std::string BaseOf(const std::string& nativePath) {
    const std::string::size_type slash = nativePath.find_last_of('/');
    // "maps/q3dm1.bsp" gives "q3dm1.bsp"; a path with no slash is returned whole.
    return slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
}

std::string LevelFileName(const std::string& baseName) {
    // A 100-character base keeps its first 64 characters, so the name is at most 68 with ".bsp".
    return baseName.substr(0, kMaxLevelBaseName) + ".bsp";
}

irr::io::IReadFile* OpenCheckedMesh(irr::io::IFileSystem* fileSystem, const std::string& nativePath,
                                    std::string bytes, std::string& reason) {
    const std::optional<std::string> checked = CheckedBytes(nativePath, std::move(bytes), reason);
    if (!checked) return nullptr;
    const irr::io::path name(nativePath.c_str());
    if (!irr::core::hasFileExtension(name, "bsp")) return MemoryFile(fileSystem, *checked, nativePath);
    const std::string base = BaseOf(nativePath);
    // The last four characters are the extension the check above matched (".bsp" in any case):
    // "maps/Q3DM1.BSP" gives base "Q3DM1.BSP", then "Q3DM1", then "Q3DM1.bsp".
    return MemoryFile(fileSystem, *checked, LevelFileName(base.substr(0, base.size() - 4)));
}

irr::io::IReadFile* OpenCheckedLevel(irr::io::IFileSystem* fileSystem, const std::string& archivePath,
                                     const std::string& archiveBytes, const std::string& levelName,
                                     irr::io::IFileArchive*& archive, std::string& reason) {
    archive = AddCheckedArchive(fileSystem, archiveBytes, archivePath, reason);
    if (!archive) return nullptr;
    std::optional<std::string> level = ReadFromArchive(fileSystem, archive, levelName);
    if (!level || !Passes(IsWholeQuake3Level, *level)) {
        reason = !level ? "the archive holds no level " + BaseOf(levelName) : "not a whole Quake 3 level";
        // Taken out so a refused archive leaves no files behind for later lookups.
        fileSystem->removeFileArchive(archive);
        archive = nullptr;
        return nullptr;
    }
    const std::string base = BaseOf(levelName);
    return MemoryFile(fileSystem, *level, LevelFileName(base.substr(0, base.size() - 4)));
}

}  // namespace kove
