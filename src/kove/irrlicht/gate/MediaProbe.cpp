#include "kove/irrlicht/gate/MediaProbe.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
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

std::string WorkingFolder() {
    std::vector<char> cwd(4096);
    while (!getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE) return std::string();
        cwd.resize(cwd.size() * 2);
    }
    return cwd.data();
}

// SHA-256 of the bytes.
std::string Hash(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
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
        error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

}  // namespace

std::string ProbeProgram() {
    if (const char* chosen = std::getenv("KOVE_IRRLICHT_PROBE"); chosen && *chosen) return chosen;
#ifdef KOVE_IRRLICHT_PROBE_PATH
    if (IsProgram(KOVE_IRRLICHT_PROBE_PATH)) return KOVE_IRRLICHT_PROBE_PATH;
#endif
    return OwnFolder() + kProbeName;
}

SProbeVerdict Ended(const SProbeAnswer& answer, const std::string& said, bool& ofTheFile) {
    ofTheFile = false;
    if (!answer.started) return {false, "the probe could not start a process for the load", {}, {}};
    if (answer.killed == kKilledForWallTime)
        return {false,
                "the probe was stopped after " + WholeSeconds(answer.limits.wallSeconds) +
                    " s of waiting (the machine may be busy); it is tried again next time",
                {},
                {}};
    ofTheFile = true;
    if (answer.killed == kKilledForMemory)
        return {false,
                "loading it took more than " + Mebibytes(answer.limits.memoryBytes) + " of memory",
                {},
                {}};
    const std::string cpuLimit =
        "loading it took more than " + WholeSeconds(answer.limits.cpuSeconds) + " s of CPU time";
    if (WIFSIGNALED(answer.status)) {
        const int signal = WTERMSIG(answer.status);
        if (signal == SIGXCPU) return {false, cpuLimit, {}, {}};
        if (signal == SIGKILL) {
            if (answer.cpuSeconds >= answer.limits.cpuSeconds) return {false, cpuLimit, {}, {}};
            // Killed by no one of ours: the system, short of memory.
            ofTheFile = false;
            return {false,
                    "the probe was killed by the system (short of memory?) after " +
                        std::to_string(static_cast<long long>(answer.cpuSeconds)) +
                        " s of CPU time; it is tried again next time",
                    {},
                    {}};
        }
        return {false, "loading it crashed (" + std::string(strsignal(signal)) + ")", {}, {}};
    }
    const int code = WIFEXITED(answer.status) ? WEXITSTATUS(answer.status) : -1;
    switch (code) {
    case 0:
        return {true, std::string(), {}, {}};
    case kProbeNoLoader:
        return {false, "no loader of Irrlicht reads this format", {}, {}};
    case kProbeNotRead:
        return {false, "Irrlicht cannot read it", {}, {}};
    case kProbeEmpty:
        return {false, "no vertex in it", {}, {}};
    case kProbeRefused:
        return {false, "it failed its check", {}, {}};
    case kProbeFailed:
        return {false, "loading it ran out of memory", {}, {}};
    case kProbeBadPicture:
        return {false, said.empty() ? "a picture it needs is damaged" : said, {}, {}};
    case kProbeDamagedMemory:
        return {false, "loading it damaged memory", {}, {}};
    case kProbeBadTriangles:
        return {false, kStrayTriangles, {}, {}};
    case kProbeBadCall:
        ofTheFile = false;
        return {false, "the probe could not take the request", {}, {}};
    case kProbeNoLimits:
        ofTheFile = false;
        return {false, "the probe could not set the limits of the load", {}, {}};
    case kProbeNotWritten:
        ofTheFile = false;
        return {false, "the probe could not write what the load read (a file-size limit?)", {}, {}};
    default:
        return {false, "loading it failed (probe exit code " + std::to_string(code) + ")", {}, {}};
    }
}

CMediaProbe::CMediaProbe(SProbeLimits limits, SProbeWaits waits) : limits_(limits), waits_(waits) {}

