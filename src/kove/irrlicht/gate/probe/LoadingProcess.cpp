#include "kove/irrlicht/gate/probe/LoadingProcess.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <variant>

#include "kove/irrlicht/gate/format/MediaLoad.h"
#include "kove/irrlicht/gate/probe/FontExtraction.h"
#include "kove/irrlicht/gate/probe/MeshExtraction.h"
#include "kove/irrlicht/gate/probe/PictureExtraction.h"
#include "kove/irrlicht/gate/probe/ProbeLimits.h"

namespace kove {

namespace {

// Opens what is no regular file as an empty one, first among the file system's archives:
// a FIFO or a device Irrlicht opens by name (which would hold the load until its limit)
// leaves the load to go on without it. It opens no regular file itself, so that Irrlicht
// goes on to its own search.
class CSpecialFiles : public irr::io::IFileArchive {
public:
    explicit CSpecialFiles(irr::io::IFileSystem* fileSystem)
        : fileSystem_(fileSystem), files_(fileSystem->createEmptyFileList("", true, true)) {}
    ~CSpecialFiles() override { files_->drop(); }

    irr::io::IReadFile* createAndOpenFile(const irr::io::path& filename) override {
        struct stat status {};
        if (stat(filename.c_str(), &status) != 0 || S_ISDIR(status.st_mode) || S_ISREG(status.st_mode))
            return nullptr;
        return fileSystem_->createMemoryReadFile(nothing_, 0, filename, false);
    }
    irr::io::IReadFile* createAndOpenFile(irr::u32) override { return nullptr; }
    const irr::io::IFileList* getFileList() const override { return files_; }

private:
    irr::io::IFileSystem* fileSystem_;
    irr::io::IFileList* files_;
    char nothing_[1] = {};
};

// A level archive's file, read from the descriptor it was opened on a block at a time,
// as Irrlicht's own file reads it through the C library: a zip's entries are read a
// header at a time.
class CArchiveFile : public irr::io::IReadFile {
public:
    CArchiveFile(int fd, long size, const irr::io::path& name) : fd_(fd), size_(size), name_(name) {}
    ~CArchiveFile() override { close(fd_); }

    irr::s32 read(void* buffer, irr::u32 sizeToRead) override {
        auto* to = static_cast<char*>(buffer);
        irr::u32 done = 0;
        while (done < sizeToRead) {
            if (position_ >= blockStart_ && position_ < blockStart_ + static_cast<long>(blockBytes_)) {
                const auto from = static_cast<std::size_t>(position_ - blockStart_);
                const std::size_t some = std::min<std::size_t>(sizeToRead - done, blockBytes_ - from);
                std::memcpy(to + done, block_ + from, some);
                done += static_cast<irr::u32>(some);
                position_ += static_cast<long>(some);
                continue;
            }
            // A read of a block or more goes straight to the caller.
            const bool direct = sizeToRead - done >= sizeof block_;
            const ssize_t got = Read(direct ? to + done : block_, direct ? sizeToRead - done : sizeof block_);
            if (got <= 0) break;
            if (direct) {
                done += static_cast<irr::u32>(got);
                position_ += got;
            } else {
                blockStart_ = position_;
                blockBytes_ = static_cast<std::size_t>(got);
            }
        }
        return static_cast<irr::s32>(done);
    }
    bool seek(long finalPos, bool relativeMovement) override {
        const long to = relativeMovement ? position_ + finalPos : finalPos;
        if (to < 0) return false;
        position_ = to;
        return true;
    }
    long getSize() const override { return size_; }
    long getPos() const override { return position_; }
    const irr::io::path& getFileName() const override { return name_; }

private:
    ssize_t Read(char* to, std::size_t bytes) {
        ssize_t got = 0;
        do {
            got = pread(fd_, to, bytes, position_);
        } while (got < 0 && errno == EINTR);
        return got;
    }

