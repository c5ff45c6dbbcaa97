// kove_irrlicht_probe: the probe server (ProbeChannel.h), started once by the engine with
// its socket as descriptor kProbeSocketFd.
//
// It makes Irrlicht's null device once, with textures that keep their pixels
// (PixelTextures.h) and the texture creation flags the engine sets, and keeps one loading
// process forked ahead of the next request (a fork costs milliseconds; a request does not
// wait for it). The loading process takes one request: in the engine's working folder,
// with the engine's level archives added from disk, it loads the file as plain Irrlicht
// does (getMesh, getTexture, getFont), fills the answer from what the load made
// (ProbeAnswer.h), writes it (or why there is none) into a sealed memory file and sends it
// to the engine itself; then it ends. Every file Irrlicht opens by name counts its size
// toward the load's limits. The CPU time and memory are limited in the loading process
// (the memory not under AddressSanitizer, whose shadow memory takes terabytes of address
// space); the server waits for each loading process, looks at its memory and wall-clock
// time, tells the engine it is alive while it waits, and tells the engine how a load
// ended that did not answer (crashed, killed, failed). The server ends when the engine's
// end of the socket closes, the program that started it ends (killed outright too), or
// the engine ends it (SIGTERM), and takes with it every process it started: it leads a
// process group of its own, and a loading process ends with it. A file-size limit
// inherited from the program is raised as far as it may be, and a write past it fails
// instead of ending a process.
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
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kove/irrlicht/gate/MediaLoad.h"
#include "kove/irrlicht/gate/ProbeAnswer.h"
#include "kove/irrlicht/gate/ProbeChannel.h"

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

// The largest request packet.
constexpr std::size_t kMaxRequestBytes = 1 << 20;
// How often the server looks at the memory and time of a running load.
constexpr int kLoadPollMilliseconds = 5;

// Sets the loading process's limits for the bytes read so far. The hard limits stay,
// so that they can grow as the load reads more. A load whose limits cannot be set ends.
void Limit(const SLimits& limits) {
    rlimit cpu{};
    if (getrlimit(RLIMIT_CPU, &cpu) != 0) _exit(kProbeNoLimits);
    cpu.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(std::ceil(limits.cpuSeconds)), cpu.rlim_max);
    if (setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(kProbeNoLimits);
#ifndef KOVE_PROBE_ASAN
    // Room for the program and its libraries besides what the load takes.
    rlimit address{};
    if (getrlimit(RLIMIT_AS, &address) != 0) _exit(kProbeNoLimits);
    address.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(limits.memoryBytes) * 2, address.rlim_max);
    if (setrlimit(RLIMIT_AS, &address) != 0) _exit(kProbeNoLimits);
#endif
}

// What the loading process's limits grow with: the bytes read, and the request's
// limits once it came (none while the process waits for it).
struct SCounting {
    std::atomic<std::uint64_t>& bytesRead;
    const SProbeLimits* limits = nullptr;
};

void CountRead(SCounting& counting, std::uint64_t bytes) {
    counting.bytesRead += bytes;
    if (counting.limits) Limit(LimitsFor(*counting.limits, counting.bytesRead));
}

// Counts the size on disk of every file Irrlicht opens by name toward the load's limits,
// first among the file system's archives; it opens no file itself, so that Irrlicht goes
// on to its own search. A FIFO or a device (which would hold the load until its limit) is
// opened as an empty file: the load goes on without it.
class CReadCounter : public irr::io::IFileArchive {
public:
    CReadCounter(irr::io::IFileSystem* fileSystem, SCounting& counting)
        : fileSystem_(fileSystem),
          files_(fileSystem->createEmptyFileList("", true, true)),
          counting_(counting) {}
    ~CReadCounter() override { files_->drop(); }

