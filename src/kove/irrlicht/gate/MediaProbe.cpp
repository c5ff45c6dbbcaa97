#include "kove/irrlicht/gate/MediaProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace kove {

namespace {

const char* const kProbeName = "kove_irrlicht_probe";
// The most of a refused load's reason that is said.
constexpr std::size_t kMaxAnswerReasonBytes = 1024;

bool IsProgram(const std::string& path) {
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

// The folder of the running program, with its slash.
std::string OwnFolder() {
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::string();
    const std::string self(buffer.data(), static_cast<std::size_t>(length));
    return self.substr(0, self.find_last_of('/') + 1);
}

// Why the file at the native path is not even tried: a FIFO would hold the probe's load
// until its wall-clock limit, and a folder, a device or a file that cannot be read has
// nothing to load. Empty for a regular file that can be read.
std::string WhyNoFile(const std::string& nativePath) {
    struct stat status {};
    if (stat(nativePath.c_str(), &status) != 0) return "cannot be read: " + std::string(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return S_ISDIR(status.st_mode) ? "it is a folder, not a file" : "it is not a regular file";
    if (access(nativePath.c_str(), R_OK) != 0) return "cannot be read: " + std::string(std::strerror(errno));
    return std::string();
}

std::string Mebibytes(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

std::string WholeSeconds(double seconds) {
    return std::to_string(static_cast<long long>(std::ceil(seconds)));
}

// Why a probe that said nothing for so long was given up.
std::string Silent(double seconds) {
    return "the probe did not answer for " + WholeSeconds(seconds) +
           " s; it was ended and is started again at the next load";
}

// Ends the probe program and every process it started (its process group: it leads a
// session of its own), and reaps it unless the host program reaps its children itself.
void EndGroup(pid_t pid) {
    if (kill(-pid, SIGKILL) != 0 && errno == ESRCH) kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// How the probe program that closed its socket before it said it was ready ended; ended
// here when it has not within the seconds given.
std::string HowItEnded(pid_t pid, double seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) return "it ended at once";
        if (std::chrono::steady_clock::now() > deadline) {
            EndGroup(pid);
            return "it closed its socket without saying it was ready";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (WIFSIGNALED(status)) return "it was ended by " + std::string(strsignal(WTERMSIG(status)));
    const int code = WEXITSTATUS(status);
    if (code == 127) return "it could not load its libraries (exit code 127)";
    if (code == kProbeNoDevice) return "Irrlicht's null device did not start";
    if (code == kProbeNoSetup) return "it could not set up its signals and limits";
    return "it ended with exit code " + std::to_string(code);
}

// Why the probe program that was started did not say it was ready (ended here when it
// still runs).
std::string WhyNotReady(pid_t pid, EWait ready, double seconds) {
    switch (ready) {
    case EWait::kTimedOut:
        EndGroup(pid);
        return "it did not say it was ready within " + WholeSeconds(seconds) + " s";
    case EWait::kDone:
        EndGroup(pid);
        return "it said something else than that it was ready";
    case EWait::kEnded:
        break;
    }
    return HowItEnded(pid, seconds);
}

// Starts the program in a session of its own with the socket as kProbeSocketFd, its
// standard streams to /dev/null (Irrlicht talks on the console), every other descriptor
// closed and every signal at its default, blocked: a signal to the program's process
// group that reaches it before it has a session of its own stays pending, and the probe
// program drops it before it lets signals through. 0, or the error number.
int Spawn(const std::string& program, int socket, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    if (const int error = posix_spawn_file_actions_init(&actions)) return error;
    posix_spawnattr_t attributes;
    if (const int error = posix_spawnattr_init(&attributes)) {
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    sigset_t all;
    int error = sigfillset(&all) != 0 ? EINVAL : 0;
    if (!error) error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!error) error = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!error) error = posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!error) error = posix_spawn_file_actions_adddup2(&actions, socket, kProbeSocketFd);
    if (!error) error = posix_spawn_file_actions_addclosefrom_np(&actions, kProbeSocketFd + 1);
    if (!error) error = posix_spawnattr_setsigdefault(&attributes, &all);
    if (!error) error = posix_spawnattr_setsigmask(&attributes, &all);
    if (!error)
        error = posix_spawnattr_setflags(&attributes,
                                         POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    if (!error) {
        std::string name = program;
        char* argv[] = {name.data(), nullptr};
        std::vector<std::string> environment = ProbeEnvironment(environ);
        std::vector<char*> envp;
        for (std::string& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

}  // namespace

std::vector<std::string> ProbeEnvironment(const char* const* environment) {
    constexpr std::string_view kTunables = "GLIBC_TUNABLES=";
    constexpr std::string_view kHugePages = "glibc.malloc.hugetlb=";
    constexpr std::string_view kBindNow = "LD_BIND_NOW=";
    std::vector<std::string> result;
    bool tunables = false, bindNow = false;
    for (const char* const* entry = environment; entry && *entry; ++entry) {
        std::string variable = *entry;
        if (variable.rfind(kTunables, 0) == 0) {
            tunables = true;
            if (variable.find(kHugePages) == std::string::npos)
                variable += std::string(variable.size() > kTunables.size() ? ":" : "") +
                            std::string(kHugePages) + "1";
        }
        bindNow = bindNow || variable.rfind(kBindNow, 0) == 0;
        result.push_back(std::move(variable));
    }
    if (!tunables) result.push_back(std::string(kTunables) + std::string(kHugePages) + "1");
    if (!bindNow) result.push_back(std::string(kBindNow) + "1");
    return result;
}

std::string ProbeProgram() {
    if (const char* chosen = std::getenv("KOVE_IRRLICHT_PROBE"); chosen && *chosen) return chosen;
#ifdef KOVE_IRRLICHT_PROBE_PATH
    if (IsProgram(KOVE_IRRLICHT_PROBE_PATH)) return KOVE_IRRLICHT_PROBE_PATH;
#endif
    return OwnFolder() + kProbeName;
}

SProbeVerdict Ended(const SProbeAnswer& answer, CAnswerBytes written) {
    if (!answer.started) return {false, "the probe could not start a process for the load", {}};
    if (answer.killed == kKilledForWallTime)
        return {false,
                "the probe was stopped after " + WholeSeconds(answer.limits.wallSeconds) +
                    " s of waiting (the machine may be busy); it is tried again next time",
                {}};
    if (answer.killed == kKilledForMemory)
        return {
            false, "loading it took more than " + Mebibytes(answer.limits.memoryBytes) + " of memory", {}};
    const std::string cpuLimit =
        "loading it took more than " + WholeSeconds(answer.limits.cpuSeconds) + " s of CPU time";
    if (WIFSIGNALED(answer.status)) {
        const int signal = WTERMSIG(answer.status);
        if (signal == SIGXCPU) return {false, cpuLimit, {}};
        if (signal == SIGKILL) {
            if (answer.cpuSeconds >= answer.limits.cpuSeconds) return {false, cpuLimit, {}};
            // Killed by no one of ours: the system, short of memory.
            return {false,
                    "the probe was killed by the system (short of memory?) after " +
                        std::to_string(static_cast<long long>(answer.cpuSeconds)) +
                        " s of CPU time; it is tried again next time",
                    {}};
        }
        return {false, "loading it crashed (" + std::string(strsignal(signal)) + ")", {}};
    }
    const int code = WIFEXITED(answer.status) ? WEXITSTATUS(answer.status) : -1;
    switch (code) {
    case 0:
        return {true, std::string(), std::move(written)};
    case kProbeNoLoader:
        return {false, "no loader of Irrlicht reads this format", {}};
    case kProbeNotRead:
        return {false, "Irrlicht cannot read it", {}};
    case kProbeEmpty:
        return {false, "no vertex in it", {}};
    case kProbeUnanswered: {
        const std::string reason(written.View().substr(0, kMaxAnswerReasonBytes));
        return {false, reason.empty() ? "what it holds cannot be answered" : reason, {}};
    }
    case kProbeFailed:
        return {false, "loading it ran out of memory", {}};
    case kProbeBadCall:
        return {false, "the probe could not take the request", {}};
    case kProbeNoLimits:
        return {false, "the probe could not set the limits of the load", {}};
    case kProbeNotWritten:
        return {false, "the probe could not write its answer (a file-size limit?)", {}};
    default:
        return {false, "loading it failed (probe exit code " + std::to_string(code) + ")", {}};
    }
}

CMediaProbe::CMediaProbe(SProbeLimits limits, SProbeWaits waits) : limits_(limits), waits_(waits) {}

CMediaProbe::~CMediaProbe() {
    if (server_) Lost(server_);
}

CMediaProbe& CMediaProbe::Shared() {
    static CMediaProbe probe;
    return probe;
}

int CMediaProbe::Runs() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return runs_;
}

int CMediaProbe::Starts() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return starts_;
}

pid_t CMediaProbe::ServerPid() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return server_ ? server_->pid : 0;
}

bool CMediaProbe::AddLevelArchive(const void* fileSystem, const std::string& absolutePath) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string>& archives = levelArchives_[fileSystem];
    if (std::find(archives.begin(), archives.end(), absolutePath) != archives.end()) return false;
    archives.push_back(absolutePath);
    return true;
}

std::vector<std::string> CMediaProbe::LevelArchives(const void* fileSystem) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = levelArchives_.find(fileSystem);
    return found == levelArchives_.end() ? std::vector<std::string>() : found->second;
}

void CMediaProbe::ForgetLevelArchives(const void* fileSystem) {
    const std::lock_guard<std::mutex> lock(mutex_);
    levelArchives_.erase(fileSystem);
}

SProbeVerdict CMediaProbe::Verdict(EMediaRequest request, const std::string& nativePath,
                                   const std::vector<std::string>& archives) {
    if (std::string why = WhyNoFile(nativePath); !why.empty()) return {false, why, {}};
    const auto cannot = [] {
        return SProbeVerdict{false, "the probe could not be asked: " + std::string(std::strerror(errno)), {}};
    };
    // The loading process works in the engine's working folder, even one deleted since.
    const SCloseFd folder{open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0) return cannot();
    const SProbeRequest sent{request, limits_, nativePath, archives};
    // Sent again to a probe program started anew when the running one is found gone.
    std::optional<SProbeAnswer> answer;
    std::vector<int> written;
    std::string reason;
    for (int attempt = 0; attempt < 2 && !answer; ++attempt) {
        const std::shared_ptr<SServer> server = Server(reason);
        if (!server) return {false, reason, {}};
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return cannot();
        const SCloseFd near{ends[0]};
        const EWait delivered = SendPacketWithin(server->socket, EncodeRequest(sent), {ends[1], folder.fd},
                                                 waits_.silenceSeconds);
        const int sendError = errno;
        close(ends[1]);
        if (delivered == EWait::kTimedOut) {
            Lost(server);
            return {false, Silent(waits_.silenceSeconds), {}};
        }
        if (delivered == EWait::kEnded) {
            reason = "the probe was lost: " + std::string(std::strerror(sendError));
            Lost(server);
            continue;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++runs_;
        }
        answer = Answer(server, near.fd, reason, written);
        if (!answer) return {false, reason, {}};
    }
    if (!answer) return {false, reason, {}};
    // The answer file: the answer, or the reason of a load that could not be answered.
    std::optional<CAnswerBytes> bytes;
    if (!written.empty()) bytes = CAnswerBytes::Map(written[0], kMaxAnswerBytes);
    for (int fd : written)
        close(fd);
    SProbeVerdict verdict = Ended(*answer, bytes ? std::move(*bytes) : CAnswerBytes());
    if (verdict.loads && !bytes)
        return {false,
                "the probe's answer could not be read (missing, or larger than " +
                    Mebibytes(kMaxAnswerBytes) + ")",
                {}};
    return verdict;
}

std::optional<SProbeAnswer> CMediaProbe::Answer(const std::shared_ptr<SServer>& server, int socket,
                                                std::string& reason, std::vector<int>& written) {
    for (;;) {
        std::string packet;
        std::vector<int> fds;
        const EWait got =
            ReceivePacketWithin(socket, packet, fds, sizeof(SProbeAnswer), waits_.silenceSeconds);
        // The answer's packet brings the answer file; no other packet brings a descriptor.
        if (got == EWait::kDone && packet.size() == sizeof(SProbeAnswer)) written.swap(fds);
        for (int fd : fds)
            close(fd);
        if (got == EWait::kTimedOut) {
            Lost(server);
            reason = Silent(waits_.silenceSeconds);
            return std::nullopt;
        }
        if (got == EWait::kDone && packet.size() == 1 && packet[0] == kProbeHeartbeat) continue;
        if (got != EWait::kDone || packet.size() != sizeof(SProbeAnswer)) {
            // Neither the loading process nor the probe program answered: both ended (the
            // probe program is found gone at the next request).
            reason = "the probe was lost while it loaded the file; it is tried again next time";
            return std::nullopt;
        }
        SProbeAnswer answer{};
        std::memcpy(&answer, packet.data(), sizeof answer);
        return answer;
    }
}

std::shared_ptr<CMediaProbe::SServer> CMediaProbe::Server(std::string& reason) {
    const std::lock_guard<std::mutex> starting(startMutex_);
    std::shared_ptr<SServer> ended;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (server_ && server_->owner == getpid()) {
            if (!HasEnded(*server_)) return server_;
            // One that has ended is not sent a request: a process it forked a moment
            // before may still hold its socket, and the request would be lost there.
            ended = server_;
        } else if (server_) {
            // In a child forked from the process that started it: the child's copies of
            // the descriptors are let go, and the server left to that process.
            LetGo(*server_);
            server_.reset();
        }
    }
    if (ended) Lost(ended);
    return Start(reason);
}

