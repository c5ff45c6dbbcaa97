/*
 * Reads media files whole into memory, up to kMaxMediaFileSize, and checks their bytes by format
 * before Irrlicht sees them. Irrlicht then gets an in-memory file holding the checked bytes, not
 * the file on disk. A mesh's check is chosen by its extension. A Quake 3 level is read out of a
 * zip archive that must pass its own check first. The archive is added to Irrlicht's file system
 * and is taken back out when the level inside it fails.
 */
#include "kove/irrlicht/CheckedMediaFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "kove/irrlicht/Md2Check.h"
#include "kove/irrlicht/Quake3LevelCheck.h"
#include "kove/irrlicht/XFileCheck.h"
#include "kove/irrlicht/ZipCheck.h"

namespace kove {

namespace {

// What Irrlicht is given of a file's bytes once they passed their check; nothing when
// they fail it.
using Check = std::optional<std::string> (*)(const std::string& bytes);

const unsigned char* Data(const std::string& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// Turns a yes/no check of whole bytes into a Check that hands the same bytes on when they pass.
template <bool (*IsWhole)(const unsigned char*, std::size_t)>
std::optional<std::string> Unchanged(const std::string& bytes) {
    if (!IsWhole(Data(bytes), bytes.size())) return std::nullopt;
    return bytes;
}

// The X check returns its own text, and that result, not the bytes read, goes on to Irrlicht.
std::optional<std::string> AsCheckedText(const std::string& bytes) {
    return CheckedXFileText(Data(bytes), bytes.size());
}

// The check of a mesh file by Irrlicht's extension test; null for an extension refused.
Check CheckFor(const std::string& nativePath) {
    const irr::io::path name(nativePath.c_str());
    if (irr::core::hasFileExtension(name, "x")) return AsCheckedText;
    if (irr::core::hasFileExtension(name, "md2")) return Unchanged<IsWholeMd2>;
    if (irr::core::hasFileExtension(name, "bsp")) return Unchanged<IsWholeQuake3Level>;
    return nullptr;
}

bool Passes(bool (*isWhole)(const unsigned char*, std::size_t), const std::string& bytes) {
    return isWhole(Data(bytes), bytes.size());
}

// A file in memory that Irrlicht owns, holding a copy of the bytes.
irr::io::IReadFile* MemoryFile(irr::io::IFileSystem* fileSystem, const std::string& bytes,
                               const std::string& name) {
    // Irrlicht is told to free the copy when the memory file is dropped, so only a failed creation
    // frees it here.
    auto* copy = new irr::c8[bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
    irr::io::IReadFile* file =
        fileSystem->createMemoryReadFile(copy, static_cast<irr::s32>(bytes.size()), name.c_str(), true);
    if (!file) delete[] copy;
    return file;
}

// The file closed on leaving.
struct SClose {
    std::FILE* file;
    // Closing in the destructor closes the file on every return path of the reader that declared
    // it.
    ~SClose() { std::fclose(file); }
};

// Adds the zip archive at the native path to the file system when it is whole.
irr::io::IFileArchive* AddCheckedArchive(irr::io::IFileSystem* fileSystem, const std::string& nativePath) {
    const std::optional<std::string> bytes = ReadWholeFile(nativePath);
    if (!bytes || !Passes(IsWholeZip, *bytes)) return nullptr;
    irr::io::IReadFile* file = MemoryFile(fileSystem, *bytes, nativePath);
    if (!file) return nullptr;
    // Files of the archive are then found by their name alone.
    irr::io::IFileArchive* archive = nullptr;
    // Case and folders are ignored for the archive's files, so a name alone finds them. Our
    // reference to the memory file is dropped whether or not the archive was added.
    const bool added = fileSystem->addFileArchive(file, true, true, irr::io::EFAT_ZIP, "", &archive);
    file->drop();
    return added ? archive : nullptr;
}

// The bytes of the archive's file of that name (found by its name alone).
std::optional<std::string> ReadFromArchive(irr::io::IFileSystem* fileSystem, irr::io::IFileArchive* archive,
                                           const std::string& name) {
    const irr::io::IFileList* list = archive->getFileList();
    const irr::s32 index = list->findFile(fileSystem->getFileBasename(name.c_str()));
    if (index < 0) return std::nullopt;
    irr::io::IReadFile* file = archive->createAndOpenFile(static_cast<irr::u32>(index));
    if (!file) return std::nullopt;
    const long size = file->getSize();
    std::optional<std::string> bytes;
    // Entries larger than the media size limit, or reported with a negative size, give nothing; a
    // short read also gives nothing.
    if (size >= 0 && static_cast<std::size_t>(size) <= kMaxMediaFileSize) {
        bytes.emplace(static_cast<std::size_t>(size), '\0');
        if (file->read(bytes->data(), static_cast<irr::u32>(size)) != static_cast<irr::s32>(size))
            bytes.reset();
    }
    file->drop();
    return bytes;
}

}  // namespace

bool IsReadableFile(const std::string& nativePath) {
    std::FILE* file = std::fopen(nativePath.c_str(), "rb");
    if (!file) return false;
    const SClose close{file};
    struct stat status {};
    // Only a regular file counts, so a folder that fopen manages to open is still refused.
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<std::string> ReadWholeFile(const std::string& nativePath) {
    std::FILE* file = std::fopen(nativePath.c_str(), "rb");
    if (!file) return std::nullopt;
    const SClose close{file};
    struct stat status {};
    // The size comes from the open file. A file that shrinks before the read fails the
    // exact-length test, and an empty regular file gives an empty string rather than nothing.
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > kMaxMediaFileSize)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return std::nullopt;
    return bytes;
}

irr::io::IReadFile* OpenCheckedMesh(irr::io::IFileSystem* fileSystem, const std::string& nativePath) {
    const Check check = CheckFor(nativePath);
    // The extension is tested before anything is read, so a file with a refused extension is never
    // opened.
    if (!check) return nullptr;
    const std::optional<std::string> bytes = ReadWholeFile(nativePath);
    if (!bytes) return nullptr;
    const std::optional<std::string> checked = check(*bytes);
    if (!checked) return nullptr;
    return MemoryFile(fileSystem, *checked, nativePath);
}

irr::io::IReadFile* OpenCheckedLevel(irr::io::IFileSystem* fileSystem, const std::string& archivePath,
                                     const std::string& levelName) {
    irr::io::IFileArchive* archive = AddCheckedArchive(fileSystem, archivePath);
    if (!archive) return nullptr;
    std::optional<std::string> level = ReadFromArchive(fileSystem, archive, levelName);
    if (!level || !Passes(IsWholeQuake3Level, *level)) {
        fileSystem->removeFileArchive(archive);
        return nullptr;
    }
    // On success the archive stays added to the file system, and the memory file is named after
    // the level rather than the archive.
    return MemoryFile(fileSystem, *level, levelName);
}

}  // namespace kove