    int fd_;
    long size_;
    long position_ = 0;
    irr::io::path name_;
    char block_[4096];
    long blockStart_ = 0;
    std::size_t blockBytes_ = 0;
};

// Adds the level archive from disk after those the file system holds, as Irrlicht's
// addFileArchive does with the ZIP type (case and folders ignored), but without comparing
// its name with every archive's held (a realpath each: thousands of archives would take
// minutes). One that cannot be opened any more, or is no regular file, is left out, as a
// file gone.
void AddArchive(irr::io::IFileSystem* fileSystem, const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return;
    }
    irr::io::IReadFile* file = new CArchiveFile(fd, static_cast<long>(status.st_size), path.c_str());
    irr::io::IFileArchive* archive = nullptr;
    for (irr::s32 i = static_cast<irr::s32>(fileSystem->getArchiveLoaderCount()) - 1; i >= 0 && !archive;
         --i) {
        irr::io::IArchiveLoader* loader = fileSystem->getArchiveLoader(static_cast<irr::u32>(i));
        if (!loader->isALoadableFileFormat(irr::io::EFAT_ZIP)) continue;
        file->seek(0);
        archive = loader->createArchive(file, true, true);
    }
    file->drop();
    // The file system holds an archive added this way without a reference of its own.
    if (archive && !fileSystem->addFileArchive(archive)) archive->drop();
}

bool HasVertices(irr::scene::IAnimatedMesh* mesh) {
    irr::scene::IMesh* frame = mesh->getMesh(0);
    if (!frame) return false;
    for (irr::u32 i = 0; i < frame->getMeshBufferCount(); ++i)
        if (frame->getMeshBuffer(i)->getVertexCount() > 0) return true;
    return false;
}

bool TakesExtension(irr::scene::ISceneManager* sceneManager, const std::string& name) {
    for (irr::u32 i = 0; i < sceneManager->getMeshLoaderCount(); ++i)
        if (sceneManager->getMeshLoader(i)->isALoadableFileExtension(name.c_str())) return true;
    return false;
}

// A mesh as the engine's Irrlicht would load it: a ".pk3" archive added and its level
// loaded under LevelNameOf, any other file by its name.
int ProbeMesh(irr::IrrlichtDevice* device, const std::string& path, CAnswerWriter& writer,
              std::string& reason) {
    std::string name = LevelNameOf(path);
    if (name.empty())
        name = path;
    else if (!device->getFileSystem()->addFileArchive(path.c_str(), true, true, irr::io::EFAT_ZIP))
        return kProbeNotRead;
    irr::scene::ISceneManager* sceneManager = device->getSceneManager();
    irr::scene::IAnimatedMesh* mesh = sceneManager->getMesh(name.c_str());
    if (!mesh) return TakesExtension(sceneManager, name) ? kProbeNotRead : kProbeNoLoader;
    // A damaged file Irrlicht read without complaint: nothing to draw, so not loaded.
    if (!HasVertices(mesh)) return kProbeEmpty;
    SMeshAnswer answer;
    if (!ExtractMesh(mesh, answer, reason)) return kProbeUnanswered;
    EncodeMesh(answer, writer);
    return 0;
}

int ProbeTexture(irr::IrrlichtDevice* device, const std::string& path, CAnswerWriter& writer,
                 std::string& reason) {
    irr::video::ITexture* texture = device->getVideoDriver()->getTexture(path.c_str());
    if (!texture) return kProbeNotRead;
    SPictureAnswer picture;
    if (!ExtractPicture(texture, picture, reason)) return kProbeUnanswered;
    EncodePicture(picture, writer);
    return 0;
}

int ProbeFont(irr::IrrlichtDevice* device, const std::string& path, CAnswerWriter& writer,
              std::string& reason) {
    irr::gui::IGUIFont* font = device->getGUIEnvironment()->getFont(path.c_str());
    if (!font) return kProbeNotRead;
    SFontAnswer answer;
    if (!ExtractFont(font, answer, reason)) return kProbeUnanswered;
    EncodeFont(answer, writer);
    return 0;
}

int Probe(irr::IrrlichtDevice* device, const SProbeRequest& request, CAnswerWriter& writer,
          std::string& reason) {
    switch (request.request) {
    case EMediaRequest::kMesh:
        return ProbeMesh(device, request.path, writer, reason);
    case EMediaRequest::kTexture:
        return ProbeTexture(device, request.path, writer, reason);
    case EMediaRequest::kFont:
        return ProbeFont(device, request.path, writer, reason);
    }
    return kProbeBadCall;
}

// The level archives a loading process added while it waited: the first of a list.
struct SPrepared {
    std::uint64_t list = 0;
    std::uint64_t archives = 0;
    irr::u32 added = 0;
};

// The loading process's file system before its request: the special files first, then
// the level archives of the server's last request (a program's next request names them
// too, most often, with one more maybe): added while the process waits, so that the
// request does not wait for them.
SPrepared Prepare(irr::io::IFileSystem* fileSystem, const ArchiveLists& lists, const SProbeRequest& last) {
    // The file system holds an archive added this way without a reference of its own.
    fileSystem->addFileArchive(new CSpecialFiles(fileSystem));
    const std::vector<std::string>* archives = Archives(lists, last.archiveList, last.archives);
    if (!archives) return {};
    const irr::u32 before = fileSystem->getFileArchiveCount();
    for (std::uint64_t i = 0; i < last.archives; ++i)
        AddArchive(fileSystem, (*archives)[i]);
    return {last.archiveList, last.archives, fileSystem->getFileArchiveCount() - before};
}

// Brings the file system's level archives to the request's: those prepared when they
// begin the request's, the rest added; else the prepared ones taken out first. False
// when the process does not hold the request's list.
bool AddRequestArchives(irr::io::IFileSystem* fileSystem, const SPrepared& prepared,
                        const ArchiveLists& lists, const SProbeRequest& request) {
    const std::vector<std::string>* archives = Archives(lists, request.archiveList, request.archives);
    if (!archives) return false;
    std::uint64_t from = prepared.archives;
    if (prepared.list != request.archiveList || prepared.archives > request.archives) {
        // The special files stay first.
        for (irr::u32 i = 0; i < prepared.added; ++i)
            fileSystem->removeFileArchive(fileSystem->getFileArchiveCount() - 1);
        from = 0;
    }
    for (std::uint64_t i = from; i < request.archives; ++i)
        AddArchive(fileSystem, (*archives)[i]);
    return true;
}

// The answer in a sealed memory file; -1 when it cannot be written there: a write, a
// truncation and an allocation of a memory file are all held to the file-size limit.
int AnswerFile(const std::string& bytes) {
    rlimit size{};
    if (getrlimit(RLIMIT_FSIZE, &size) != 0 ||
        (size.rlim_cur != RLIM_INFINITY && size.rlim_cur < bytes.size()))
        return -1;
    const int fd = memfd_create("kove-probe-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    // The engine reads the answer only when nothing can change it any more.
    if (!WriteAll(fd, bytes) || fcntl(fd, F_ADD_SEALS, kAnswerSeals | F_SEAL_SEAL) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends the answer in packets (no file-size limit holds a socket); false when it could
// not be. A channel the system keeps narrower than a part takes smaller ones.
bool SendAnswerParts(int socket, const std::string& bytes) {
    std::size_t partBytes = kAnswerPartBytes;
    std::string part;
    for (std::size_t at = 0; at < bytes.size();) {
        part.assign(1, kAnswerPart);
        part.append(bytes, at, partBytes);
        if (SendPacket(socket, part, {})) {
            at += part.size() - 1;
            continue;
        }
        if (errno != EMSGSIZE || partBytes <= 1024) return false;
        partBytes /= 2;
    }
    return true;
}

// The loading process's work: in the engine's working folder, with the request's level
// archives added, loads the request; its exit code, the answer in the writer or the
// reason there is none.
int LoadRequest(irr::IrrlichtDevice* device, const SProbeRequest& request, const SPrepared& prepared,
                const ArchiveLists& lists, int folderFd, CAnswerWriter& writer, std::string& reason) {
    if (fchdir(folderFd) != 0 || !AddRequestArchives(device->getFileSystem(), prepared, lists, request))
        return kProbeBadCall;
    return Probe(device, request, writer, reason);
}

// Memory a loading process writes first is new to it: on a virtual machine each page it
// first touches can cost tens of microseconds, many times what the kernel takes to fault
// in the same memory in one call. So a loading process keeps what its heap frees (blocks
// up to kHeapBlockBytes come from the heap, not from mappings of their own, and the heap
// is not trimmed), and grows its heap ahead of the load, faulted in (HeapForLoad,
// ProbeLimits.h): once it is ready, while it waits for its request, and then for the size
// of the file asked for. Under AddressSanitizer, whose allocator keeps freed blocks out of
// use, the heap is left as it is.
#ifndef KOVE_PROBE_ASAN
constexpr std::size_t kHeapBlockBytes = std::size_t(32) << 20;

void KeepHeap() {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapBlockBytes));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kMostHeapBytes * 4));
}

