#include "kove/irrlicht/gate/engine/MediaProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/resource.h>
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

#include "kove/irrlicht/gate/engine/RefusedFile.h"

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

// Why a probe that said nothing for so long was given up.
std::string Silent(double seconds) {
    return "the probe did not answer for " + WholeSeconds(seconds) +
           " s; it was ended and is started again at the next load";
}

// Reaps the ended probe program through the descriptor of its process, unless the host
// program has reaped it already (then there is nothing to reap: the descriptor names that
// process only, never another that took its pid).
void Reap(int process) {
    siginfo_t reaped{};
    while (process >= 0 &&
           waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(process), &reaped, WEXITED) != 0 &&
           errno == EINTR) {
    }
}

// How long the probe program is given to end every process it started when it is asked
// to, before it is killed outright (its loads still end with it).
constexpr int kEndMilliseconds = 2000;

// Ends the probe program through the descriptor of its process, and reaps it (a signal
// to one the host program has reaped already reaches nobody). It is asked to end every
// process it started with it (SIGTERM; let go on first if it was stopped); one that does
// not within the time given is killed. Without a descriptor, or where no signal can be
// sent through it (a sandbox that denies it), nothing is signalled or waited for: the
// probe program ends by itself, with every process it started, once its socket is closed.
void EndServer(int process) {
    if (process < 0) return;
    const auto send = [process](int signal) {
        return syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0) == 0 || errno == ESRCH;
    };
    if (!send(SIGCONT)) return;
    send(SIGTERM);
    pollfd ended{process, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndMilliseconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int count = poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (count >= 0 || errno != EINTR) break;
    }
    send(SIGKILL);
    Reap(process);
}

// How the probe program that closed its socket before it said it was ready ended; ended
// here when it has not within the seconds given.
std::string HowItEnded(int process, double seconds) {
    const char* const closed = "it closed its socket without saying it was ready";
    if (process < 0) return closed;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ended{process, POLLIN, 0};
        const int count = poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (count > 0) break;
        if (count == 0 || errno != EINTR) {
            EndServer(process);
            return closed;
        }
    }
    siginfo_t ended{};
    // Reaped by the host program already.
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(process), &ended, WEXITED | WNOHANG) != 0 ||
        ended.si_pid == 0)
        return "it ended at once";
    if (ended.si_code != CLD_EXITED) return "it was ended by " + std::string(strsignal(ended.si_status));
    const int code = ended.si_status;
    if (code == 127) return "it could not load its libraries (exit code 127)";
    if (code == kProbeNoDevice) return "Irrlicht's null device did not start";
    if (code == kProbeNoSetup) return "it could not set up its signals and limits";
    return "it ended with exit code " + std::to_string(code);
}

// Why the probe program that was started did not say it was ready (ended here when it
// still runs).
std::string WhyNotReady(int process, EWait ready, double seconds) {
    switch (ready) {
    case EWait::kTimedOut:
        EndServer(process);
        return "it did not say it was ready within " + WholeSeconds(seconds) + " s";
    case EWait::kDone:
        EndServer(process);
        return "it said something else than that it was ready";
    case EWait::kEnded:
        break;
    }
    return HowItEnded(process, seconds);
}

// What the new process is given to become the probe program, and what it leaves there
// when it cannot.
struct SExec {
    const char* program;
    char* const* argv;
    char* const* envp;
    int socket;
    // Descriptors are closed one by one below this where close_range is missing.
    long openMax;
    int error;
};

