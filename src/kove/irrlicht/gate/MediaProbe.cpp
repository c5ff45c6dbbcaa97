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

// Why a request is not sent: a packet of so many bytes, for the thing named, is more
// than the probe's channel carries.
std::string TooLong(const std::string& what, std::size_t bytes) {
    return what + " is too long for the probe's request (" + std::to_string(bytes) + " bytes, at most " +
           std::to_string(kMaxRequestBytes) + ")";
}

// Whether the weak pointer is to the server (the one it was made from, even ended).
template <class T>
bool Same(const std::weak_ptr<T>& weak, const std::shared_ptr<T>& shared) {
    return !weak.owner_before(shared) && !shared.owner_before(weak);
}

// Whether the status is of a load that loaded (its answer is to come with it).
bool Loaded(const SLoadStatus& status) {
    return status.started && status.killed == kNotKilled && WIFEXITED(status.status) &&
           WEXITSTATUS(status.status) == 0;
}

void CloseAll(std::vector<int>& fds) {
    for (int fd : fds)
        close(fd);
    fds.clear();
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

SProbeVerdict Ended(const SLoadStatus& status, CAnswerBytes answer) {
    if (!status.started) return {false, "the probe could not start a process for the load", {}};
    if (status.killed == kKilledForWallTime)
        return {false,
                "the probe was stopped after " + WholeSeconds(status.limits.wallSeconds) +
                    " s of waiting (the machine may be busy); it is tried again next time",
                {}};
    if (status.killed == kKilledForMemory)
        return {
            false, "loading it took more than " + Mebibytes(status.limits.memoryBytes) + " of memory", {}};
    const std::string cpuLimit =
        "loading it took more than " + WholeSeconds(status.limits.cpuSeconds) + " s of CPU time";
    if (status.killed == kKilledForCpuTime) return {false, cpuLimit, {}};
    if (WIFSIGNALED(status.status)) {
        const int signal = WTERMSIG(status.status);
        if (signal == SIGXCPU) return {false, cpuLimit, {}};
        if (signal == SIGKILL) {
            if (status.cpuSeconds >= status.limits.cpuSeconds) return {false, cpuLimit, {}};
            // Killed by no one of ours: the system, short of memory.
            return {false,
                    "the probe was killed by the system (short of memory?) after " +
                        std::to_string(static_cast<long long>(status.cpuSeconds)) +
                        " s of CPU time; it is tried again next time",
                    {}};
        }
        return {false, "loading it crashed (" + std::string(strsignal(signal)) + ")", {}};
    }
    const int code = WIFEXITED(status.status) ? WEXITSTATUS(status.status) : -1;
    switch (code) {
    case 0:
        return {true, std::string(), std::move(answer)};
    case kProbeNoLoader:
        return {false, "no loader of Irrlicht reads this format", {}};
    case kProbeNotRead:
        return {false, "Irrlicht cannot read it", {}};
    case kProbeEmpty:
        return {false, "no vertex in it", {}};
    case kProbeUnanswered:
        // Text of the loading process's, with names taken from the file.
        return {false,
                status.reason.empty() ? "what it holds cannot be answered"
                                      : OneLine(status.reason, kMaxShownReasonBytes),
                {}};
    case kProbeFailed:
        return {false, "loading it ran out of memory", {}};
    case kProbeBadCall:
        return {false, "the probe could not take the request", {}};
    case kProbeNoLimits:
        return {false, "the probe could not set the limits of the load", {}};
    case kProbeNotWritten:
        return {false, "the probe could not send its answer", {}};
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
    SLevelArchives& archives = levelArchives_[fileSystem];
    if (archives.list == 0) archives.list = ++lastList_;
    if (std::find(archives.paths.begin(), archives.paths.end(), absolutePath) != archives.paths.end())
        return false;
    archives.paths.push_back(absolutePath);
    return true;
}

std::vector<std::string> CMediaProbe::LevelArchives(const void* fileSystem) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = levelArchives_.find(fileSystem);
    return found == levelArchives_.end() ? std::vector<std::string>() : found->second.paths;
}

void CMediaProbe::ForgetLevelArchives(const void* fileSystem) {
    std::shared_ptr<SServer> server;
    std::string forget;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = levelArchives_.find(fileSystem);
        if (found == levelArchives_.end()) return;
        const std::uint64_t list = found->second.list;
        levelArchives_.erase(found);
        // The running probe program lets the list go too, when it was sent one.
        if (server_ && server_->owner == getpid() && Same(told_.server, server_) &&
            told_.archives.erase(list)) {
            server = server_;
            forget = EncodePacket(SForgetArchives{list});
        }
    }
    // Not waited for: a probe program that cannot take it now keeps the list.
    if (server) SendPacketWithin(server->socket, forget, {}, 0);
}