    irr::io::IReadFile* createAndOpenFile(const irr::io::path& filename) override {
        struct stat status {};
        if (stat(filename.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return nullptr;
        if (!S_ISREG(status.st_mode)) return fileSystem_->createMemoryReadFile(nothing_, 0, filename, false);
        CountRead(counting_, static_cast<std::uint64_t>(status.st_size));
        return nullptr;
    }
    irr::io::IReadFile* createAndOpenFile(irr::u32) override { return nullptr; }
    const irr::io::IFileList* getFileList() const override { return files_; }

private:
    irr::io::IFileSystem* fileSystem_;
    irr::io::IFileList* files_;
    SCounting& counting_;
    char nothing_[1] = {};
};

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

// Adds the level archives from disk, in order, after those the file system holds; an
// archive that cannot be opened any more is left out, as a file gone.
void AddArchives(irr::io::IFileSystem* fileSystem, std::vector<std::string>::const_iterator first,
                 std::vector<std::string>::const_iterator last) {
    for (; first != last; ++first)
        fileSystem->addFileArchive(first->c_str(), true, true, irr::io::EFAT_ZIP);
}

// The loading process's file system before its request: a counter of the bytes read
// first, then the level archives of the server's last request (a program's next request
// names them too, most often, with one more maybe): added while the process waits, so
// that the request does not wait for them.
struct SPrepared {
    std::vector<std::string> archives;
    irr::u32 archivesAdded = 0;
};

SPrepared Prepare(irr::io::IFileSystem* fileSystem, SCounting& counting, std::vector<std::string> archives) {
    // The file system holds an archive added this way without a reference of its own.
    fileSystem->addFileArchive(new CReadCounter(fileSystem, counting));
    const irr::u32 before = fileSystem->getFileArchiveCount();
    AddArchives(fileSystem, archives.begin(), archives.end());
    return {std::move(archives), fileSystem->getFileArchiveCount() - before};
}

// Brings the file system's level archives to the request's: those prepared when they
// begin the request's list, the rest added; else the prepared ones taken out first.
void AddRequestArchives(irr::io::IFileSystem* fileSystem, const SPrepared& prepared,
                        const std::vector<std::string>& archives) {
    if (prepared.archives.size() <= archives.size() &&
        std::equal(prepared.archives.begin(), prepared.archives.end(), archives.begin())) {
        AddArchives(fileSystem, archives.begin() + static_cast<std::ptrdiff_t>(prepared.archives.size()),
                    archives.end());
        return;
    }
    // The counter stays first.
    for (irr::u32 i = 0; i < prepared.archivesAdded; ++i)
        fileSystem->removeFileArchive(fileSystem->getFileArchiveCount() - 1);
    AddArchives(fileSystem, archives.begin(), archives.end());
}

// The loading process's work: in the engine's working folder, with the engine's level
// archives added, loads the request and writes the answer (or why there is none) to the
// answer file; its exit code.
int LoadRequest(irr::IrrlichtDevice* device, const SProbeRequest& request, const SPrepared& prepared,
                int folderFd, int answerFd) {
    if (fchdir(folderFd) != 0) return kProbeBadCall;
    AddRequestArchives(device->getFileSystem(), prepared, request.archives);
    CAnswerWriter writer;
    std::string reason;
    const int result = Probe(device, request, writer, reason);
    if (result == kProbeUnanswered && !WriteAll(answerFd, reason)) return kProbeNotWritten;
    if (result != 0) return result;
    return WriteAll(answerFd, writer.Bytes()) ? 0 : kProbeNotWritten;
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

// Sends the answer, with the answer file when there is one; false when it could not be
// sent (a request whose engine is gone needs none).
bool SendAnswer(int socket, const SProbeAnswer& answer, int answerFile = -1) {
    return SendPacket(socket, std::string(reinterpret_cast<const char*>(&answer), sizeof answer),
                      answerFile >= 0 ? std::vector<int>{answerFile} : std::vector<int>());
}

// The wait status of a process that ended with the code.
int ExitStatus(int code) {
    return (code & 0xff) << 8;
}

// The descriptor a spare loading process keeps its socket to the server on, and what it
// says there once it is ready for its request.
constexpr int kSpareSocketFd = kProbeSocketFd + 1;
constexpr char kSpareReady = 'R';
// The most spare loading processes kept.
constexpr std::size_t kMostSpares = 4;

// A loading process: forked from the server before its request comes, so that a
// request does not wait for a fork. It holds nothing of the server's but Irrlicht's
// device and its own socket. While it waits it adds the level archives of the server's
// last request (Prepare), under that request's limits, and says it is ready; then it
// takes one request (a packet of ProbeChannel.h with its two descriptors), loads it,
// writes the answer into a sealed memory file and sends the engine the SProbeAnswer with
// it. It ends with 0 once the engine was sent the answer; with the code of
// ProbeChannel.h that says why when it could not be sent; at once, when the server ends
// before the request comes.
[[noreturn]] void ServeOneLoad(irr::IrrlichtDevice* device, int socket, pid_t server,
                               std::atomic<std::uint64_t>* bytesRead, const SProbeRequest& last) {
    if (dup2(socket, kSpareSocketFd) < 0 || close_range(kSpareSocketFd + 1, ~0U, 0) != 0 ||
        close(kProbeSocketFd) != 0)
        _exit(kProbeBadCall);
    // Ended with the server: a load the server no longer watches does not run on.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != server || !SetSignal(SIGTERM, SIG_DFL))
        _exit(kProbeBadCall);
    // Held to the last request's limits while it prepares.
    Limit(LimitsFor(last.limits, *bytesRead));
    SCounting counting{*bytesRead};
    const SPrepared prepared = Prepare(device->getFileSystem(), counting, last.archives);
    // A server that is gone finds nobody to tell.
    if (!SendPacket(kSpareSocketFd, std::string(1, kSpareReady), {})) _exit(0);
    std::string packet;
    std::vector<int> fds;
    if (!ReceivePacket(kSpareSocketFd, packet, fds, kMaxRequestBytes)) _exit(0);
    const std::optional<SProbeRequest> request = DecodeRequest(packet);
    if (!request || fds.size() != kRequestFds) _exit(kProbeBadCall);
    counting.limits = &request->limits;
    Limit(LimitsFor(request->limits, *bytesRead));
    const int answerFile = memfd_create("kove-probe-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    int result = kProbeFailed;
    try {
        result = answerFile >= 0 ? LoadRequest(device, *request, prepared, fds[kFolderFd], answerFile)
                                 : kProbeNotWritten;
    } catch (...) {
        result = kProbeFailed;
    }
    // The engine reads the answer only when nothing can change it any more.
    if (answerFile >= 0 && fcntl(answerFile, F_ADD_SEALS, kAnswerSeals | F_SEAL_SEAL) != 0)
        result = kProbeNotWritten;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    SProbeAnswer answer{};
    answer.started = 1;
    answer.status = ExitStatus(result);
    answer.killed = kNotKilled;
    answer.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    answer.limits = LimitsFor(request->limits, *bytesRead);
    // The answer file goes with a load that wrote it, and with a reason.
    const bool withFile = result == 0 || result == kProbeUnanswered;
    std::fflush(nullptr);
    _exit(SendAnswer(fds[kAnswerFd], answer, withFile ? answerFile : -1)
              ? 0
              : (result ? result : kProbeNotWritten));
}

// A spare loading process and what the server watches it by.
struct SSpare {
    pid_t pid = -1;
    int socket = -1;  // the server's end
    bool ready = false;
    std::atomic<std::uint64_t>* bytesRead = nullptr;
};

// A running load.
struct SLoad {
    SSpare process;
    int ended = -1;   // readable when the process has ended (pidfd)
    int answer = -1;  // the socket the engine waits on
    int statm = -1;   // the process's /proc/<pid>/statm
    SProbeLimits limits{};
    Clock::time_point start;
    Clock::time_point lastHeartbeat;
    EProbeKill killed = kNotKilled;
};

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

void Release(SSpare& spare) {
    if (spare.socket >= 0) close(spare.socket);
    if (spare.bytesRead) munmap(spare.bytesRead, sizeof(std::atomic<std::uint64_t>));
    spare = SSpare{};
}

// The probe server: Irrlicht's device, a spare loading process, the loads that run.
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

    // Hands the request to a spare loading process, one that is ready first, and watches
    // it; the engine is told at once when no process can take it. A request that finds no
    // spare ready asks for one more next time (up to kMostSpares).
    void Start(const std::string& packet, const std::vector<int>& fds, const SProbeRequest& request) {
        last_ = request;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::size_t chosen = ReadySpare();
            if (chosen == spares_.size())
                wantedSpares_ = std::min(std::max(wantedSpares_, spares_.size()) + 1, kMostSpares);
            if (spares_.empty() && !MakeSpare()) break;
            const std::size_t taken = chosen < spares_.size() ? chosen : 0;
            SSpare spare = spares_[taken];
            spares_.erase(spares_.begin() + static_cast<std::ptrdiff_t>(taken));
            if (SendPacket(spare.socket, packet, fds)) {
                Watch(request, fds[kAnswerFd], spare);
                return;
            }
            // A spare that is gone (killed by the system): another is tried.
            Reap(spare.pid);
            Release(spare);
        }
        SendAnswer(fds[kAnswerFd], SProbeAnswer{});
    }

    // Looks at every load: how the ended ones ended, the limits of the others, and tells
    // the engines whose loads run on that they do.
    void LookAtLoads() {
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < loads_.size();) {
            if (Ended(loads_[i])) {
                Close(loads_[i]);
                loads_[i] = loads_.back();
                loads_.pop_back();
                continue;
            }
            Hold(loads_[i], now);
            ++i;
        }
    }

    // The pidfds of the running loads, after the ones given.
    void PollSet(std::vector<pollfd>& set) const {
        for (const SLoad& load : loads_)
            if (load.ended >= 0) set.push_back({load.ended, POLLIN, 0});
    }

    // How long the server may sleep: until the next look at a load's limits.
    int PollMilliseconds(int idle) const { return loads_.empty() ? idle : kLoadPollMilliseconds; }

private:
    // Forks one more spare loading process; false when it cannot be.
    bool MakeSpare() {
        SSpare spare;
        void* shared = mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) return false;
        spare.bytesRead = new (shared) std::atomic<std::uint64_t>(0);
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            Release(spare);
            return false;
        }
        spare.socket = ends[0];
        const pid_t server = getpid();
        spare.pid = fork();
        if (spare.pid == 0) ServeOneLoad(device_, ends[1], server, spare.bytesRead, last_);
        close(ends[1]);
        if (spare.pid < 0) {
            Release(spare);
            return false;
        }
        spares_.push_back(spare);
        return true;
    }

    // The first spare that said it is ready (the others may be warming up still), or
    // spares_.size().
    std::size_t ReadySpare() {
        for (std::size_t i = 0; i < spares_.size(); ++i) {
            SSpare& spare = spares_[i];
            char ready = 0;
            if (!spare.ready && recv(spare.socket, &ready, 1, MSG_DONTWAIT) == 1 && ready == kSpareReady)
                spare.ready = true;
            if (spare.ready) return i;
        }
        return spares_.size();
    }

    void Watch(const SProbeRequest& request, int answer, const SSpare& spare) {
        SLoad load;
        load.process = spare;
        load.ended = static_cast<int>(syscall(SYS_pidfd_open, load.process.pid, 0));
        load.answer = fcntl(answer, F_DUPFD_CLOEXEC, 0);
        load.statm =
            open(("/proc/" + std::to_string(load.process.pid) + "/statm").c_str(), O_RDONLY | O_CLOEXEC);
        load.limits = request.limits;
        load.start = load.lastHeartbeat = Clock::now();
        loads_.push_back(load);
        // The next request does not wait for a fork.
        TopUp();
    }

    // Whether the load's process has ended; when it ended without answering the engine,
    // the engine is told how.
    bool Ended(SLoad& load) {
        int status = 0;
        rusage usage{};
        const pid_t waited = wait4(load.process.pid, &status, WNOHANG, &usage);
        if (waited == 0) return false;
        SProbeAnswer answer{};
        if (waited == load.process.pid) {
            // Ended with 0 once the engine had its answer.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && load.killed == kNotKilled) return true;
            answer.started = 1;
            answer.status = status;
            answer.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
        } else if (errno == EINTR) {
            return false;
        } else {
            // How it ended is not known: nothing is said of the file.
            kill(load.process.pid, SIGKILL);
        }
        answer.killed = load.killed;
        answer.limits = LimitsFor(load.limits, *load.process.bytesRead);
        if (load.answer >= 0) SendAnswer(load.answer, answer);
        return true;
    }

    // Holds a running load to its wall-clock time and memory, and tells its engine it runs.
    void Hold(SLoad& load, Clock::time_point now) {
        const SLimits limits = LimitsFor(load.limits, *load.process.bytesRead);
        if (load.killed == kNotKilled) {
            if (std::chrono::duration<double>(now - load.start).count() > limits.wallSeconds)
                load.killed = kKilledForWallTime;
            else if (ResidentBytes(load.statm) > limits.memoryBytes)
                load.killed = kKilledForMemory;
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

    static void Close(SLoad& load) {
        for (int fd : {load.ended, load.answer, load.statm})
            if (fd >= 0) close(fd);
        Release(load.process);
    }

    static void Reap(pid_t pid) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

    static constexpr Clock::duration kHeartbeat =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kProbeHeartbeatSeconds));

    irr::IrrlichtDevice* device_;
    std::vector<SSpare> spares_;                                      // the oldest first
    SProbeRequest last_{EMediaRequest::kMesh, kProbeLimits, {}, {}};  // the last request taken
    std::size_t wantedSpares_ = 1;
    std::vector<SLoad> loads_;
};

