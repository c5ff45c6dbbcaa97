// kove_irrlicht_probe: the probe server (ProbeChannel.h), started once by the engine with
// its socket as descriptor kProbeSocketFd.
//
// It makes Irrlicht's null device once, with textures that keep their pixels
// (PixelTextures.h) and the texture creation flags the engine sets, keeps the level
// archives each engine sent it, and keeps a loading process forked ahead of the next
// request (a fork costs milliseconds; a request does not wait for it). The loading
// process adds the level archives of the server's last request while it waits, then takes
// one request: in the engine's working folder, with the request's level archives added
// from disk, it loads the file as plain Irrlicht does (getMesh, getTexture, getFont),
// fills the answer from what the load made (MeshExtraction.h, PictureExtraction.h,
// FontExtraction.h) and sends it, or why there is none, to the engine itself; then it
// ends. A spare found stopped or ended when a request comes, or before it took its
// request, is ended and the request handed to another.
//
// The limits are the server's policy (SProbeLimits: kProbeLimits, unless the engine said
// others before its first request). Each loading process runs under hard limits of CPU
// time and memory at the most any load may have, which it cannot raise (the memory not
// under AddressSanitizer, whose shadow memory takes terabytes of address space); the
// server holds it to the limits of the bytes it read as the kernel counts them
// (/proc/<pid>/io rchar: what a loader only looks up or skips does not count), its CPU
// time, resident memory and wall-clock time, looked at every few milliseconds. Nothing
// the loading process writes decides how it is judged. The server tells the engine it is
// alive while a load runs, and how a load ended that did not answer (crashed, killed,
// failed). It ends when the engine's end of the socket closes, the program that started
// it ends (killed outright too), or the engine ends it (SIGTERM), and takes with it every
// process it started: it leads a process group of its own, and a loading process ends
// with it. A file-size limit inherited from the program is raised as far as it may be,
// and a write past it fails instead of ending a process: an answer larger than it goes in
// packets instead of a memory file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kove/irrlicht/gate/format/MediaLoad.h"
#include "kove/irrlicht/gate/format/ProbeChannel.h"
#include "kove/irrlicht/gate/probe/FontExtraction.h"
#include "kove/irrlicht/gate/probe/MeshExtraction.h"
#include "kove/irrlicht/gate/probe/PictureExtraction.h"
#include "kove/irrlicht/gate/probe/ProbeLimits.h"

#if defined(__SANITIZE_ADDRESS__)
#define KOVE_PROBE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOVE_PROBE_ASAN 1
#endif
#endif

#ifdef KOVE_PROBE_ASAN
// The loading process leaves by _exit once it knows its answer; what it still holds is
// no leak. A crash ends it by its signal, as without the sanitizer.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
}
#endif