// The new process, which shares the program's memory and waits to be replaced by the
// probe program while the program's thread waits for it: system calls only, touching no
// state of the C library's or a sanitizer's. Its signals come blocked (see Spawn) and are
// put to their defaults here, so that none of the program's handlers runs in it.
__attribute__((no_sanitize("address", "undefined"))) int BecomeProbe(void* argument) {
    SExec& exec = *static_cast<SExec*>(argument);
    // The kernel's record of a signal's action: handler, flags, restorer, mask. All zero
    // is the default action.
    const unsigned long byDefault[4] = {};
    for (int signal = 1; signal < 65; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            syscall(SYS_rt_sigaction, signal, byDefault, nullptr, sizeof byDefault[3]);
    long failed = syscall(SYS_setsid) < 0;
    for (int fd = STDIN_FILENO; !failed && fd <= STDERR_FILENO; ++fd) {
        const long null =
            syscall(SYS_openat, AT_FDCWD, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        failed =
            null < 0 || (null != fd && (syscall(SYS_dup3, null, fd, 0) < 0 || syscall(SYS_close, null) < 0));
    }
    failed = failed || syscall(SYS_dup3, exec.socket, kProbeSocketFd, 0) < 0;
    if (!failed && syscall(SYS_close_range, kProbeSocketFd + 1, ~0U, 0) != 0)
        for (long fd = kProbeSocketFd + 1; fd < exec.openMax; ++fd)
            syscall(SYS_close, fd);
    if (!failed) syscall(SYS_execve, exec.program, exec.argv, exec.envp);
    exec.error = errno ? errno : EINVAL;
    syscall(SYS_exit, 127);
    return 127;
}

// Starts the program in a session of its own with the socket as kProbeSocketFd, its
// standard streams to /dev/null (Irrlicht talks on the console), every other descriptor
// closed and every signal at its default, blocked: a signal to the program's process
// group that reaches it before it has a session of its own stays pending, and the probe
// program drops it before it lets signals through. Its process's descriptor comes with it
// from the kernel (CLONE_PIDFD: nothing can reap it and hand its pid to another process
// before the descriptor is had), or is -1 where the system gives none. 0, or the error
// number.
int Spawn(const std::string& program, int socket, pid_t& pid, int& process) {
    std::string name = program;
    char* argv[] = {name.data(), nullptr};
    std::vector<std::string> environment = ProbeEnvironment(environ);
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    rlimit open{};
    const long openMax =
        getrlimit(RLIMIT_NOFILE, &open) == 0 && open.rlim_cur != RLIM_INFINITY && open.rlim_cur < (1u << 20)
            ? static_cast<long>(open.rlim_cur)
            : 1L << 20;
    SExec exec{program.c_str(), argv, envp.data(), socket, openMax, 0};
    constexpr std::size_t kStackBytes = 64 * 1024;
    void* stack =
        mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return errno;
    // Every signal blocked while the new process shares the program's memory.
    const std::uint64_t all = ~std::uint64_t(0);
    std::uint64_t mask = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &mask, sizeof mask);
    char* top = static_cast<char*>(stack) + kStackBytes;
    process = -1;
    pid = clone(&BecomeProbe, top, CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &exec, &process);
    // A kernel or a sandbox that gives no process descriptors.
    if (pid < 0 && (errno == EINVAL || errno == ENOSYS || errno == EPERM)) {
        process = -1;
        pid = clone(&BecomeProbe, top, CLONE_VM | CLONE_VFORK | SIGCHLD, &exec);
    }
    const int error = pid < 0 ? errno : exec.error;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &mask, nullptr, sizeof mask);
    munmap(stack, kStackBytes);
    if (pid > 0 && exec.error != 0) {
        // It ended without becoming the probe: reaped, unless there is no descriptor
        // to reap it by (it is the host program's then, as any child it reaps).
        Reap(process);
        if (process >= 0) close(process);
        process = -1;
    }
    return error;
}

// Whether the other end of the socket is closed: where the system gives no process
// descriptors, how an ended probe program is seen (once no process it forked holds its
// end any more).
bool HungUp(int socket) {
    pollfd hungUp{socket, 0, 0};
    return poll(&hungUp, 1, 0) > 0 && (hungUp.revents & (POLLHUP | POLLERR)) != 0;
}

