/*
 * Reads media files from disk once, turns a file snapshot into a stream of tagged records and
 * back, and serves a snapshot to Irrlicht through an archive placed ahead of a file system's
 * others. Each record is a kind byte ('F' a file with bytes, 'A' absent, 'R' a reason), a 64-bit
 * size and a text; a file record then adds its bytes' size and bytes. CSnapshotArchive finds names
 * by absolute path; with a read hook it reads unknown names once and reports them, and without one
 * it serves only the snapshot. CSnapshotUse puts it in front for its lifetime.
 */
#include "kove/irrlicht/gate/MediaSnapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kove/irrlicht/gate/CheckedMediaFile.h"
#include "kove/irrlicht/gate/ProbeChannel.h"

namespace kove {

namespace {

// The size goes in as the raw bytes of a 64-bit integer in host byte order, so writer and reader
// must share that order.
void AppendSize(std::string& out, std::uint64_t size) {
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
}

// With fewer than eight bytes left it fails and leaves the position where it was, so a record cut
// short ends the parse.
bool TakeSize(const char*& at, const char* end, std::uint64_t& size) {
    if (static_cast<std::size_t>(end - at) < sizeof size) return false;
    std::memcpy(&size, at, sizeof size);
    at += sizeof size;
    return true;
}

bool TakeText(const char*& at, const char* end, std::string& text) {
    std::uint64_t size = 0;
    // The size is checked against the bytes left before any copy: 5 bytes left and a size of 10
    // fails.
    if (!TakeSize(at, end, size) || size > static_cast<std::uint64_t>(end - at)) return false;
    text.assign(at, static_cast<std::size_t>(size));
    at += size;
    return true;
}

}  // namespace

std::optional<std::string> ReadMediaFile(const std::string& nativePath, std::string& reason) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    const int fd = open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = "cannot be read: " + std::string(std::strerror(errno));
        return std::nullopt;
    }
    const SCloseFd closing{fd};
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        reason = "cannot be read: " + std::string(std::strerror(errno));
        return std::nullopt;
    }
    // The type is tested on the opened descriptor, so it is the file actually read that must be
    // regular.
    if (!S_ISREG(status.st_mode)) {
        reason = S_ISDIR(status.st_mode) ? "it is a folder, not a file" : "it is not a regular file";
        return std::nullopt;
    }
    // Checking the size before allocating keeps a huge file from forcing a huge buffer.
    if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > kMaxMediaFileSize) {
        reason = "it is larger than Irrlicht reads (2 GiB)";
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        // A read interrupted by a signal is simply tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            reason = "cannot be read: " + std::string(std::strerror(errno));
            return std::nullopt;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    // A file cut short while it was read is taken as far as it went; one that grew is
    // taken as it was when opened.
    bytes.resize(done);
    return bytes;
}

std::string FileRecord(const std::string& name, const std::optional<std::string>& bytes) {
    // A name "a" with bytes "xy" gives 'F', an 8-byte 1, "a", an 8-byte 2 and "xy": 20 bytes; the
    // same name absent gives 10.
    std::string out(1, bytes ? 'F' : 'A');
    AppendSize(out, name.size());
    out += name;
    if (bytes) {
        AppendSize(out, bytes->size());
        out += *bytes;
    }
    return out;
}

std::string ReasonRecord(const std::string& reason) {
    std::string out(1, 'R');
    AppendSize(out, reason.size());
    return out + reason;
}

FileSnapshot ParseFileRecords(const std::string& records, std::string& reason) {
    FileSnapshot files;
    const char* at = records.data();
    const char* end = at + records.size();
    while (at < end) {
        const char kind = *at++;
        std::string name;
        // An unknown kind or a short text stops the parse, and the files read up to then are
        // returned.
        if ((kind != 'F' && kind != 'A' && kind != 'R') || !TakeText(at, end, name)) break;
        if (kind == 'R') {
            reason = name;
            continue;
        }
        if (kind == 'A') {
            // A duplicate name keeps its first entry, because emplace never replaces it.
            files.emplace(name, std::nullopt);
            continue;
        }
        std::string bytes;
        if (!TakeText(at, end, bytes)) break;
        files.emplace(name, std::move(bytes));
    }
    return files;
}

