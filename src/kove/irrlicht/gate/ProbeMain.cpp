// kove_irrlicht_probe: the probe server (ProbeChannel.h), started once by the engine with
// its socket as descriptor kProbeSocketFd.
//
// It makes Irrlicht's null device once (with the picture check of PictureLoader.h),
// holds the archives the engine sent it, and forks for every request a watcher, which
// forks the loading process and holds it to its limits. The loading process loads the
// request as the engine would (MediaLoad.h), from the bytes the engine sent, with the
// archives of the request added first; every other file Irrlicht opens is read once
// through a recording archive (MediaSnapshot.h), and its bytes written back for the
// engine. It ends with 0 when the file loaded or with one of the codes of
// ProbeChannel.h; its heap guards every block (CheckedHeap.h), and once loaded it releases
// everything and looks at the heap, so a load that wrote outside a block without crashing
// is refused too. The CPU time and memory are limited in the loading process (the
// memory not under AddressSanitizer, whose shadow memory takes terabytes of address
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

#include "kove/irrlicht/gate/CheckedHeap.h"
#include "kove/irrlicht/gate/CheckedMediaFile.h"
#include "kove/irrlicht/gate/MediaLoad.h"
#include "kove/irrlicht/gate/MediaSnapshot.h"
#include "kove/irrlicht/gate/PictureLoader.h"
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
// The descriptors of a request, in order, then its new archives' memory files.
enum ERequestFd { kAnswerFd, kFileFd, kRecordsFd, kFirstArchiveFd };

// How often the watcher looks at the loading process, at first and at most.
constexpr std::chrono::microseconds kFirstPoll{100};
constexpr std::chrono::microseconds kLongestPoll{5000};

// The loading process's descriptor for what it read.
int recordsFd = -1;

// A picture that failed its check refuses the whole request at once: it is not to
// reach a decoder in the engine either. Why goes to the engine with the records.
void RefusePicture(const std::string& name, const std::string& reason) {
    WriteAll(recordsFd, ReasonRecord("the picture " + name + " is damaged: " + reason));
    _exit(kProbeBadPicture);
}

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

int ProbeMesh(irr::IrrlichtDevice* device, const std::string& path, const std::string& bytes) {
    std::string reason;
    irr::io::IFileArchive* archive = nullptr;
    irr::io::IReadFile* file = OpenMeshFile(device->getFileSystem(), path, bytes, archive, reason);
    if (!file) return kProbeRefused;
    irr::scene::IAnimatedMesh* mesh = ReadMesh(device->getSceneManager(), file, reason);
    file->drop();
    if (!mesh) {
        if (reason == "no vertex in it") return kProbeEmpty;
        if (reason == kStrayTriangles) return kProbeBadTriangles;
        return reason == "Irrlicht cannot read it" ? kProbeNotRead : kProbeNoLoader;
    }
    TouchMesh(mesh);
    mesh->drop();
    return 0;
}

int ProbeTexture(irr::IrrlichtDevice* device, const std::string& path) {
    irr::video::IVideoDriver* driver = device->getVideoDriver();
    driver->setTextureCreationFlag(irr::video::ETCF_ALWAYS_32_BIT, true);
    return driver->getTexture(path.c_str()) ? 0 : kProbeNotRead;
}

int ProbeFont(irr::IrrlichtDevice* device, const std::string& path) {
    irr::gui::IGUIFont* font = device->getGUIEnvironment()->getFont(path.c_str());
    if (!font) return kProbeNotRead;
    TouchFont(font);
    return 0;
}

int Probe(irr::IrrlichtDevice* device, const SProbeRequest& request, const std::string& bytes) {
    switch (request.request) {
    case EMediaRequest::kMesh:
        return ProbeMesh(device, request.path, bytes);
    case EMediaRequest::kTexture:
        return ProbeTexture(device, request.path);
    case EMediaRequest::kFont:
        return ProbeFont(device, request.path);
    }
    return kProbeBadCall;
}

// The archives the engine sent, by what they hold, checked once; not in the file system
// until a request names them.
class CHeldArchives {
public:
    explicit CHeldArchives(irr::io::IFileSystem* fileSystem) : fileSystem_(fileSystem) {}

    // Takes the request's new archives from their memory files.
    void Take(const SProbeRequest& request, const std::vector<int>& fds) {
        for (const SProbeArchive& wanted : request.archives) {
            const std::size_t at = kFirstArchiveFd + static_cast<std::size_t>(wanted.fdIndex);
            if (wanted.fdIndex < 0 || at >= fds.size() || archives_.count(wanted.id)) continue;
            const std::optional<std::string> bytes = ReadMemoryFile(fds[at]);
            std::string reason;
            irr::io::IFileArchive* archive =
                bytes ? AddCheckedArchive(fileSystem_, *bytes, wanted.id, reason) : nullptr;
            if (!archive) continue;
            archive->grab();
            fileSystem_->removeFileArchive(archive);
            archives_.emplace(wanted.id, archive);
        }
    }

