// The files of one load, as the probe read them: the request's own file and every file
// Irrlicht opened by name while loading it (textures, material libraries, a font's
// pictures), each read once. The probe records them; the program's Irrlicht is then
// served those very copies, so that it reads no byte the probe did not read.
#pragma once

#include <irrlicht.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kove {

// The largest file read: Irrlicht's files in memory count their bytes in 32 bits.
inline constexpr std::size_t kMaxMediaFileSize = 0x7fffffff;

// The bytes of the regular file at the native path, read once; nothing, with the reason,
// for a file that is missing, unreadable, larger than kMaxMediaFileSize, or no regular
// file (a folder, a FIFO, a device: opened without waiting, and refused at once).
std::optional<std::string> ReadMediaFile(const std::string& nativePath, std::string& reason);

// Files by the absolute name Irrlicht gives them (IFileSystem::getAbsolutePath): their
// bytes, or nothing for a name found absent.
using FileSnapshot = std::map<std::string, std::optional<std::string>>;

// The snapshot as a stream of records, and back; a record cut short at the end (a probe
// that ended while writing it) is left out. A record may also say why the load was
// refused (ReasonRecord), given back in reason.
std::string FileRecord(const std::string& name, const std::optional<std::string>& bytes);
std::string ReasonRecord(const std::string& reason);
FileSnapshot ParseFileRecords(const std::string& records, std::string& reason);

// An archive of Irrlicht's serving a snapshot's files, added in front of every other
// archive of a file system for one load (see CSnapshotUse). A name is looked up by its
// absolute name; a name that a later archive (a level's .pk3) holds is left to it.
// Recording (the probe): a name not yet in the snapshot is read from disk once
// (ReadMediaFile) and kept, as absent when it cannot be read; onRead is told of it.
// Replaying (the program): only the snapshot's files are served; any other name goes
// on to Irrlicht's own search.
class CSnapshotArchive : public irr::io::IFileArchive, public irr::io::IFileList {
public:
    using ReadHook = std::function<void(const std::string& name, const std::optional<std::string>& bytes)>;

    CSnapshotArchive(irr::io::IFileSystem* fileSystem, FileSnapshot files, ReadHook onRead);

    const FileSnapshot& Files() const { return files_; }

    irr::io::IReadFile* createAndOpenFile(const irr::io::path& filename) override;
    irr::io::IReadFile* createAndOpenFile(irr::u32 index) override;
    const irr::io::IFileList* getFileList() const override { return this; }

    irr::u32 getFileCount() const override;
    const irr::io::path& getFileName(irr::u32 index) const override;
    const irr::io::path& getFullFileName(irr::u32 index) const override;
    irr::u32 getFileSize(irr::u32 index) const override;
    irr::u32 getFileOffset(irr::u32) const override { return 0; }
    irr::u32 getID(irr::u32 index) const override { return index; }
    bool isDirectory(irr::u32) const override { return false; }
    irr::s32 findFile(const irr::io::path& filename, bool isFolder = false) const override;
    const irr::io::path& getPath() const override { return path_; }
    irr::u32 addItem(const irr::io::path&, irr::u32, irr::u32, bool, irr::u32) override { return 0; }
    void sort() override {}

private:
    // The index of the file of that name among those held; -1 when absent or left to
    // another archive.
    irr::s32 Find(const irr::io::path& filename) const;
    bool HeldByAnotherArchive(const irr::io::path& filename) const;

    irr::io::IFileSystem* fileSystem_;
    ReadHook onRead_;
    mutable FileSnapshot files_;
    // The names of the files held (present), in the order first found.
    mutable std::map<std::string, irr::s32> indices_;
    mutable std::vector<irr::io::path> names_;
    mutable std::vector<const std::string*> bytes_;
    irr::io::path path_;
};

// A snapshot archive in front of the file system's archives while it lives.
class CSnapshotUse {
public:
    CSnapshotUse(irr::io::IFileSystem* fileSystem, FileSnapshot files,
                 CSnapshotArchive::ReadHook onRead = nullptr);
    ~CSnapshotUse();
    CSnapshotUse(const CSnapshotUse&) = delete;
    CSnapshotUse& operator=(const CSnapshotUse&) = delete;

    const FileSnapshot& Files() const { return archive_->Files(); }

private:
    irr::io::IFileSystem* fileSystem_;
    CSnapshotArchive* archive_;
    bool added_ = false;
};

}  // namespace kove