CMediaProbe::ETold CMediaProbe::Tell(const std::shared_ptr<SServer>& server, const void* archiveOwner,
                                     const SProbeRequest& request, std::string& reason) {
    std::vector<std::string> packets;
    bool limits = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!Same(told_.server, server)) told_ = STold{server, false, {}};
        limits = !told_.limits && !(limits_ == kProbeLimits);
        if (limits) packets.push_back(EncodePacket(limits_));
        const auto found = levelArchives_.find(archiveOwner);
        if (request.archives > 0 && found != levelArchives_.end() &&
            found->second.list == request.archiveList) {
            const std::vector<std::string>& paths = found->second.paths;
            for (std::uint64_t i = told_.archives[request.archiveList];
                 i < request.archives && i < paths.size(); ++i) {
                packets.push_back(EncodePacket(SLevelArchive{request.archiveList, i, paths[i]}));
                if (packets.back().size() > kMaxRequestBytes) {
                    reason = TooLong("the name of the level archive " + OneLine(paths[i], 200),
                                     packets.back().size());
                    return ETold::kRefused;
                }
            }
        }
    }
    // Sent in order: another thread's request that counts them comes after them, or after
    // another thread's copies (the probe program takes an archive once).
    for (const std::string& packet : packets) {
        const EWait sent = SendPacketWithin(server->socket, packet, {}, waits_.silenceSeconds);
        if (sent == EWait::kTimedOut) return ETold::kTimedOut;
        if (sent == EWait::kEnded) {
            reason = "the probe was lost: " + std::string(std::strerror(errno));
            return ETold::kLost;
        }
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (Same(told_.server, server)) {
        told_.limits = told_.limits || limits;
        std::uint64_t& archives = told_.archives[request.archiveList];
        archives = std::max(archives, request.archives);
    }
    return ETold::kDone;
}

SProbeVerdict CMediaProbe::Verdict(EMediaRequest request, const std::string& nativePath,
                                   const void* archiveOwner) {
    if (std::string why = WhyNoFile(nativePath); !why.empty()) return {false, why, {}};
    // The request names the owner's level archives as they are now.
    SProbeRequest sent{request, nativePath, 0, 0};
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = levelArchives_.find(archiveOwner);
        if (archiveOwner && found != levelArchives_.end()) {
            sent.archiveList = found->second.list;
            sent.archives = found->second.paths.size();
        }
    }
    const std::string packet = EncodePacket(sent);
    if (packet.size() > kMaxRequestBytes) return {false, TooLong("its name", packet.size()), {}};
    const auto cannot = [] {
        return SProbeVerdict{false, "the probe could not be asked: " + std::string(std::strerror(errno)), {}};
    };
    // The loading process works in the engine's working folder, even one deleted since.
    const SCloseFd folder{open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0) return cannot();
    // Sent again to a probe program started anew when the running one is found gone.
    std::optional<SLoadStatus> status;
    CAnswerBytes answer;
    std::string reason;
    for (int attempt = 0; attempt < 2 && !status; ++attempt) {
        const std::shared_ptr<SServer> server = Server(reason);
        if (!server) return {false, reason, {}};
        switch (Tell(server, archiveOwner, sent, reason)) {
        case ETold::kDone:
            break;
        case ETold::kRefused:
            return {false, reason, {}};
        case ETold::kTimedOut:
            Lost(server);
            return {false, Silent(waits_.silenceSeconds), {}};
        case ETold::kLost:
            Lost(server);
            continue;
        }
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return cannot();
        const SCloseFd near{ends[0]};
        const EWait delivered =
            SendPacketWithin(server->socket, packet, {ends[1], folder.fd}, waits_.silenceSeconds);
        const int sendError = errno;
        close(ends[1]);
        if (delivered == EWait::kTimedOut) {
            Lost(server);
            return {false, Silent(waits_.silenceSeconds), {}};
        }
        if (delivered == EWait::kEnded) {
            // More than the system lets the channel carry: the probe is not at fault.
            if (sendError == EMSGSIZE) return {false, TooLong("the request", packet.size()), {}};
            reason = "the probe was lost: " + std::string(std::strerror(sendError));
            Lost(server);
            continue;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++runs_;
        }
        status = ReceiveStatus(server, near.fd, reason, answer);
        if (!status) return {false, reason, {}};
    }
    if (!status) return {false, reason, {}};
    return Ended(*status, std::move(answer));
}

