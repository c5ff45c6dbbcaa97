// kove_irrlicht_probe: the probe server (ProbeChannel.h), started once by the engine with
// its socket as descriptor kProbeSocketFd.
//
// It makes Irrlicht's null device once, with textures that keep their pixels
// (PixelTextures.h) and the texture creation flags the engine sets, and forks for every
// request a watcher, which forks the loading process and holds it to its limits. The
// loading process works in the engine's working folder, adds the engine's level archives
// from disk, loads the request as plain Irrlicht does (getMesh, getTexture, getFont),
// fills the answer from what the load made (ProbeAnswer.h) and writes it into the answer
// file the watcher sends the engine. It ends with 0 when it wrote the answer, or with one
// of the codes of ProbeChannel.h. Every file Irrlicht opens by name counts its size
// toward the load's limits. The CPU time and memory are limited in the loading process
// (the memory not under AddressSanitizer, whose shadow memory takes terabytes of address
// space); the watcher looks at its memory and wall-clock time too, and tells the engine
// it is alive while it waits. The server ends when the engine's end of the socket closes
// or the program that started it ends (killed outright too), and takes with it every
// process it started: it leads a process group of its own. A file-size limit inherited
// from the program is raised as far as it may be, and a write past it fails instead of
// ending a process.
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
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
#include <fstream>
#include <map>
#include <string>
#include <thread>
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
// How often the watcher looks at the loading process, at first and at most.
constexpr std::chrono::microseconds kFirstPoll{100};
constexpr std::chrono::microseconds kLongestPoll{5000};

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

// Counts the size on disk of every file Irrlicht opens by name toward the load's limits,
// first among the file system's archives; it opens no file itself, so that Irrlicht goes
// on to its own search. A FIFO or a device (which would hold the load until its limit) is
// opened as an empty file: the load goes on without it.
class CReadCounter : public irr::io::IFileArchive {
public:
    using Counted = void (*)(std::uint64_t bytes, void* context);

    CReadCounter(irr::io::IFileSystem* fileSystem, Counted counted, void* context)
        : fileSystem_(fileSystem),
          files_(fileSystem->createEmptyFileList("", true, true)),
          counted_(counted),
          context_(context) {}
    ~CReadCounter() override { files_->drop(); }

