#include "kove/irrlicht/gate/probe/ProbeServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kove/irrlicht/gate/format/ProbeChannel.h"
#include "kove/irrlicht/gate/probe/LoadingProcess.h"
#include "kove/irrlicht/gate/probe/ProbeLimits.h"

namespace kove {

namespace {

using Clock = std::chrono::steady_clock;

// How often the server looks at the limits of a running load or a spare that prepares.
constexpr int kLoadPollMilliseconds = 5;

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// The most spare loading processes kept.
constexpr std::size_t kMostSpares = 4;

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
        if (Append(lists_, archive, archivesTaken_ + 1)) ++archivesTaken_;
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

// How often the parent is looked at where the system cannot say when it ends.
constexpr int kParentPollMilliseconds = 200;

}  // namespace

[[noreturn]] void EndAll() {
    std::fflush(nullptr);
    if (getpgrp() == getpid()) kill(0, SIGKILL);
    _exit(0);
}

[[noreturn]] void ServeEngine(irr::IrrlichtDevice* device, pid_t program, int programEnded) {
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

}  // namespace kove