namespace {
using namespace kove;
using Clock = std::chrono::steady_clock;

// How often the server looks at the limits of a running load or a spare that prepares.
constexpr int kLoadPollMilliseconds = 5;

// The level archives an engine sent, in order, and for each the count of archives the
// server had taken when it came (a spare forked before has not got it).
struct SArchiveList {
    std::vector<std::string> paths;
    std::vector<std::uint64_t> arrivals;
};
using ArchiveLists = std::map<std::uint64_t, SArchiveList>;

// Adds the archive to its list when it is the list's next (one the list holds is
// another thread's copy).
void Append(ArchiveLists& lists, const SLevelArchive& archive, std::uint64_t arrival) {
    SArchiveList& list = lists[archive.list];
    if (archive.index != list.paths.size()) return;
    list.paths.push_back(archive.path);
    list.arrivals.push_back(arrival);
}

// Sets the loading process's limits for its whole life, soft and hard alike, so that it
// cannot raise them: the most the policy gives any load, and a second of CPU time more,
// so that the server (which holds it to the limits of the bytes it read) ends it first
// and says why. A process whose limits cannot be set ends.
void SetHardLimits(const SProbeLimits& policy) {
    const SLimits most = LimitsFor(policy, kMostBytesCounted);
    const auto hold = [](int resource, rlim_t value) {
        rlimit limit{};
        if (getrlimit(resource, &limit) != 0) _exit(kProbeNoLimits);
        limit.rlim_cur = limit.rlim_max = std::min(value, limit.rlim_max);
        if (setrlimit(resource, &limit) != 0) _exit(kProbeNoLimits);
    };
    hold(RLIMIT_CPU, static_cast<rlim_t>(std::ceil(most.cpuSeconds)) + 1);
#ifndef KOVE_PROBE_ASAN
    // Room for the program and its libraries besides what the load takes.
    hold(RLIMIT_AS, static_cast<rlim_t>(most.memoryBytes) * 2);
#endif
}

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

// The first archives of a list; nothing when the list does not hold that many.
const std::vector<std::string>* Archives(const ArchiveLists& lists, std::uint64_t list, std::uint64_t count) {
    static const std::vector<std::string> kNone;
    if (count == 0) return &kNone;
    const auto found = lists.find(list);
    return found != lists.end() && found->second.paths.size() >= count ? &found->second.paths : nullptr;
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

// The wait status of a process that ended with the code.
int ExitStatus(int code) {
    return (code & 0xff) << 8;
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

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Sets a signal's disposition; false when it cannot be.
bool SetSignal(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    return sigemptyset(&action.sa_mask) == 0 && sigaction(signal, &action, nullptr) == 0;
}

// Sends the status; false when it could not be sent (a request whose engine is gone
// needs none).
bool SendStatus(int socket, const SLoadStatus& status, int answerFile = -1) {
    return SendPacket(socket, EncodeStatus(status),
                      answerFile >= 0 ? std::vector<int>{answerFile} : std::vector<int>());
}

SLoadStatus EndedWith(int code) {
    SLoadStatus status;
    status.started = true;
    status.status = ExitStatus(code);
    return status;
}

// The descriptor a spare loading process keeps its socket to the server on, and what it
// says there: that it is ready for its request, and that it took it.
constexpr int kSpareSocketFd = kProbeSocketFd + 1;
constexpr char kSpareReady = 'R';
constexpr char kSpareTook = 'T';
// The most spare loading processes kept.
constexpr std::size_t kMostSpares = 4;

// A loading process: forked from the server before its request comes, so that a
// request does not wait for a fork. It holds nothing of the server's but Irrlicht's
// device, its copy of the level archives the server was sent, and its own socket. Under
// the hard limits of the policy it adds the level archives of the server's last request
// (Prepare) and says it is ready; then it takes the level archives the server was sent
// since it was forked that the request counts, one request (a packet of ProbeChannel.h
// with its two descriptors), says it took it, loads it and sends the engine its
// SLoadStatus with the answer. It ends with 0 once the engine was sent its status and
// answer; with the code of ProbeChannel.h that says why when they could not be sent; at
// once, when the server ends before the request comes.
[[noreturn]] void ServeOneLoad(irr::IrrlichtDevice* device, int socket, pid_t server,
                               const SProbeLimits& policy, ArchiveLists& lists, const SProbeRequest& last) {
    if (dup2(socket, kSpareSocketFd) < 0 || close_range(kSpareSocketFd + 1, ~0U, 0) != 0 ||
        close(kProbeSocketFd) != 0)
        _exit(kProbeBadCall);
    // Ended with the server: a load the server no longer watches does not run on.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != server || !SetSignal(SIGTERM, SIG_DFL))
        _exit(kProbeBadCall);
    SetHardLimits(policy);
    const SPrepared prepared = Prepare(device->getFileSystem(), lists, last);
    // A server that is gone finds nobody to tell.
    if (!SendPacket(kSpareSocketFd, std::string(1, kSpareReady), {})) _exit(0);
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
    CAnswerWriter writer;
    std::string reason;
    int result = kProbeFailed;
    try {
        result = LoadRequest(device, *request, prepared, lists, fds[kFolderFd], writer, reason);
    } catch (...) {
        result = kProbeFailed;
    }
    SLoadStatus status = EndedWith(result);
    if (result == kProbeUnanswered) status.reason = reason.substr(0, kMaxLoadReasonBytes);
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

// A loading process as the server watches it: a spare, then a load.
struct SProcess {
    pid_t pid = -1;
    int socket = -1;  // the server's end
    int ended = -1;   // readable once it has ended (pidfd)
    int statm = -1;   // its /proc/<pid>/statm
    int io = -1;      // its /proc/<pid>/io
    clockid_t cpuClock{};
    bool hasCpuClock = false;
    SProbeLimits policy{};
    std::uint64_t forkedAt = 0;  // the archives the server had taken when it was forked
    bool ready = false;          // it prepared its archives
    bool took = false;           // it took its request
};

// A request handed to a loading process.
struct SLoad {
    SProcess process;
    SProbeRequest request;
    // The request's packet and descriptors, kept until the process took it: one found
    // stopped or ended before is handed to another.
    std::string packet;
    std::vector<int> fds;
    int answer = -1;  // the socket the engine waits on
    Clock::time_point start;
    Clock::time_point lastHeartbeat;
    EProbeKill killed = kNotKilled;
    std::uint64_t bytesRead = 0;  // at the last look
    int hands = 0;                // the processes it was handed to
};

// The most processes one request is handed to: one that ends before it takes any (its
// level archives crash it, say) is not handed on without end.
constexpr int kMostHands = 3;

void CloseAll(std::vector<int>& fds) {
    for (int fd : fds)
        close(fd);
    fds.clear();
}

// The resident memory of the process whose statm is open, in bytes; 0 when it cannot be read.
std::uint64_t ResidentBytes(int statm) {
    char text[128];
    const ssize_t got = statm >= 0 ? pread(statm, text, sizeof text - 1, 0) : -1;
    if (got <= 0) return 0;
    text[got] = '\0';
    unsigned long long size = 0, resident = 0;
    if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// The bytes the process whose io is open read, as the kernel counts them (read, pread
// and their like); 0 when it cannot be read.
std::uint64_t BytesRead(int io) {
    char text[256];
    const ssize_t got = io >= 0 ? pread(io, text, sizeof text - 1, 0) : -1;
    if (got <= 0) return 0;
    text[got] = '\0';
    unsigned long long rchar = 0;
    if (std::sscanf(text, "rchar: %llu", &rchar) != 1) return 0;
    return rchar;
}

double CpuSeconds(clockid_t clock) {
    timespec time{};
    if (clock_gettime(clock, &time) != 0) return 0;
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// Whether the child has stopped or ended (it is not reaped here).
bool StoppedOrEnded(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
}

// Ends a process and lets go of what the server holds of it.
void Drop(SProcess& process) {
    if (process.pid > 0) {
        kill(process.pid, SIGKILL);
        while (waitpid(process.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (int fd : {process.socket, process.ended, process.statm, process.io})
        if (fd >= 0) close(fd);
    process = SProcess{};
}

// Reads what the process said: that it is ready, that it took its request. False when
// its socket has closed (it has ended).
bool ReadWords(SProcess& process) {
    for (;;) {
        char word = 0;
        const ssize_t got = recv(process.socket, &word, 1, MSG_DONTWAIT);
        if (got == 0) return false;
        if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (word == kSpareReady) process.ready = true;
        if (word == kSpareTook) process.took = true;
    }
}

// The probe server: Irrlicht's device, the engines' level archives and limits, the spare
// loading processes, the loads that run.
class CServer {
public:
    explicit CServer(irr::IrrlichtDevice* device) : device_(device) {}

    // Forks one more spare loading process when there are fewer than wanted. One that
    // cannot be made is not asked for again until a request finds none.
    void TopUp() {
        if (WantsSpares() && !MakeSpare()) wantedSpares_ = spares_.size();
    }

    // Whether spares are wanted that are not made yet.
    bool WantsSpares() const { return spares_.size() < wantedSpares_; }

    // Takes one packet of the engine's; its descriptors are closed here unless a load
    // keeps them.
    void Take(const std::string& packet, std::vector<int>& fds) {
        const std::optional<SProbePacket> decoded = DecodePacket(packet);
        const SProbeRequest* request = decoded ? std::get_if<SProbeRequest>(&*decoded) : nullptr;
        if (!request || fds.size() != kRequestFds) {
            CloseAll(fds);
            if (decoded) std::visit([this](const auto& said) { Heed(said); }, *decoded);
            return;
        }
        if (!Archives(lists_, request->archiveList, request->archives)) {
            SendStatus(fds[kAnswerFd], EndedWith(kProbeBadCall));
            CloseAll(fds);
            return;
        }
        last_ = *request;
        SLoad load;
        load.request = *request;
        load.packet = packet;
        load.answer = fcntl(fds[kAnswerFd], F_DUPFD_CLOEXEC, 0);
        load.fds.swap(fds);
        load.start = load.lastHeartbeat = Clock::now();
        Hand(std::move(load));
    }

    // Looks at every process: the spares that prepare (their word, their end, their
    // limits), and the loads: which took their request, which ended and how, the limits
    // of the others; and tells the engines whose loads run on that they do.
    void LookAtProcesses() {
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < spares_.size();) {
            SProcess& spare = spares_[i];
            std::uint64_t bytesRead = 0;
            if (!spare.ready && (!ReadWords(spare) || PastLimits(spare, bytesRead) != kNotKilled)) {
                // Not made again until a request finds no spare: it would end the same way.
                Drop(spare);
                spares_.erase(spares_.begin() + static_cast<std::ptrdiff_t>(i));
                wantedSpares_ = spares_.size();
                continue;
            }
            ++i;
        }
        std::vector<SLoad> again;
        for (std::size_t i = 0; i < loads_.size();) {
            SLoad& load = loads_[i];
            if (!load.process.took) {
                ReadWords(load.process);
                if (load.process.took) {
                    load.packet.clear();
                    CloseAll(load.fds);
                } else if (load.hands < kMostHands && StoppedOrEnded(load.process.pid)) {
                    Drop(load.process);
                    again.push_back(std::move(load));
                    Remove(i);
                    continue;
                }
            }
            if (Ended(load)) {
                Close(load);
                Remove(i);
                continue;
            }
            Hold(load, now);
            ++i;
        }
        for (SLoad& load : again)
            Hand(std::move(load));
    }

    // What the server waits on besides the engine: the ends of the running loads, the
    // word of the loads that have not taken their request and of the spares that prepare.
    void PollSet(std::vector<pollfd>& set) const {
        for (const SLoad& load : loads_) {
            if (load.process.ended >= 0) set.push_back({load.process.ended, POLLIN, 0});
            if (!load.process.took) set.push_back({load.process.socket, POLLIN, 0});
        }
        for (const SProcess& spare : spares_)
            if (!spare.ready) set.push_back({spare.socket, POLLIN, 0});
    }

    // How long the server may sleep: until the next look at the limits of a load or of a
    // spare that prepares.
    int PollMilliseconds(int idle) const {
        const bool preparing =
            std::any_of(spares_.begin(), spares_.end(), [](const SProcess& spare) { return !spare.ready; });
        return loads_.empty() && !preparing ? idle : kLoadPollMilliseconds;
    }

private:
    void Heed(const SProbeRequest&) {}

    // An archive of a list more; one the server has (another thread's copy) is passed over.
    void Heed(const SLevelArchive& archive) {
        const std::size_t before = lists_[archive.list].paths.size();
        Append(lists_, archive, archivesTaken_ + 1);
        if (lists_[archive.list].paths.size() > before) ++archivesTaken_;
    }

    void Heed(const SForgetArchives& forget) { lists_.erase(forget.list); }

    // The limits of the loads from now on: the spares forked under others are ended.
    void Heed(const SProbeLimits& policy) {
        if (policy == policy_) return;
        policy_ = policy;
        for (SProcess& spare : spares_)
            Drop(spare);
        spares_.clear();
    }

    // Hands the load to a spare loading process, one that is ready first, and watches it;
    // the spare is sent first the level archives the request counts that came since it
    // was forked. Spares that have stopped or ended, or lack more archives than a spare is
    // sent, are ended on the way. The engine is told at once when no process can take it. A
    // request that finds no spare ready asks for one more next time (up to kMostSpares).
    void Hand(SLoad load) {
        for (std::size_t attempt = 0; attempt < kMostSpares + 2; ++attempt) {
            constexpr std::size_t kNone = ~std::size_t(0);
            std::size_t ready = kNone, any = kNone;
            for (std::size_t i = 0; i < spares_.size();) {
                SProcess& spare = spares_[i];
                if (!ReadWords(spare) || StoppedOrEnded(spare.pid) || !Held(spare, load.request)) {
                    Drop(spare);
                    spares_.erase(spares_.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                if (spare.ready && ready == kNone) ready = i;
                if (any == kNone) any = i;
                ++i;
            }
            if (ready == kNone)
                wantedSpares_ = std::min(std::max(wantedSpares_, spares_.size()) + 1, kMostSpares);
            std::size_t chosen = ready != kNone ? ready : any;
            if (chosen == kNone) {
                if (!MakeSpare()) break;
                chosen = spares_.size() - 1;
            }
            SProcess process = spares_[chosen];
            spares_.erase(spares_.begin() + static_cast<std::ptrdiff_t>(chosen));
            if (SendLacking(process, load.request) && SendPacket(process.socket, load.packet, load.fds)) {
                load.process = process;
                ++load.hands;
                loads_.push_back(std::move(load));
                // The next request does not wait for a fork.
                TopUp();
                return;
            }
            // A spare that is gone (killed by the system): another is tried.
            Drop(process);
        }
        if (load.answer >= 0) SendStatus(load.answer, SLoadStatus{});
        Close(load);
    }

    // How many of the archives the request counts the spare holds (its copy of the list
    // is the server's as it was when it was forked); nothing when it was forked under other
    // limits, or lacks more of them than a spare is sent.
    std::optional<std::uint64_t> Held(const SProcess& spare, const SProbeRequest& request) const {
        if (!(spare.policy == policy_)) return std::nullopt;
        if (request.archives == 0) return 0;
        const auto found = lists_.find(request.archiveList);
        if (found == lists_.end() || found->second.arrivals.size() < request.archives) return std::nullopt;
        const std::vector<std::uint64_t>& arrivals = found->second.arrivals;
        const auto end = arrivals.begin() + static_cast<std::ptrdiff_t>(request.archives);
        const auto held = static_cast<std::uint64_t>(std::upper_bound(arrivals.begin(), end, spare.forkedAt) -
                                                     arrivals.begin());
        std::size_t bytes = 0;
        for (std::uint64_t i = held; i < request.archives; ++i)
            bytes += found->second.paths[i].size() + 64;
        if (bytes > kMaxRequestBytes) return std::nullopt;
        return held;
    }

    // Sends the spare the archives the request counts that it lacks, each in a packet of
    // its own (they fit its socket: Held); false when they could not be sent.
    bool SendLacking(const SProcess& spare, const SProbeRequest& request) const {
        const std::optional<std::uint64_t> held = Held(spare, request);
        if (!held) return false;
        for (std::uint64_t i = *held; i < request.archives; ++i) {
            const SLevelArchive archive{request.archiveList, i, lists_.at(request.archiveList).paths[i]};
            if (!SendPacket(spare.socket, EncodePacket(archive), {})) return false;
        }
        return true;
    }

    // Forks one more spare loading process; false when it cannot be.
    bool MakeSpare() {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
        const pid_t server = getpid();
        SProcess spare;
        spare.pid = fork();
        if (spare.pid == 0) ServeOneLoad(device_, ends[1], server, policy_, lists_, last_);
        close(ends[1]);
        spare.socket = ends[0];
        if (spare.pid < 0) {
            Drop(spare);
            return false;
        }
        const std::string proc = "/proc/" + std::to_string(spare.pid);
        spare.ended = static_cast<int>(syscall(SYS_pidfd_open, spare.pid, 0));
        spare.statm = open((proc + "/statm").c_str(), O_RDONLY | O_CLOEXEC);
        spare.io = open((proc + "/io").c_str(), O_RDONLY | O_CLOEXEC);
        spare.hasCpuClock = clock_getcpuclockid(spare.pid, &spare.cpuClock) == 0;
        spare.policy = policy_;
        spare.forkedAt = archivesTaken_;
        spares_.push_back(spare);
        return true;
    }

    // Which limit of the bytes it read the process has passed, by its CPU time and
    // memory; the bytes read.
    EProbeKill PastLimits(const SProcess& process, std::uint64_t& bytesRead) const {
        bytesRead = std::max(bytesRead, BytesRead(process.io));
        const SLimits limits = LimitsFor(process.policy, bytesRead);
        if (ResidentBytes(process.statm) > limits.memoryBytes) return kKilledForMemory;
        if (process.hasCpuClock && CpuSeconds(process.cpuClock) > limits.cpuSeconds) return kKilledForCpuTime;
        return kNotKilled;
    }

    // Whether the load's process has ended; when it ended without answering the engine,
    // the engine is told how.
    bool Ended(SLoad& load) {
        int status = 0;
        rusage usage{};
        const pid_t waited = wait4(load.process.pid, &status, WNOHANG, &usage);
        if (waited == 0) return false;
        SLoadStatus said;
        if (waited == load.process.pid) {
            // Ended with 0 once the engine had its answer.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && load.killed == kNotKilled) return true;
            said.started = true;
            said.status = status;
            said.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
        } else if (errno == EINTR) {
            return false;
        } else {
            // How it ended is not known: nothing is said of the file.
            kill(load.process.pid, SIGKILL);
        }
        said.killed = load.killed;
        said.limits = LimitsFor(load.process.policy, std::max(load.bytesRead, BytesRead(load.process.io)));
        if (load.answer >= 0) SendStatus(load.answer, said);
        return true;
    }

    // Holds a running load to the limits of the bytes it read, and tells its engine it runs.
    void Hold(SLoad& load, Clock::time_point now) {
        if (load.killed == kNotKilled) {
            load.killed = PastLimits(load.process, load.bytesRead);
            if (load.killed == kNotKilled && std::chrono::duration<double>(now - load.start).count() >
                                                 LimitsFor(load.process.policy, load.bytesRead).wallSeconds)
                load.killed = kKilledForWallTime;
            if (load.killed != kNotKilled) kill(load.process.pid, SIGKILL);
        }
        if (load.answer < 0 || now - load.lastHeartbeat < kHeartbeat) return;
        load.lastHeartbeat = now;
        if (SendHeartbeat(load.answer)) return;
        // Nobody waits for the answer any more.
        kill(load.process.pid, SIGKILL);
        close(load.answer);
        load.answer = -1;
    }

    // Closes what the server holds of the load; its process is reaped.
    static void Close(SLoad& load) {
        if (load.answer >= 0) close(load.answer);
        load.answer = -1;
        CloseAll(load.fds);
        for (int fd : {load.process.socket, load.process.ended, load.process.statm, load.process.io})
            if (fd >= 0) close(fd);
        load.process = SProcess{};
    }

    void Remove(std::size_t i) {
        if (i + 1 < loads_.size()) loads_[i] = std::move(loads_.back());
        loads_.pop_back();
    }

    static constexpr Clock::duration kHeartbeat =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kProbeHeartbeatSeconds));

    irr::IrrlichtDevice* device_;
    SProbeLimits policy_ = kProbeLimits;
    ArchiveLists lists_;
    std::uint64_t archivesTaken_ = 0;
    SProbeRequest last_{EMediaRequest::kMesh, {}, 0, 0};  // the last request taken
    std::vector<SProcess> spares_;                        // the oldest first
    std::size_t wantedSpares_ = 1;
    std::vector<SLoad> loads_;
};

// The probe program starts with every signal blocked (MediaProbe.h): one sent to the
// program's process group before it had a session of its own is dropped (a signal set
// to be ignored is dropped), then every signal let through at its default.
bool DropSignalsOfTheProgramsGroup() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        // The C library's own signals (between the classic ones and SIGRTMIN) are no one else's.
        if (signal == SIGKILL || signal == SIGSTOP || (signal >= 32 && signal < SIGRTMIN)) continue;
        if (sigismember(&pending, signal) == 1 &&
            (!SetSignal(signal, SIG_IGN) || !SetSignal(signal, SIG_DFL)))
            return false;
    }
    sigset_t none;
    return sigemptyset(&none) == 0 && sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
}

// A limit inherited from the program raised as far as it may be: the file size (a write
// past the hard limit then fails with EFBIG instead of ending the process with SIGXFSZ),
// and the descriptors (each level archive a load adds holds one, as in plain Irrlicht).
bool LiftInheritedLimits() {
    for (const int resource : {RLIMIT_FSIZE, RLIMIT_NOFILE}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) != 0) return false;
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(resource, &limit) != 0) return false;
    }
    return SetSignal(SIGXFSZ, SIG_IGN);
}

// Ends every process the probe started, and the probe: the process group it leads.
[[noreturn]] void EndAll() {
    std::fflush(nullptr);
    if (getpgrp() == getpid()) kill(0, SIGKILL);
    _exit(0);
}

// The engine ends the server by SIGTERM (through the descriptor of its process): the
// server ends every process it started with it, its process group, one it forked a
// moment before and that is not yet bound to end with it included (stopped there, it
// would never be). A loading process puts the signal back to its default; one forked a
// moment before, that has not yet, just ends.
void EndAllOnSignal(int) {
    if (getpgrp() == getpid()) kill(0, SIGKILL);
    _exit(0);
}

// How often the parent is looked at where the system cannot say when it ends.
constexpr int kParentPollMilliseconds = 200;

}  // namespace

int main() {
    // Loads are waited for one by one; a lost engine is seen as the socket's end.
    if (!DropSignalsOfTheProgramsGroup() || !SetSignal(SIGCHLD, SIG_DFL) || !SetSignal(SIGPIPE, SIG_IGN) ||
        !SetSignal(SIGTERM, &EndAllOnSignal) || !LiftInheritedLimits())
        return kProbeNoSetup;
    // The program that started the probe: readable once it has ended.
    const pid_t program = getppid();
    const int programEnded = static_cast<int>(syscall(SYS_pidfd_open, program, 0));
    if (getppid() != program) EndAll();
    irr::SIrrlichtCreationParameters parameters;
    parameters.DriverType = irr::video::EDT_NULL;
    parameters.LoggingLevel = irr::ELL_NONE;
    irr::IrrlichtDevice* device = irr::createDeviceEx(parameters);
    if (!device) return kProbeNoDevice;
    // As the engine sets its driver: pictures are kept in 32 bits.
    device->getVideoDriver()->setTextureCreationFlag(irr::video::ETCF_ALWAYS_32_BIT, true);
    CServer server(device);
    // Made now, so that the first request does not wait for it either.
    server.TopUp();
    if (!SendPacket(kProbeSocketFd, "K", {})) EndAll();
    std::string packet;
    std::vector<int> fds;
    std::vector<pollfd> watched;
    for (;;) {
        watched.assign({{kProbeSocketFd, POLLIN, 0}, {programEnded, POLLIN, 0}});
        server.PollSet(watched);
        // Spares still wanted are made one at a time between requests.
        const int count = poll(
            watched.data(), watched.size(),
            server.WantsSpares() ? 0
                                 : server.PollMilliseconds(programEnded >= 0 ? -1 : kParentPollMilliseconds));
        if (count < 0 && errno != EINTR) break;
        if (getppid() != program || (count > 0 && watched[1].revents != 0)) break;
        server.LookAtProcesses();
        if (count <= 0 || watched[0].revents == 0) {
            if (count == 0) server.TopUp();
            continue;
        }
        errno = 0;
        if (!ReceivePacket(kProbeSocketFd, packet, fds, kMaxRequestBytes)) {
            // A packet too long to take is refused (a request's engine sees its answer's
            // socket close); anything else is the engine's end.
            if (errno == EMSGSIZE) continue;
            break;
        }
        server.Take(packet, fds);
    }
    EndAll();
}