CMediaProbe::~CMediaProbe() {
    if (server_) Lost(server_);
    for (const auto& [id, fd] : archiveFiles_)
        close(fd);
}

CMediaProbe& CMediaProbe::Shared() {
    static CMediaProbe probe;
    return probe;
}

int CMediaProbe::Runs() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return runs_;
}

int CMediaProbe::ArchivesSent() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return archivesSent_;
}

int CMediaProbe::Starts() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return starts_;
}

pid_t CMediaProbe::ServerPid() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return server_ ? server_->pid : 0;
}

void CMediaProbe::KeepArchive(const irr::io::IFileArchive* archive, const std::string& id,
                              const std::string& bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    archiveIds_[archive] = id;
    if (archiveFiles_.count(id)) return;
    const int fd = SealedMemoryFile(bytes, "kove-probe-archive");
    if (fd >= 0) archiveFiles_.emplace(id, fd);
}

std::vector<std::string> CMediaProbe::ArchiveIds(irr::io::IFileSystem* fileSystem) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> ids;
    for (irr::u32 i = 0; i < fileSystem->getFileArchiveCount(); ++i) {
        const auto found = archiveIds_.find(fileSystem->getFileArchive(i));
        if (found != archiveIds_.end()) ids.push_back(found->second);
    }
    return ids;
}

SProbeVerdict CMediaProbe::Verdict(EMediaRequest request, const std::string& nativePath,
                                   const std::vector<std::string>& archives) {
    std::string reason;
    const std::optional<std::string> bytes = ReadMediaFile(nativePath, reason);
    if (!bytes) return {false, reason, {}, {}};
    return Verdict(request, nativePath, *bytes, archives);
}

SProbeVerdict CMediaProbe::Verdict(EMediaRequest request, const std::string& nativePath,
                                   const std::string& bytes, const std::vector<std::string>& archives) {
    const std::string folder = WorkingFolder();
    const std::string id = Hash(bytes);
    const Key key{static_cast<char>(request), folder, nativePath, id, archives};
    std::optional<SProbeVerdict> verdict = Kept(key);
    if (!verdict) {
        SProbeRequest sent{request, limits_, folder, nativePath, {}};
        for (const std::string& archive : archives)
            sent.archives.push_back({archive, -1});
        verdict = Run(key, sent, bytes);
    }
    verdict->id = id;
    return *verdict;
}

std::optional<SProbeVerdict> CMediaProbe::Kept(const Key& key) {
    SKept kept;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = verdicts_.find(key);
        if (found == verdicts_.end()) return std::nullopt;
        kept = found->second;
    }
    // Every file the load read must hold what it held.
    for (const auto& [name, hash] : kept.hashes) {
        std::string reason;
        std::optional<std::string> bytes = ReadMediaFile(name, reason);
        if (bytes.has_value() != hash.has_value() || (bytes && Hash(*bytes) != *hash)) return std::nullopt;
        kept.verdict.files.emplace(name, std::move(bytes));
    }
    return kept.verdict;
}