// Grows the heap by about so many bytes, faulted in: blocks taken, faulted in (as huge
// pages where they can be) and given back to the heap, which keeps them.
void GrowHeap(std::uint64_t bytes) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t kBlock = kHeapBlockBytes / 2;
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20, kPage = 4096;
    std::vector<void*> blocks;
    for (std::uint64_t grown = 0; grown < bytes; grown += kBlock) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, bytes - grown));
        void* block = std::malloc(size);
        if (!block) break;
        blocks.push_back(block);
        const auto at = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t hugeBegin = (at + kHuge - 1) & ~(kHuge - 1),
                             hugeEnd = (at + size) & ~(kHuge - 1);
        if (hugeEnd > hugeBegin)
            madvise(reinterpret_cast<void*>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
        // A kernel without it (before 5.14) says EINVAL: the pages then come as they are touched.
        const std::uintptr_t begin = (at + kPage - 1) & ~(kPage - 1), end = (at + size) & ~(kPage - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    }
    for (void* block : blocks)
        std::free(block);
#else
    (void)bytes;
#endif
}
#else
void KeepHeap() {}
void GrowHeap(std::uint64_t) {}
#endif

// The size of the file at the path (in the folder); 0 for what is no regular file.
std::uint64_t FileBytes(int folderFd, const std::string& path) {
    struct stat status {};
    if (fstatat(folderFd, path.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode)) return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

// The wait status of a process that ended with the code.
int ExitStatus(int code) {
    return (code & 0xff) << 8;
}

}  // namespace

