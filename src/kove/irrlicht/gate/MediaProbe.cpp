#include "kove/irrlicht/gate/MediaProbe.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace kove {

namespace {

using Clock = std::chrono::steady_clock;

const char* const kProbeName = "kove_irrlicht_probe";

// How often the probe's memory and time are looked at, at first and at most.
constexpr std::chrono::microseconds kFirstPoll{100};
constexpr std::chrono::microseconds kLongestPoll{5000};

std::string Absolute(const std::string& nativePath) {
    if (!nativePath.empty() && nativePath[0] == '/') return nativePath;
    std::vector<char> cwd(4096);
    while (!getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE) return nativePath;
        cwd.resize(cwd.size() * 2);
    }
    return std::string(cwd.data()) + "/" + nativePath;
}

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

// The resident memory of the process, in bytes; 0 when it cannot be read.
std::size_t ResidentBytes(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::size_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::string Mebibytes(std::size_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

// The longest reason read from the probe program.
constexpr std::size_t kMaxReasonLength = 1024;

// What the probe program wrote on its reason descriptor, which it has closed by ending.
std::string ReadReason(int fd) {
    char buffer[kMaxReasonLength];
    ssize_t length = 0;
    do {
        length = read(fd, buffer, sizeof buffer);
    } while (length < 0 && errno == EINTR);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// The reason of a probe that ended by itself with the status, having written what it
// said on its reason descriptor.
SProbeVerdict Ended(int status, const SProbeLimits& limits, const std::string& said) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // RLIMIT_CPU sends SIGXCPU, then SIGKILL at its hard limit.
        if (signal == SIGXCPU || signal == SIGKILL)
            return {false,
                    "loading it took more than " + std::to_string(limits.cpuSeconds) + " s of CPU time"};
        return {false, "loading it crashed (" + std::string(strsignal(signal)) + ")"};
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    switch (code) {
    case 0:
        return {true, std::string()};
    case kProbeNoLoader:
        return {false, "no loader of Irrlicht reads this format"};
    case kProbeNotRead:
        return {false, "Irrlicht cannot read it"};
    case kProbeEmpty:
        return {false, "no vertex in it"};
    case kProbeRefused:
        return {false, "it failed its check"};
    case kProbeFailed:
        return {false, "loading it ran out of memory"};
    case kProbeBadPicture:
        return {false, said.empty() ? "a picture it needs is damaged" : said};
    case kProbeDamagedMemory:
        return {false, "loading it damaged memory"};
    case kProbeBadTriangles:
        return {false, kStrayTriangles};
    default:
        return {false, "loading it failed (probe exit code " + std::to_string(code) + ")"};
    }
}

}  // namespace

std::string ProbeProgram() {
    if (const char* chosen = std::getenv("KOVE_IRRLICHT_PROBE"); chosen && *chosen) return chosen;
#ifdef KOVE_IRRLICHT_PROBE_PATH
    if (IsProgram(KOVE_IRRLICHT_PROBE_PATH)) return KOVE_IRRLICHT_PROBE_PATH;
#endif
    return OwnFolder() + kProbeName;
}

CMediaProbe::CMediaProbe(SProbeLimits limits) : limits_(limits) {}

CMediaProbe& CMediaProbe::Shared() {
    static CMediaProbe probe;
    return probe;
}

int CMediaProbe::Runs() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return runs_;
}

SProbeVerdict CMediaProbe::Verdict(EMediaRequest request, const std::string& nativePath,
                                   const std::vector<std::string>& archives) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::string absolute = Absolute(nativePath);
    struct stat status {};
    if (stat(absolute.c_str(), &status) != 0) return {false, "cannot be read"};
    const Key key{static_cast<char>(request),
                  absolute,
                  static_cast<long long>(status.st_size),
                  static_cast<long long>(status.st_mtim.tv_sec),
                  static_cast<long long>(status.st_mtim.tv_nsec),
                  archives};
    if (auto found = verdicts_.find(key); found != verdicts_.end()) return found->second;
    SProbeVerdict verdict = Run(request, nativePath, archives);
    // A probe that could not start says nothing of the file: asked again next time.
    if (verdict.loads || verdict.reason.rfind("the probe program", 0) != 0) verdicts_.emplace(key, verdict);
    return verdict;
}

SProbeVerdict CMediaProbe::Run(EMediaRequest request, const std::string& nativePath,
                               const std::vector<std::string>& archives) {
    const std::string program = ProbeProgram();
    std::vector<std::string> arguments = {program, std::string(1, static_cast<char>(request)),
                                          std::to_string(limits_.cpuSeconds),
                                          std::to_string(limits_.memoryBytes), nativePath};
    arguments.insert(arguments.end(), archives.begin(), archives.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Why a picture failed comes back through a pipe, whose writing end the probe holds
    // as kProbeReasonFd; kept above it here, so that the probe's copy is a new one.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return {false, "the probe program " + program + " could not be started: " + strerror(errno)};
    const int writer = fcntl(ends[1], F_DUPFD_CLOEXEC, kProbeReasonFd + 1);
    close(ends[1]);
    const int reader = ends[0];

    // Irrlicht talks on the console; the probe's is silenced.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (writer >= 0) posix_spawn_file_actions_adddup2(&actions, writer, kProbeReasonFd);
    pid_t pid = 0;
    const int error =
        writer < 0 ? errno : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (writer >= 0) close(writer);
    if (error != 0) {
        close(reader);
        return {false, "the probe program " + program + " could not be started: " + strerror(error)};
    }
    ++runs_;

    const Clock::time_point start = Clock::now();
    std::chrono::microseconds pause = kFirstPoll;
    std::string killedFor;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) {
            close(reader);
            return {false, "the probe was lost: " + std::string(strerror(errno))};
        }
        if (killedFor.empty()) {
            if (Clock::now() - start > std::chrono::seconds(limits_.wallSeconds))
                killedFor = "loading it took more than " + std::to_string(limits_.wallSeconds) + " s";
            else if (ResidentBytes(pid) > limits_.memoryBytes)
                killedFor = "loading it took more than " + Mebibytes(limits_.memoryBytes) + " of memory";
            if (!killedFor.empty()) kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kLongestPoll);
    }
    const std::string said = ReadReason(reader);
    close(reader);
    if (!killedFor.empty()) return {false, killedFor};
    return Ended(status, limits_, said);
}

}  // namespace kove