SProbeVerdict CMediaProbe::Run(const Key& key, const SProbeRequest& request, const std::string& bytes) {
    const SCloseFd file{SealedMemoryFile(bytes, "kove-probe-file")};
    const SCloseFd records{memfd_create("kove-probe-records", MFD_CLOEXEC)};
    if (file.fd < 0 || records.fd < 0)
        return {false, "the probe could not be asked: " + std::string(std::strerror(errno)), {}, {}};
    // Sent again to a probe program started anew when the running one is found gone.
    std::optional<SProbeAnswer> answer;
    std::string reason;
    for (int attempt = 0; attempt < 2 && !answer; ++attempt) {
        const std::shared_ptr<SServer> server = Server(reason);
        if (!server) return {false, reason, {}, {}};
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
            return {false, "the probe could not be asked: " + std::string(std::strerror(errno)), {}, {}};
        const SCloseFd near{ends[0]};
        std::vector<int> fds = {ends[1], file.fd, records.fd};
        SProbeRequest sent = request;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (SProbeArchive& archive : sent.archives) {
                const auto found = archiveFiles_.find(archive.id);
                if (server->archives.count(archive.id) || found == archiveFiles_.end()) continue;
                archive.fdIndex = static_cast<int>(fds.size()) - 3;
                fds.push_back(found->second);
            }
        }
        // What an earlier attempt wrote is not read.
        if (ftruncate(records.fd, 0) != 0)
            return {false, "the probe could not be asked: " + std::string(std::strerror(errno)), {}, {}};
        const EWait delivered =
            SendPacketWithin(server->socket, EncodeRequest(sent), fds, waits_.silenceSeconds);
        const int sendError = errno;
        close(ends[1]);
        if (delivered == EWait::kTimedOut) {
            Lost(server);
            return {false, Silent(waits_.silenceSeconds), {}, {}};
        }
        if (delivered == EWait::kEnded) {
            reason = "the probe was lost: " + std::string(std::strerror(sendError));
            Lost(server);
            continue;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++runs_;
            for (const SProbeArchive& archive : sent.archives) {
                if (archive.fdIndex < 0) continue;
                server->archives.insert(archive.id);
                ++archivesSent_;
            }
        }
        answer = Answer(server, near.fd, reason);
        if (!answer) return {false, reason, {}, {}};
    }
    if (!answer) return {false, reason, {}, {}};
    const std::optional<std::string> written = ReadMemoryFile(records.fd);
    std::string said;
    FileSnapshot files = ParseFileRecords(written ? *written : std::string(), said);
    bool ofTheFile = false;
    SProbeVerdict verdict = Ended(*answer, said, ofTheFile);
    if (!ofTheFile) return verdict;
    SKept kept{verdict, {}};
    for (const auto& [name, read] : files)
        kept.hashes.emplace(name, read ? std::optional<std::string>(Hash(*read)) : std::nullopt);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        verdicts_[key] = kept;
    }
    verdict.files = std::move(files);
    return verdict;
}

std::optional<SProbeAnswer> CMediaProbe::Answer(const std::shared_ptr<SServer>& server, int socket,
                                                std::string& reason) {
    for (;;) {
        std::string packet;
        std::vector<int> fds;
        const EWait got =
            ReceivePacketWithin(socket, packet, fds, sizeof(SProbeAnswer), waits_.silenceSeconds);
        for (int fd : fds)
            close(fd);
        if (got == EWait::kTimedOut) {
            Lost(server);
            reason = Silent(waits_.silenceSeconds);
            return std::nullopt;
        }
        if (got == EWait::kDone && packet.size() == 1 && packet[0] == kProbeHeartbeat) continue;
        if (got != EWait::kDone || packet.size() != sizeof(SProbeAnswer)) {
            // The watcher of the load was ended (the probe program too, maybe: then found at
            // the next request).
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
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (server_ && server_->owner == getpid()) return server_;
        // In a child forked from the process that started it: the child's copy of the
        // socket is let go, and the server left to that process.
        if (server_) {
            close(server_->socket);
            server_->socket = -1;
            server_.reset();
        }
    }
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
    // Only the probe holds its end now: its end is seen as the socket's.
    if (far >= 0) close(far);
    if (error != 0) {
        close(server->socket);
        reason = cannot + std::strerror(error);
        return nullptr;
    }
    std::string hello;
    std::vector<int> fds;
    const EWait ready = ReceivePacketWithin(server->socket, hello, fds, 1, waits_.readySeconds);
    for (int fd : fds)
        close(fd);
    if (ready != EWait::kDone || hello != "K") {
        close(server->socket);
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
            close(server->socket);
            server->socket = -1;
            return;
        }
    }
    close(server->socket);
    EndGroup(server->pid);
}

}  // namespace kove