bool Append(ArchiveLists& lists, const SLevelArchive& archive, std::uint64_t arrival) {
    SArchiveList& list = lists[archive.list];
    if (archive.index != list.paths.size()) return false;
    list.paths.push_back(archive.path);
    list.arrivals.push_back(arrival);
    return true;
}

const std::vector<std::string>* Archives(const ArchiveLists& lists, std::uint64_t list, std::uint64_t count) {
    static const std::vector<std::string> kNone;
    if (count == 0) return &kNone;
    const auto found = lists.find(list);
    return found != lists.end() && found->second.paths.size() >= count ? &found->second.paths : nullptr;
}

bool SetSignal(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    return sigemptyset(&action.sa_mask) == 0 && sigaction(signal, &action, nullptr) == 0;
}

bool SendStatus(int socket, const SLoadStatus& status, int answerFile) {
    return SendPacket(socket, EncodeStatus(status),
                      answerFile >= 0 ? std::vector<int>{answerFile} : std::vector<int>());
}

SLoadStatus EndedWith(int code) {
    SLoadStatus status;
    status.started = true;
    status.status = ExitStatus(code);
    return status;
}

[[noreturn]] void ServeOneLoad(irr::IrrlichtDevice* device, int socket, pid_t server,
                               const SProbeLimits& policy, ArchiveLists& lists, const SProbeRequest& last) {
    if (dup2(socket, kSpareSocketFd) < 0 || close_range(kSpareSocketFd + 1, ~0U, 0) != 0 ||
        close(kProbeSocketFd) != 0)
        _exit(kProbeBadCall);
    // Ended with the server: a load the server no longer watches does not run on.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != server || !SetSignal(SIGTERM, SIG_DFL))
        _exit(kProbeBadCall);
    SetHardLimits(policy);
    KeepHeap();
    const SPrepared prepared = Prepare(device->getFileSystem(), lists, last);
    // A server that is gone finds nobody to tell.
    if (!SendPacket(kSpareSocketFd, std::string(1, kSpareReady), {})) _exit(0);
    const std::uint64_t waitingHeap = HeapForLoad(policy, 0);
    GrowHeap(waitingHeap);
    std::string packet;
    std::vector<int> fds;
    std::optional<SProbePacket> decoded;
    for (;;) {
        if (!ReceivePacket(kSpareSocketFd, packet, fds, kMaxRequestBytes)) _exit(0);
        decoded = DecodePacket(packet);
        const SLevelArchive* archive = decoded ? std::get_if<SLevelArchive>(&*decoded) : nullptr;
        if (!archive || !fds.empty()) break;
        Append(lists, *archive, 0);
    }
    const SProbeRequest* request = decoded ? std::get_if<SProbeRequest>(&*decoded) : nullptr;
    if (!request || fds.size() != kRequestFds) _exit(kProbeBadCall);
    if (!SendPacket(kSpareSocketFd, std::string(1, kSpareTook), {})) _exit(0);
    GrowHeap(HeapForLoad(policy, FileBytes(fds[kFolderFd], request->path)) - waitingHeap);
    CAnswerWriter writer;
    std::string reason;
    int result = kProbeFailed;
    try {
        result = LoadRequest(device, *request, prepared, lists, fds[kFolderFd], writer, reason);
    } catch (...) {
        result = kProbeFailed;
    }
    SLoadStatus status = EndedWith(result);
    if (result == kProbeUnanswered) status.reason = reason;
    int answerFile = -1;
    if (result == 0) {
        answerFile = AnswerFile(writer.Bytes());
        status.answer = answerFile >= 0 ? EAnswerWay::kFile : EAnswerWay::kPackets;
        if (answerFile < 0) status.answerBytes = writer.Bytes().size();
    }
    std::fflush(nullptr);
    const bool sent =
        SendStatus(fds[kAnswerFd], status, answerFile) &&
        (status.answer != EAnswerWay::kPackets || SendAnswerParts(fds[kAnswerFd], writer.Bytes()));
    _exit(sent ? 0 : (result ? result : kProbeNotWritten));
}

}  // namespace kove