std::shared_ptr<CMediaProbe::SServer> CMediaProbe::Start(std::string& reason) {
    const std::string program = ProbeProgram();
    const std::string cannot = "the probe program " + program + " could not be started: ";
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        reason = cannot + std::strerror(errno);
        return nullptr;
    }
    // The probe's end is dup2'ed onto kProbeSocketFd: kept above it here, so that the copy is a new one.
    const int far = fcntl(ends[1], F_DUPFD_CLOEXEC, kProbeSocketFd + 1);
    const int dupError = errno;
    close(ends[1]);
    auto server = std::make_shared<SServer>();
    server->owner = getpid();
    server->socket = ends[0];
    const int error = far < 0 ? dupError : Spawn(program, far, server->pid);
    // Without it, an ended server is found when a request to it fails.
    if (error == 0) server->ended = static_cast<int>(syscall(SYS_pidfd_open, server->pid, 0));
    // Only the probe holds its end now: its end is seen as the socket's.
    if (far >= 0) close(far);
    if (error != 0) {
        LetGo(*server);
        reason = cannot + std::strerror(error);
        return nullptr;
    }
    std::string hello;
    std::vector<int> fds;
    const EWait ready = ReceivePacketWithin(server->socket, hello, fds, 1, waits_.readySeconds);
    for (int fd : fds)
        close(fd);
    if (ready != EWait::kDone || hello != "K") {
        LetGo(*server);
        reason = cannot + WhyNotReady(server->pid, ready, waits_.readySeconds);
        return nullptr;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    ++starts_;
    server_ = server;
    return server;
}

void CMediaProbe::Lost(std::shared_ptr<SServer> server) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (server_ != server) return;
        server_.reset();
        if (server->owner != getpid()) {
            // A forked child's copy: the server is its parent's to end.
            LetGo(*server);
            return;
        }
    }
    LetGo(*server);
    EndGroup(server->pid);
}

bool CMediaProbe::HasEnded(const SServer& server) {
    pollfd ended{server.ended, POLLIN, 0};
    return server.ended >= 0 && poll(&ended, 1, 0) > 0;
}

void CMediaProbe::LetGo(SServer& server) {
    for (int* fd : {&server.socket, &server.ended})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

}  // namespace kove