// Every probe of the program, for the fork handlers. Never deleted: a probe may be
// deleted at the program's end after it, and a fork may come then.
struct SProbes {
    std::mutex mutex;
    std::vector<CMediaProbe*> all;
};
SProbes& Probes() {
    static SProbes* const probes = new SProbes;
    return *probes;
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

CMediaProbe::CMediaProbe(SProbeLimits limits, SProbeWaits waits) : limits_(limits), waits_(waits) {
    static const int handlers = pthread_atfork(&BeforeFork, &AfterForkInParent, &AfterForkInChild);
    (void)handlers;
    SProbes& probes = Probes();
    const std::lock_guard<std::mutex> lock(probes.mutex);
    probes.all.push_back(this);
}

CMediaProbe::~CMediaProbe() {
    {
        SProbes& probes = Probes();
        const std::lock_guard<std::mutex> lock(probes.mutex);
        probes.all.erase(std::find(probes.all.begin(), probes.all.end(), this));
    }
    if (const std::shared_ptr<SServer> server = server_) Lost(server);
}

void CMediaProbe::BeforeFork() {
    SProbes& probes = Probes();
    probes.mutex.lock();
    for (CMediaProbe* probe : probes.all)
        probe->mutex_.lock();
}

void CMediaProbe::AfterForkInParent() {
    SProbes& probes = Probes();
    for (CMediaProbe* probe : probes.all)
        probe->mutex_.unlock();
    probes.mutex.unlock();
}

void CMediaProbe::AfterForkInChild() {
    SProbes& probes = Probes();
    for (CMediaProbe* probe : probes.all) {
        // The child's copies of the descriptors; the server, or its start, is the parent's.
        if (probe->server_) LetGo(*probe->server_);
        probe->server_.reset();
        probe->mutex_.unlock();
    }
    probes.mutex.unlock();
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
    return server_ && server_->ready ? server_->pid : 0;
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
    // Sent again to a probe program started anew when the running one is found gone (a
    // request to it fails, or it ends before it says a word of the request).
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
        bool gone = false;
        status = ReceiveStatus(server, near.fd, reason, answer, gone);
        if (!status && gone) {
            Lost(server);
            continue;
        }
        if (!status) return {false, reason, {}};
    }
    if (!status) return {false, reason, {}};
    return Ended(*status, std::move(answer));
}

std::optional<SLoadStatus> CMediaProbe::ReceiveStatus(const std::shared_ptr<SServer>& server, int socket,
                                                      std::string& reason, CAnswerBytes& answer, bool& gone) {
    const std::string unreadable =
        "the probe's answer could not be read (missing, or larger than " + Mebibytes(kMaxAnswerBytes) + ")";
    std::optional<SLoadStatus> status;
    // An answer in packets, as it comes.
    std::string parts;
    for (bool heard = false;; heard = true) {
        std::string packet;
        std::vector<int> fds;
        const SCloseFds closeFds{fds};
        const EWait got =
            ReceivePacketWithin(socket, packet, fds, kAnswerPartBytes + 1, waits_.silenceSeconds);
        const int receiveError = errno;
        if (got == EWait::kTimedOut) {
            Lost(server);
            reason = Silent(waits_.silenceSeconds);
            return std::nullopt;
        }
        if (got == EWait::kEnded && receiveError != EMSGSIZE && !heard &&
            (HasEnded(*server) || HungUp(server->socket))) {
            // The probe program had ended, or ended before it said a word of the request:
            // it may never have taken it (where it cannot be known before a request that
            // it has ended, a process it forked a moment before may have held its socket).
            gone = true;
            reason = "the probe was lost: " + std::string(std::strerror(receiveError));
            return std::nullopt;
        }
        if (got != EWait::kDone) {
            // Neither the loading process nor the probe program answered: both ended (the
            // probe program is found gone at the next request).
            reason = "the probe was lost while it loaded the file; it is tried again next time";
            return std::nullopt;
        }
        if (packet.size() == 1 && packet[0] == kProbeHeartbeat) continue;
        if (status && !packet.empty() && packet[0] == kAnswerPart) {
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
            reason = "the probe's answer is damaged: a packet it does not send";
            return std::nullopt;
        }
        // The probe program's word after the loading process's: how it ended while it
        // sent its answer.
        if (status) {
            return said;
        }
        status = std::move(said);
        if (!Loaded(*status)) {
            return status;
        }
        if (status->answer == EAnswerWay::kFile) {
            std::optional<CAnswerBytes> mapped;
            if (fds.size() == 1) mapped = CAnswerBytes::Map(fds[0], kMaxAnswerBytes);
            if (!mapped) {
                reason = unreadable;
                return std::nullopt;
            }
            answer = std::move(*mapped);
            return status;
        }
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
    std::shared_ptr<SServer> server, ended;
    bool starts = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (server_ && (!server_->ready || !HasEnded(*server_))) {
            server = server_;
        } else {
            // One that has ended is not sent a request: a process it forked a moment
            // before may still hold its socket, and the request would be lost there.
            ended = std::move(server_);
            auto made = std::make_shared<SServer>();
            made->owner = getpid();
            made->started = eventfd(0, EFD_CLOEXEC);
            if (made->started < 0) {
                const std::string why = std::strerror(errno);
                reason = "the probe program " + ProbeProgram() + " could not be started: " + why;
            } else {
                server_ = server = std::move(made);
                starts = true;
            }
        }
    }
    if (ended && ended->owner == getpid()) EndServer(ended->process);
    if (starts) {
        // Tells the threads that wait for the start how it went.
        const auto over = [&](bool ready) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                server->ready = ready;
                if (ready) {
                    ++starts_;
                } else {
                    server->failure = reason;
                    if (server_ == server) server_.reset();
                }
            }
            const std::uint64_t one = 1;
            if (write(server->started, &one, sizeof one) < 0) {
                // An eventfd far from its limit takes it.
            }
        };
        // No lock is held while it starts: a fork meanwhile leaves the start to the parent.
        bool ready = false;
        try {
            ready = Start(*server, reason);
        } catch (...) {
            reason = "the probe program could not be started";
            over(false);
            throw;
        }
        over(ready);
        return ready ? server : nullptr;
    }
    if (!server) return nullptr;
    // Started by another thread: waited for, without a lock.
    pollfd over{server->started, POLLIN, 0};
    while (poll(&over, 1, -1) < 0 && errno == EINTR) {
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (server->ready) return server;
    reason = server->failure;
    return nullptr;
}