    // Adds the request's archives to the file system, in order; false when one is not held.
    bool Add(const SProbeRequest& request) {
        for (const SProbeArchive& wanted : request.archives) {
            const auto found = archives_.find(wanted.id);
            if (found == archives_.end()) return false;
            // The file system takes an archive without grabbing it and drops it when removed.
            found->second->grab();
            if (!fileSystem_->addFileArchive(found->second)) found->second->drop();
        }
        return true;
    }

    // Takes the request's archives out of the file system again.
    void Remove(const SProbeRequest& request) {
        for (const SProbeArchive& wanted : request.archives)
            if (const auto found = archives_.find(wanted.id); found != archives_.end())
                fileSystem_->removeFileArchive(found->second);
    }

private:
    irr::io::IFileSystem* fileSystem_;
    std::map<std::string, irr::io::IFileArchive*> archives_;
};

// The loading process's work: loads the request, then releases what it made (the mesh,
// the archives added); its exit code.
int LoadRequest(irr::IrrlichtDevice* device, CHeldArchives& held, const SProbeRequest& request,
                const std::string& bytes, std::atomic<std::uint64_t>& bytesRead) {
    if (chdir(request.folder.c_str()) != 0) return kProbeBadCall;
    struct SAdded {
        CHeldArchives& held;
        const SProbeRequest& request;
        ~SAdded() { held.Remove(request); }
    } added{held, request};
    if (!held.Add(request)) return kProbeBadCall;
    irr::io::IFileSystem* fileSystem = device->getFileSystem();
    const std::string name = fileSystem->getAbsolutePath(request.path.c_str()).c_str();
    const CSnapshotUse recording(fileSystem, {{name, bytes}},
                                 [&](const std::string& file, const std::optional<std::string>& read) {
                                     if (!WriteAll(recordsFd, FileRecord(file, read)))
                                         _exit(kProbeNotWritten);
                                     if (!read) return;
                                     bytesRead += read->size();
                                     Limit(LimitsFor(request.limits, bytesRead));
                                 });
    return Probe(device, request, bytes);
}

// A block released with damaged guards ends the loading process at once.
void EndDamaged() {
    _exit(kProbeDamagedMemory);
}

// Ends a request in the loading process: the device dropped, and with it all the load
// made, then every block left looked at. A load that wrote outside a block is refused
// whatever it answered.
int ReleaseAndCheck(irr::IrrlichtDevice* device, int result) {
    device->drop();
    return HeapIsWhole() ? result : kProbeDamagedMemory;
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

// Sends the answer; a request whose engine is gone needs none.
void SendAnswer(int socket, const SProbeAnswer& answer) {
    SendPacket(socket, std::string(reinterpret_cast<const char*>(&answer), sizeof answer), {});
}

// The watcher of one request: forks the loading process, holds it to its limits, says it
// is alive while it waits, and answers how the load ended. An engine gone meanwhile ends
// the load.
[[noreturn]] void Watch(irr::IrrlichtDevice* device, CHeldArchives& held, const SProbeRequest& request,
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
    const std::optional<std::string> bytes = ReadMemoryFile(fds[kFileFd]);
    *bytesRead = bytes ? bytes->size() : 0;
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[kAnswerFd]);
        recordsFd = fds[kRecordsFd];
        Limit(LimitsFor(request.limits, *bytesRead));
        int result = kProbeFailed;
        try {
            result = bytes ? LoadRequest(device, held, request, *bytes, *bytesRead) : kProbeBadCall;
        } catch (...) {
            result = kProbeFailed;
        }
        result = ReleaseAndCheck(device, result);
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
    SendAnswer(fds[kAnswerFd], answer);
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
    OnHeapDamage(&EndDamaged);
    irr::SIrrlichtCreationParameters parameters;
    parameters.DriverType = irr::video::EDT_NULL;
    parameters.LoggingLevel = irr::ELL_NONE;
    irr::IrrlichtDevice* device = irr::createDeviceEx(parameters);
    if (!device) return kProbeNoDevice;
    AddPictureCheck(device, &RefusePicture);
    CHeldArchives held(device->getFileSystem());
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
        if (!request || fds.size() < kFirstArchiveFd) {
            CloseAll(fds);
            continue;
        }
        held.Take(*request, fds);
        const pid_t watcher = fork();
        if (watcher == 0) Watch(device, held, *request, fds);
        // Not started: said so at once.
        if (watcher < 0) SendAnswer(fds[kAnswerFd], SProbeAnswer{});
        CloseAll(fds);
    }
    EndAll();
}