    irr::io::IReadFile* createAndOpenFile(const irr::io::path& filename) override {
        struct stat status {};
        if (stat(filename.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return nullptr;
        if (!S_ISREG(status.st_mode)) return fileSystem_->createMemoryReadFile(nothing_, 0, filename, false);
        counted_(static_cast<std::uint64_t>(status.st_size), context_);
        return nullptr;
    }
    irr::io::IReadFile* createAndOpenFile(irr::u32) override { return nullptr; }
    const irr::io::IFileList* getFileList() const override { return files_; }

private:
    irr::io::IFileSystem* fileSystem_;
    irr::io::IFileList* files_;
    Counted counted_;
    void* context_;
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

// What the loading process's limits grow with.
struct SCounting {
    const SProbeRequest& request;
    std::atomic<std::uint64_t>& bytesRead;
};

void CountRead(std::uint64_t bytes, void* context) {
    auto* counting = static_cast<SCounting*>(context);
    counting->bytesRead += bytes;
    Limit(LimitsFor(counting->request.limits, counting->bytesRead));
}

// The loading process's work: in the engine's working folder, with the engine's level
// archives added from disk, loads the request and writes the answer (or why there is
// none) to the answer file; its exit code.
int LoadRequest(irr::IrrlichtDevice* device, const SProbeRequest& request, int folderFd, int answerFd,
                std::atomic<std::uint64_t>& bytesRead) {
    if (fchdir(folderFd) != 0) return kProbeBadCall;
    irr::io::IFileSystem* fileSystem = device->getFileSystem();
    SCounting counting{request, bytesRead};
    // The file system holds an archive added this way without a reference of its own.
    fileSystem->addFileArchive(new CReadCounter(fileSystem, &CountRead, &counting));
    // An archive that cannot be opened any more is left out, as a file gone.
    for (const std::string& archive : request.archives)
        fileSystem->addFileArchive(archive.c_str(), true, true, irr::io::EFAT_ZIP);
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

// The resident memory of the process, in bytes; 0 when it cannot be read.
std::uint64_t ResidentBytes(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::uint64_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Sets a signal's disposition; false when it cannot be.
bool SetSignal(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    return sigemptyset(&action.sa_mask) == 0 && sigaction(signal, &action, nullptr) == 0;
}

// Sends the answer, with the answer file when there is one; a request whose engine is
// gone needs none.
void SendAnswer(int socket, const SProbeAnswer& answer, int answerFile = -1) {
    SendPacket(socket, std::string(reinterpret_cast<const char*>(&answer), sizeof answer),
               answerFile >= 0 ? std::vector<int>{answerFile} : std::vector<int>());
}

// The watcher of one request: forks the loading process, holds it to its limits, says it
// is alive while it waits, and answers how the load ended. An engine gone meanwhile ends
// the load.
[[noreturn]] void Watch(irr::IrrlichtDevice* device, const SProbeRequest& request,
                        const std::vector<int>& fds) {
    close(kProbeSocketFd);
    SProbeAnswer answer{};
    // The server lets the system reap its watchers; a watcher waits for its own child.
    if (!SetSignal(SIGCHLD, SIG_DFL) || !SendHeartbeat(fds[kAnswerFd])) {
        SendAnswer(fds[kAnswerFd], answer);
        _exit(0);
    }
    auto* bytesRead = static_cast<std::atomic<std::uint64_t>*>(
        mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
             -1, 0));
    if (bytesRead == MAP_FAILED) {
        SendAnswer(fds[kAnswerFd], answer);
        _exit(0);
    }
    new (bytesRead) std::atomic<std::uint64_t>(0);
    // The loading process writes its answer here; the watcher sends it to the engine.
    const int answerFile = memfd_create("kove-probe-answer", MFD_CLOEXEC);
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[kAnswerFd]);
        Limit(LimitsFor(request.limits, *bytesRead));
        int result = kProbeFailed;
        try {
            result = answerFile >= 0 ? LoadRequest(device, request, fds[kFolderFd], answerFile, *bytesRead)
                                     : kProbeBadCall;
        } catch (...) {
            result = kProbeFailed;
        }
        std::fflush(nullptr);
        _exit(result);
    }
    answer.started = child > 0;
    // Woken as soon as the loading process ends; else the limits are looked at every while.
    const int ended = child > 0 ? static_cast<int>(syscall(SYS_pidfd_open, child, 0)) : -1;
    std::chrono::microseconds pause = kFirstPoll;
    const auto heartbeat =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kProbeHeartbeatSeconds));
    Clock::time_point lastHeartbeat = Clock::now();
    while (child > 0) {
        if (Clock::now() - lastHeartbeat >= heartbeat) {
            if (!SendHeartbeat(fds[kAnswerFd])) {
                // Nobody waits for the answer any more.
                kill(child, SIGKILL);
                _exit(0);
            }
            lastHeartbeat = Clock::now();
        }
        int status = 0;
        rusage usage{};
        const pid_t waited = wait4(child, &status, WNOHANG, &usage);
        if (waited == child) {
            answer.status = status;
            answer.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
            break;
        }
        if (waited < 0 && errno != EINTR) {
            // How it ended is not known: nothing is said of the file.
            kill(child, SIGKILL);
            answer.started = 0;
            break;
        }
        answer.limits = LimitsFor(request.limits, *bytesRead);
        if (answer.killed == kNotKilled) {
            if (std::chrono::duration<double>(Clock::now() - start).count() > answer.limits.wallSeconds)
                answer.killed = kKilledForWallTime;
            else if (ResidentBytes(child) > answer.limits.memoryBytes)
                answer.killed = kKilledForMemory;
            if (answer.killed != kNotKilled) kill(child, SIGKILL);
        }
        // Without a descriptor of the loading process, or when it cannot be waited on: pauses.
        bool polled = false;
        if (ended >= 0) {
            pollfd wait{ended, POLLIN, 0};
            polled = poll(&wait, 1, static_cast<int>(kLongestPoll.count() / 1000)) >= 0 || errno == EINTR;
        }
        if (!polled) {
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, kLongestPoll);
        }
    }
    answer.limits = LimitsFor(request.limits, *bytesRead);
    SendAnswer(fds[kAnswerFd], answer, answerFile);
    _exit(0);
}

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

// How often the parent is looked at where the system cannot say when it ends.
constexpr int kParentPollMilliseconds = 200;

}  // namespace

int main() {
    // Watchers are reaped by the system; a lost engine is seen as the socket's end.
    if (!DropSignalsOfTheProgramsGroup() || !SetSignal(SIGCHLD, SIG_IGN) || !SetSignal(SIGPIPE, SIG_IGN) ||
        !LiftFileSizeLimit())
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
    if (!SendPacket(kProbeSocketFd, "K", {})) EndAll();
    std::string packet;
    std::vector<int> fds;
    for (;;) {
        pollfd watched[2] = {{kProbeSocketFd, POLLIN, 0}, {programEnded, POLLIN, 0}};
        const int count = poll(watched, 2, programEnded >= 0 ? -1 : kParentPollMilliseconds);
        if (count < 0 && errno != EINTR) break;
        if (getppid() != program || (count > 0 && watched[1].revents != 0)) break;
        if (count <= 0 || watched[0].revents == 0) continue;
        if (!ReceivePacket(kProbeSocketFd, packet, fds, kMaxRequestBytes)) break;
        const std::optional<SProbeRequest> request = DecodeRequest(packet);
        if (!request || fds.size() != kRequestFds) {
            CloseAll(fds);
            continue;
        }
        const pid_t watcher = fork();
        if (watcher == 0) Watch(device, *request, fds);
        // Not started: said so at once.
        if (watcher < 0) SendAnswer(fds[kAnswerFd], SProbeAnswer{});
        CloseAll(fds);
    }
    EndAll();
}