CSnapshotArchive::CSnapshotArchive(irr::io::IFileSystem* fileSystem, FileSnapshot files, ReadHook onRead)
    : fileSystem_(fileSystem), onRead_(std::move(onRead)), files_(std::move(files)) {
    // Only present files get an index; absent names stay in files_ so that Find refuses them
    // without reading them again.
    for (const auto& [name, bytes] : files_) {
        if (!bytes) continue;
        indices_.emplace(name, static_cast<irr::s32>(names_.size()));
        names_.emplace_back(name.c_str());
        // These pointers into the map's values stay valid, since inserting into a std::map moves
        // no existing node.
        bytes_.push_back(&*bytes);
    }
}

bool CSnapshotArchive::HeldByAnotherArchive(const irr::io::path& filename) const {
    for (irr::u32 i = 0; i < fileSystem_->getFileArchiveCount(); ++i) {
        const irr::io::IFileArchive* archive = fileSystem_->getFileArchive(i);
        if (archive == this) continue;
        if (archive->getFileList()->findFile(filename) >= 0) return true;
    }
    return false;
}

irr::s32 CSnapshotArchive::Find(const irr::io::path& filename) const {
    const std::string name = fileSystem_->getAbsolutePath(filename).c_str();
    if (auto found = indices_.find(name); found != indices_.end()) return found->second;
    // A name already known as absent, any name when there is no hook (replaying), or one a later
    // archive holds, is not read from disk.
    if (files_.count(name) || !onRead_ || HeldByAnotherArchive(filename)) return -1;
    std::string reason;
    // A failed read is stored as nothing, so the name is never read twice, and the hook hears of
    // it either way.
    auto [entry, added] = files_.emplace(name, ReadMediaFile(name, reason));
    onRead_(name, entry->second);
    if (!entry->second) return -1;
    const auto index = static_cast<irr::s32>(names_.size());
    indices_.emplace(name, index);
    names_.emplace_back(name.c_str());
    bytes_.push_back(&*entry->second);
    return index;
}

irr::io::IReadFile* CSnapshotArchive::createAndOpenFile(const irr::io::path& filename) {
    const irr::s32 index = Find(filename);
    return index < 0 ? nullptr : createAndOpenFile(static_cast<irr::u32>(index));
}

irr::io::IReadFile* CSnapshotArchive::createAndOpenFile(irr::u32 index) {
    if (index >= names_.size()) return nullptr;
    // A copy that Irrlicht owns: the file may outlive the archive.
    return MemoryFile(fileSystem_, *bytes_[index], names_[index].c_str());
}

irr::u32 CSnapshotArchive::getFileCount() const {
    return static_cast<irr::u32>(names_.size());
}

const irr::io::path& CSnapshotArchive::getFileName(irr::u32 index) const {
    // An index out of range gets the empty path_.
    return index < names_.size() ? names_[index] : path_;
}

const irr::io::path& CSnapshotArchive::getFullFileName(irr::u32 index) const {
    return getFileName(index);
}

irr::u32 CSnapshotArchive::getFileSize(irr::u32 index) const {
    return index < bytes_.size() ? static_cast<irr::u32>(bytes_[index]->size()) : 0;
}

irr::s32 CSnapshotArchive::findFile(const irr::io::path& filename, bool isFolder) const {
    // Folders are never held, so a folder lookup never matches.
    return isFolder ? -1 : Find(filename);
}

CSnapshotUse::CSnapshotUse(irr::io::IFileSystem* fileSystem, FileSnapshot files,
                           CSnapshotArchive::ReadHook onRead)
    : fileSystem_(fileSystem),
      archive_(new CSnapshotArchive(fileSystem, std::move(files), std::move(onRead))) {
    // The file system takes the archive without grabbing it, and drops it when it is
    // removed: the reference made here is the file system's, the one grabbed ours.
    archive_->grab();
    added_ = fileSystem_->addFileArchive(archive_);
    if (!added_) return;
    // This moves the archive just added, the last, by minus (count - 1): with three archives,
    // index 2 moves by -2 to the front.
    fileSystem_->moveFileArchive(fileSystem_->getFileArchiveCount() - 1,
                                 -static_cast<irr::s32>(fileSystem_->getFileArchiveCount() - 1));
}

CSnapshotUse::~CSnapshotUse() {
    // When removal succeeded, the file system dropped its own reference; otherwise that reference
    // is dropped here, and then ours.
    if (!added_ || !fileSystem_->removeFileArchive(archive_)) archive_->drop();
    archive_->drop();
}

}  // namespace kove