void CloseAll(const std::vector<int>& fds) {
    for (int fd : fds)
        close(fd);
}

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

// A file-size limit inherited from the program (`ulimit -f`) raised as far as it may be;
// a write past the hard limit fails (EFBIG) instead of ending the process (SIGXFSZ).
bool LiftFileSizeLimit() {
    rlimit size{};
    if (getrlimit(RLIMIT_FSIZE, &size) != 0) return false;
    size.rlim_cur = size.rlim_max;
    return setrlimit(RLIMIT_FSIZE, &size) == 0 && SetSignal(SIGXFSZ, SIG_IGN);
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
        !SetSignal(SIGTERM, &EndAllOnSignal) || !LiftFileSizeLimit())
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
        server.LookAtLoads();
        if (count <= 0 || watched[0].revents == 0) {
            if (count == 0) server.TopUp();
            continue;
        }
        errno = 0;
        if (!ReceivePacket(kProbeSocketFd, packet, fds, kMaxRequestBytes)) {
            // A request too long to take is refused (its engine sees its answer's socket
            // close); anything else is the engine's end.
            if (errno == EMSGSIZE) continue;
            break;
        }
        const std::optional<SProbeRequest> request = DecodeRequest(packet);
        if (request && fds.size() == kRequestFds) server.Start(packet, fds, *request);
        CloseAll(fds);
    }
    EndAll();
}