bool CMediaProbe::Start(SServer& server, std::string& reason) {
    const std::string program = ProbeProgram();
    const std::string cannot = "the probe program " + program + " could not be started: ";
    {
        // Taken under the lock, so that a fork meanwhile finds them in the record and its
        // child lets its copies go.
        const std::lock_guard<std::mutex> lock(mutex_);
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            reason = cannot + std::strerror(errno);
            return false;
        }
        server.socket = ends[0];
        // The probe's end is dup2'ed onto kProbeSocketFd: kept above it here, so that the copy is a new one.
        server.peer = fcntl(ends[1], F_DUPFD_CLOEXEC, kProbeSocketFd + 1);
        const int dupError = errno;
        close(ends[1]);
        if (server.peer < 0) {
            reason = cannot + std::strerror(dupError);
            return false;
        }
    }
    pid_t pid = 0;
    int process = -1;
    const int error = Spawn(program, server.peer, pid, process);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        server.pid = error ? 0 : pid;
        server.process = process;
        // Only the probe holds its end now: its end is seen as the socket's.
        close(server.peer);
        server.peer = -1;
    }
    if (error != 0) {
        reason = cannot + std::strerror(error);
        return false;
    }
    std::string hello;
    std::vector<int> fds;
    EWait ready = ReceivePacketWithin(server.socket, hello, fds, 1, waits_.readySeconds);
    // A longer word than its ready byte is another word.
    if (ready == EWait::kEnded && errno == EMSGSIZE) ready = EWait::kDone;
    CloseAll(fds);
    if (ready != EWait::kDone || hello != "K") {
        reason = cannot + WhyNotReady(server.process, ready, waits_.readySeconds);
        return false;
    }
    return true;
}

void CMediaProbe::Lost(std::shared_ptr<SServer> server) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (server_ != server) return;
        server_.reset();
    }
    // Its descriptors are closed when the last thread that uses it lets it go. A forked
    // child's copy is the parent's to end.
    if (server->owner == getpid()) EndServer(server->process);
}

bool CMediaProbe::HasEnded(const SServer& server) {
    pollfd ended{server.process, POLLIN, 0};
    return server.process >= 0 && poll(&ended, 1, 0) > 0;
}

void CMediaProbe::LetGo(SServer& server) {
    for (int* fd : {&server.socket, &server.process, &server.peer, &server.started})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

}  // namespace kove