std::optional<SLoadStatus> CMediaProbe::ReceiveStatus(const std::shared_ptr<SServer>& server, int socket,
                                                      std::string& reason, CAnswerBytes& answer) {
    const std::string unreadable =
        "the probe's answer could not be read (missing, or larger than " + Mebibytes(kMaxAnswerBytes) + ")";
    std::optional<SLoadStatus> status;
    // An answer in packets, as it comes.
    std::string parts;
    for (;;) {
        std::string packet;
        std::vector<int> fds;
        const EWait got =
            ReceivePacketWithin(socket, packet, fds, kAnswerPartBytes + 1, waits_.silenceSeconds);
        if (got == EWait::kTimedOut) {
            CloseAll(fds);
            Lost(server);
            reason = Silent(waits_.silenceSeconds);
            return std::nullopt;
        }
        if (got != EWait::kDone) {
            // Neither the loading process nor the probe program answered: both ended (the
            // probe program is found gone at the next request).
            reason = "the probe was lost while it loaded the file; it is tried again next time";
            return std::nullopt;
        }
        if (packet.size() == 1 && packet[0] == kProbeHeartbeat) {
            CloseAll(fds);
            continue;
        }
        if (status && !packet.empty() && packet[0] == kAnswerPart) {
            CloseAll(fds);
            const std::size_t part = packet.size() - 1;
            if (part > status->answerBytes - parts.size()) {
                reason = "the probe's answer is damaged: more of it than it said";
                return std::nullopt;
            }
            parts.append(packet, 1, part);
            if (parts.size() < status->answerBytes) continue;
            answer = CAnswerBytes(std::move(parts));
            return status;
        }
        std::optional<SLoadStatus> said = DecodeStatus(packet);
        if (!said) {
            CloseAll(fds);
            reason = "the probe's answer is damaged: a packet it does not send";
            return std::nullopt;
        }
        // The probe program's word after the loading process's: how it ended while it
        // sent its answer.
        if (status) {
            CloseAll(fds);
            return said;
        }
        status = std::move(said);
        if (!Loaded(*status)) {
            CloseAll(fds);
            return status;
        }
        if (status->answer == EAnswerWay::kFile) {
            std::optional<CAnswerBytes> mapped;
            if (fds.size() == 1) mapped = CAnswerBytes::Map(fds[0], kMaxAnswerBytes);
            CloseAll(fds);
            if (!mapped) {
                reason = unreadable;
                return std::nullopt;
            }
            answer = std::move(*mapped);
            return status;
        }
        CloseAll(fds);
        if (status->answer != EAnswerWay::kPackets || status->answerBytes > kMaxAnswerBytes) {
            reason = unreadable;
            return std::nullopt;
        }
        if (status->answerBytes == 0) return status;
        // Grown as it comes beyond this: a size said is no size sent.
        parts.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(status->answerBytes, 64 << 20)));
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
