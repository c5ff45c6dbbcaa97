// The program that hosts the probe is left alone: it may ignore SIGCHLD or reap its own
// children (a process that takes the reaped probe's pid is never touched), the probe
// program holds none of its descriptors, no lock is held while a probe runs or starts,
// signals to the program's group, its forked children (at any moment) and its file-size
// limit do not touch the probe, a probe that does not answer costs a bounded wait, the
// probe ends with the program, and loads work where no process descriptor can be had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MediaProbeFixtures.h"
#include "TempFolder.h"
#include "kove/irrlicht/gate/engine/MediaProbe.h"

extern char** environ;

namespace kove::test {
namespace {

using namespace probe;

class MediaProbeHost : public testing::Test {
protected:
    MediaProbeHost() : cwd_(folder_.Path()) { WriteFile("ogre.md2", Md2Bytes()); }
    ~MediaProbeHost() override { signal(SIGCHLD, SIG_DFL); }

    TempFolder folder_;
    WorkingFolder cwd_;
};

using Clock = std::chrono::steady_clock;

// What a scenario run in a process of its own found wrong, a line each; empty when nothing.
class CReport {
public:
    void Expect(bool holds, const std::string& what) {
        if (!holds) text_ += what + "\n";
    }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// The processes the one given started, theirs, and so on.
std::vector<pid_t> Descendants(pid_t pid) {
    std::vector<pid_t> found;
    for (pid_t child : ChildrenOf(pid)) {
        found.push_back(child);
        const std::vector<pid_t> below = Descendants(child);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

// Whether the process has ended: gone, or a zombie not reaped yet.
bool HasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::string::size_type close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Waits up to the bound for every process to end; whether they did.
bool AllEndWithin(const std::vector<pid_t>& pids, std::chrono::seconds bound) {
    const Clock::time_point deadline = Clock::now() + bound;
    for (pid_t pid : pids)
        while (!HasEnded(pid)) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    return true;
}

// Waits up to a minute for the probe program to run a load: a loading process and the spare
// process. The probe program with them; empty when there was none.
std::vector<pid_t> ProbeWithItsLoad(pid_t server) {
    const Clock::time_point deadline = Clock::now() + std::chrono::minutes(1);
    while (Clock::now() < deadline) {
        std::vector<pid_t> pids = Descendants(server);
        if (pids.size() >= 2) {
            pids.insert(pids.begin(), server);
            return pids;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

// A level whose entity parser takes minutes: a load that runs until it is ended.
std::string SlowLevelArchive() {
    return ZipBytes({{"maps/slow.bsp", LongEntityLevelBytes(400'000)}});
}
constexpr SProbeLimits kLongLimits{600, 0, std::uint64_t(1) << 30, 0, 1200, 0};

int signalsHandled = 0;
void CountSignal(int) {
    ++signalsHandled;
}

void ReapEveryChild(int) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

TEST_F(MediaProbeHost, AProgramThatIgnoresSigchldOrReapsItsChildrenGetsVerdicts) {
    const struct {
        const char* what;
        void (*handler)(int);
    } hosts[] = {{"SIGCHLD ignored", SIG_IGN}, {"every child reaped by the program", &ReapEveryChild}};
    for (const auto& host : hosts) {
        signal(SIGCHLD, host.handler);
        for (int i = 0; i < 2; ++i) {
            CMediaProbe probe;
            const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, "ogre.md2");
            EXPECT_TRUE(verdict.loads) << host.what << ": " << verdict.reason;
        }
        signal(SIGCHLD, SIG_DFL);
        CMediaProbe probe;
        EXPECT_TRUE(probe.Verdict(EMediaRequest::kMesh, "ogre.md2").loads) << host.what << ", then default";
    }
}

TEST_F(MediaProbeHost, TheProbeProgramHoldsNoneOfTheProgramsDescriptors) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0) << "without close-on-exec";
    CMediaProbe probe;
    EXPECT_TRUE(probe.Verdict(EMediaRequest::kMesh, "ogre.md2").loads);
    // Its standard streams, its socket, and of its own: the descriptor by which it sees
    // the program end, and the sockets, pidfds, memory and read counts of its loading
    // processes. A request brings the engine's working folder and its answer's socket,
    // which the server lets go once a loading process took the request; the
    // loading process may answer before that (on a busy machine, well before): looked at
    // until the folder is let go, with a bound that only guards against a hang.
    const std::string workingFolder = std::filesystem::current_path().string();
    std::set<std::string> held, own;
    for (const Clock::time_point deadline = Clock::now() + std::chrono::minutes(1);;) {
        held.clear();
        own.clear();
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(probe.ServerPid()) + "/fd")) {
            // The server closes a load's descriptors when it has ended: one may go meanwhile.
            std::error_code gone;
            std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
            if (gone) continue;
            if (target.rfind("socket:", 0) == 0) target = "socket";
            if (target.rfind("/proc/", 0) == 0 && target.size() > 6 &&
                target.substr(target.size() - 6) == "/statm")
                target = "statm";
            if (target.rfind("/proc/", 0) == 0 && target.size() > 3 &&
                target.substr(target.size() - 3) == "/io")
                target = "io";
            const int fd = std::stoi(entry.path().filename().string());
            if (fd > kProbeSocketFd + 1)
                own.insert(target);
            else
                held.insert(entry.path().filename().string() + " " + target);
        }
        own.erase("socket");
        own.erase("anon_inode:[pidfd]");
        own.erase("statm");
        own.erase("io");
        if (own.count(workingFolder) == 0 || Clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(held, (std::set<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null",
                                           std::to_string(kProbeSocketFd) + " socket",
                                           std::to_string(kProbeSocketFd + 1) + " anon_inode:[pidfd]"}));
    EXPECT_TRUE(own.empty()) << *own.begin();
    close(ends[0]);
    close(ends[1]);
}

// The probe's loads ask glibc's malloc for huge pages and bind their symbols at the
// probe's start, unless the program's own environment says how; the program's other
// variables and tunables go with them.
TEST(ProbeEnvironment, AsksForHugePagesAndBindingAtStartUnlessTheProgramSaysHow) {
    const struct {
        std::vector<const char*> programs;
        std::vector<std::string> probes;
    } cases[] = {
        {{}, {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1", "LD_BIND_NOW=1"}},
        {{"HOME=/h", "GLIBC_TUNABLES="},
         {"HOME=/h", "GLIBC_TUNABLES=glibc.malloc.hugetlb=1", "LD_BIND_NOW=1"}},
        {{"GLIBC_TUNABLES=glibc.malloc.check=0", "A=b"},
         {"GLIBC_TUNABLES=glibc.malloc.check=0:glibc.malloc.hugetlb=1", "A=b", "LD_BIND_NOW=1"}},
        {{"GLIBC_TUNABLES=glibc.malloc.hugetlb=0", "LD_BIND_NOW="},
         {"GLIBC_TUNABLES=glibc.malloc.hugetlb=0", "LD_BIND_NOW="}},
        {{"NOT_GLIBC_TUNABLES=x", "NOT_LD_BIND_NOW=1"},
         {"NOT_GLIBC_TUNABLES=x", "NOT_LD_BIND_NOW=1", "GLIBC_TUNABLES=glibc.malloc.hugetlb=1",
          "LD_BIND_NOW=1"}},
    };
    for (const auto& c : cases) {
        std::vector<const char*> environment = c.programs;
        environment.push_back(nullptr);
        EXPECT_EQ(ProbeEnvironment(environment.data()), c.probes)
            << (c.programs.empty() ? "empty" : c.programs.front());
    }
}

TEST_F(MediaProbeHost, TheProbeRunsWithTheEnvironmentMadeForIt) {
    CMediaProbe probe;
    EXPECT_TRUE(probe.Verdict(EMediaRequest::kMesh, "ogre.md2").loads);
    std::ifstream file("/proc/" + std::to_string(probe.ServerPid()) + "/environ", std::ios::binary);
    std::vector<std::string> held;
    for (std::string variable; std::getline(file, variable, '\0');)
        held.push_back(variable);
    // glibc may rewrite its tunables' text in place: compared by name.
    const std::vector<std::string> made = ProbeEnvironment(environ);
    ASSERT_EQ(held.size(), made.size());
    for (std::size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(held[i].substr(0, held[i].find('=')), made[i].substr(0, made[i].find('='))) << i;
}

// One probe program serves the requests of several threads at once.
TEST_F(MediaProbeHost, RequestsOfSeveralThreadsAreServedSideBySide) {
    constexpr int kThreads = 8;
    for (int i = 0; i < kThreads; ++i)
        WriteFile("m" + std::to_string(i) + ".md2",
                  Md2Bytes() + std::string(static_cast<std::size_t>(i), '\0'));
    WriteFile("bad.bsp", "IBSP");
    CMediaProbe probe;
    std::vector<std::future<SProbeVerdict>> verdicts;
    for (int i = 0; i < kThreads; ++i)
        verdicts.push_back(std::async(std::launch::async, [&probe, i] {
            return probe.Verdict(EMediaRequest::kMesh, i % 2 ? "bad.bsp" : "m" + std::to_string(i) + ".md2");
        }));
    for (int i = 0; i < kThreads; ++i) {
        const SProbeVerdict verdict = verdicts[static_cast<std::size_t>(i)].get();
        EXPECT_EQ(verdict.loads, i % 2 == 0) << i << ": " << verdict.reason;
    }
    EXPECT_EQ(probe.Starts(), 1);
}

// Ctrl+C at a terminal reaches its foreground group, and a program may signal its own
// group, ignoring or handling the signal itself: the probe runs in a session of its own.
TEST_F(MediaProbeHost, SignalsToTheProgramsGroupDoNotReachTheProbe) {
    WriteFile("other.md2", Md2Bytes() + std::string(1, '\0'));
    const struct {
        const char* what;
        int signal;
        void (*handler)(int);
    } signals[] = {{"SIGINT ignored", SIGINT, SIG_IGN}, {"SIGTERM handled", SIGTERM, &CountSignal}};
    for (const auto& sent : signals) {
        const std::string report = InOwnProcess([&] {
            CReport report;
            // A group of its own, so that its signals reach nobody else.
            report.Expect(setpgid(0, 0) == 0, "no group of its own");
            struct sigaction action {};
            action.sa_handler = sent.handler;
            report.Expect(sigaction(sent.signal, &action, nullptr) == 0, "no handler");
            CMediaProbe probe;
            std::future<SProbeVerdict> first = std::async(
                std::launch::async, [&] { return probe.Verdict(EMediaRequest::kMesh, "ogre.md2"); });
            // Sent again and again while the probe program starts and loads.
            do {
                kill(0, sent.signal);
            } while (first.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready);
            const SProbeVerdict verdict = first.get();
            report.Expect(verdict.loads, "the first load: " + verdict.reason);
            kill(0, sent.signal);
            const SProbeVerdict second = probe.Verdict(EMediaRequest::kMesh, "other.md2");
            report.Expect(second.loads, "the second load: " + second.reason);
            report.Expect(probe.Starts() == 1, "started " + std::to_string(probe.Starts()) + " times");
            const pid_t server = probe.ServerPid();
            report.Expect(server > 0 && getsid(server) == server && getpgid(server) == server,
                          "the probe program leads no session of its own");
            return report.Text();
        });
        EXPECT_EQ(report, "") << sent.what;
    }
}

// A child forked without exec holds the probe's socket too: however it ends, the
// parent's probe goes on, and the child's own loads go to a probe program of its own.
TEST_F(MediaProbeHost, AForkedChildLeavesTheParentsProbeAlone) {
    CMediaProbe& probe = CMediaProbe::Shared();
    ASSERT_TRUE(probe.Verdict(EMediaRequest::kMesh, "ogre.md2").loads);
    const pid_t server = probe.ServerPid();
    const int starts = probe.Starts();
    const struct {
        const char* what;
        bool loads;
        bool exits;  // by exit, which runs the static destructors; else by _exit
    } children[] = {
        {"a child that ends by exit", false, true},
        {"a child that ends by _exit", false, false},
        {"a child that loads, then ends by exit", true, true},
        {"a child that loads, then ends by _exit", true, false},
    };
    int n = 0;
    for (const auto& c : children) {
        const std::string own = "child" + std::to_string(n) + ".md2";
        const std::string after = "after" + std::to_string(n++) + ".md2";
        WriteFile(own, Md2Bytes() + std::string(static_cast<std::size_t>(n), '\0'));
        WriteFile(after, Md2Bytes() + std::string(static_cast<std::size_t>(n) + 10, '\0'));
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int code = 0;
            if (c.loads) {
                const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, own);
                if (!verdict.loads) code = 1;
                if (probe.ServerPid() == server) code = 2;
            }
            if (c.exits) std::exit(code);
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_NE(WEXITSTATUS(status), 1) << c.what << ": its load was refused";
        EXPECT_NE(WEXITSTATUS(status), 2) << c.what << ": it asked the parent's probe";
        const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, after);
        EXPECT_TRUE(verdict.loads) << c.what << ": " << verdict.reason;
        EXPECT_EQ(probe.ServerPid(), server) << c.what;
        EXPECT_EQ(probe.Starts(), starts) << c.what;
    }
}

// Where a scenario could not be set up as the system stands (no such namespace or
// filter allowed): the rest of its report says why.
const char* const kCannotHere = "cannot be tried here: ";

// Runs the scenario as the first process of a pid namespace of its own, with a /proc of
// its own: pids can be made to come back at once there (ns_last_pid), and no process
// outside it can be reached. Without the right to make one, as the root user of a user
// namespace of its own.
std::string InOwnPidNamespace(const std::function<std::string()>& scenario) {
    return InOwnProcess([&]() -> std::string {
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
            const std::string why = std::strerror(errno);
            const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
            if (unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0)
                return kCannotHere + std::string("no pid namespace: ") + why;
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " + uid + " 1";
            std::ofstream("/proc/self/gid_map") << "0 " + gid + " 1";
        }
        return InOwnProcess([&]() -> std::string {
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("proc", "/proc", "proc", 0, nullptr) != 0)
                return kCannotHere + std::string("no /proc of its own: ") + std::strerror(errno);
            return scenario();
        });
    });
}

// A process of the program's that waits until it is killed, given the pid named once
// that is free again (its process reaped and its process group gone); another pid when
// it did not come free within a minute.
pid_t TakePid(pid_t pid) {
    const Clock::time_point deadline = Clock::now() + std::chrono::minutes(1);
    for (;;) {
        std::ofstream("/proc/sys/kernel/ns_last_pid") << pid - 1;
        const pid_t taken = fork();
        if (taken == 0)
            for (;;)
                pause();
        if (taken == pid || taken < 0 || Clock::now() > deadline) return taken;
        kill(taken, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A program that reaps its own children, or ignores SIGCHLD, reaps the probe program when
// it ends, and any process may then take its pid: the engine signals and reaps the probe
// only through the descriptor of its process, so the process that took the pid lives on
// through the next load, and through the probe's deletion (as at the program's end).
TEST_F(MediaProbeHost, AProcessThatTookTheReapedProbesPidIsLeftAlone) {
    WriteFile("next.md2", Md2Bytes() + std::string(3, '\0'));
    const struct {
        const char* what;
        void (*handler)(int);
    } hosts[] = {{"SIGCHLD ignored", SIG_IGN}, {"every child reaped by the program", &ReapEveryChild}};
    for (const auto& host : hosts)
        for (const bool loadsAgain : {true, false}) {
            const std::string report = InOwnPidNamespace([&] {
                CReport report;
                signal(SIGCHLD, host.handler);
                auto probe = std::make_unique<CMediaProbe>();
                report.Expect(probe->Verdict(EMediaRequest::kMesh, "ogre.md2").loads, "the first load");
                const pid_t server = probe->ServerPid();
                kill(server, SIGKILL);
                const pid_t taken = TakePid(server);
                report.Expect(taken == server, "the probe's pid did not come free");
                if (loadsAgain) {
                    const SProbeVerdict verdict = probe->Verdict(EMediaRequest::kMesh, "next.md2");
                    report.Expect(verdict.loads, "the next load: " + verdict.reason);
                } else {
                    probe.reset();
                }
                siginfo_t info{};
                report.Expect(
                    waitid(P_PID, static_cast<id_t>(taken), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                        info.si_pid == 0,
                    "the process that took the probe's pid was ended or reaped");
                kill(taken, SIGKILL);
                return report.Text();
            });
            if (report.rfind(kCannotHere, 0) == 0) GTEST_SKIP() << report;
            EXPECT_EQ(report, "") << host.what << (loadsAgain ? ", the next load" : ", the probe deleted");
        }
}

// The architecture the system-call filters below are written for; 0 where there is none.
#if defined(__x86_64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kArchitecture = 0;
#endif
constexpr std::uint32_t kDeny = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);

// Sets the filter on the calling process for good; why not, when it cannot be set here.
std::string SetFilter(sock_filter* filter, std::size_t length) {
    if (kArchitecture == 0) return "no filter for this architecture";
    const sock_fprog program{static_cast<unsigned short>(length), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return std::strerror(errno);
    return std::string();
}

// Makes every way to a process descriptor fail as on a kernel without them, or in a
// sandbox that denies them: pidfd_open, clone's CLONE_PIDFD, and clone3 (the C library
// then uses clone). Why not, when no such filter can be set here.
std::string DenyProcessDescriptors() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kDeny),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kDeny),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
        // The flags' low half (little-endian).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_PIDFD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kDeny),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    if (const std::string why = SetFilter(filter, std::size(filter)); !why.empty()) return why;
    if (syscall(SYS_pidfd_open, getpid(), 0) >= 0 || errno != ENOSYS) return "pidfd_open still works";
    return std::string();
}

// Makes signals through a process descriptor fail, as in a sandbox (or under a tool) that
// knows process descriptors but not pidfd_send_signal. Why not, when it cannot be done here.
std::string DenySignalsThroughDescriptors() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_send_signal, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kDeny),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return SetFilter(filter, std::size(filter));
}

// Where a signal cannot be sent through the probe's descriptor, deleting the probe does
// not wait for a probe it could not end: it is let go, and ends by itself once its
// socket's other end closes.
TEST_F(MediaProbeHost, WithoutSignalsThroughDescriptorsDeletingTheProbeLetsItGo) {
    const std::string report = InOwnProcess([&]() -> std::string {
        if (const std::string why = DenySignalsThroughDescriptors(); !why.empty()) return kCannotHere + why;
        CReport report;
        auto probe = std::make_unique<CMediaProbe>();
        report.Expect(probe->Verdict(EMediaRequest::kMesh, "ogre.md2").loads, "the first load");
        const pid_t server = probe->ServerPid();
        probe.reset();
        report.Expect(AllEndWithin({server}, std::chrono::minutes(1)), "the probe let go runs on");
        return report.Text();
    });
    if (report.rfind(kCannotHere, 0) == 0) GTEST_SKIP() << report;
    EXPECT_EQ(report, "");
}

// Where no process descriptor can be had, nothing is signalled by number: a probe found
// gone is let go and the request is sent again, once, to a new one, so the first load after
// the probe died loads; a probe let go ends by itself once its socket's other end closes.
TEST_F(MediaProbeHost, WithoutProcessDescriptorsTheFirstLoadAfterTheProbeDiedLoads) {
    for (int i = 0; i < 2; ++i)
        WriteFile("after" + std::to_string(i) + ".md2", Md2Bytes() + std::string(i + 1, '\0'));
    const std::string report = InOwnProcess([&]() -> std::string {
        if (const std::string why = DenyProcessDescriptors(); !why.empty()) return kCannotHere + why;
        CReport report;
        auto probe = std::make_unique<CMediaProbe>();
        report.Expect(probe->Verdict(EMediaRequest::kMesh, "ogre.md2").loads, "the first load");
        for (int i = 0; i < 2; ++i) {
            EndProbeProgram(*probe);
            const SProbeVerdict verdict =
                probe->Verdict(EMediaRequest::kMesh, "after" + std::to_string(i) + ".md2");
            report.Expect(verdict.loads, "the load after the probe died: " + verdict.reason);
            report.Expect(probe->Starts() == 2 + i, "started " + std::to_string(probe->Starts()) + " times");
        }
        const pid_t server = probe->ServerPid();
        probe.reset();
        report.Expect(AllEndWithin({server}, std::chrono::minutes(1)), "the probe let go runs on");
        return report.Text();
    });
    if (report.rfind(kCannotHere, 0) == 0) GTEST_SKIP() << report;
    EXPECT_EQ(report, "");
}

// Waits up to a minute for the file to exist; whether it does.
bool AppearsWithin(const std::string& path) {
    const Clock::time_point deadline = Clock::now() + std::chrono::minutes(1);
    while (!std::filesystem::exists(path)) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits that no busy machine reaches: only a hang ends them.
constexpr SProbeWaits kLongWaits{600, 600};

// A child forked without exec while another thread of the program starts the probe (the
// start waits for the probe's ready byte) loads with a probe of its own; the parent's
// start goes on. The probe program here is a stand-in that says it has started, then
// waits for a word from the test before it becomes the real one.
TEST_F(MediaProbeHost, AChildForkedWhileAnotherThreadStartsTheProbeLoadsWithItsOwn) {
    WriteFile("child.md2", Md2Bytes() + std::string(1, '\0'));
    const std::string real = ProbeProgram();
    TempFolder programs;
    const std::string started = programs.Path("started"), go = programs.Path("go");
    programs.Write("probe.sh", "#!/bin/sh\n: > '" + started + "'\nwhile [ ! -e '" + go +
                                   "' ]; do sleep 0.01; done\nexec '" + real + "'\n");
    std::filesystem::permissions(programs.Path("probe.sh"), std::filesystem::perms::owner_all);
    const std::string report = InOwnProcess(
        [&] {
            CReport report;
            setenv("KOVE_IRRLICHT_PROBE", programs.Path("probe.sh").c_str(), 1);
            CMediaProbe probe(kProbeLimits, kLongWaits);
            std::future<SProbeVerdict> first = std::async(
                std::launch::async, [&] { return probe.Verdict(EMediaRequest::kMesh, "ogre.md2"); });
            report.Expect(AppearsWithin(started), "the stand-in probe did not start");
            const std::string child = InOwnProcess(
                [&] {
                    unsetenv("KOVE_IRRLICHT_PROBE");
                    const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, "child.md2");
                    return verdict.loads ? std::string() : "its load: " + verdict.reason;
                },
                60);
            report.Expect(child.empty(), "the child: " + child);
            programs.Write("go");
            const SProbeVerdict verdict = first.get();
            report.Expect(verdict.loads, "the parent's load: " + verdict.reason);
            report.Expect(probe.Starts() == 1, "started " + std::to_string(probe.Starts()) + " times");
            return report.Text();
        },
        300);
    EXPECT_EQ(report, "");
}

// A lock another thread holds at the fork does not hang the child: while threads of the
// program ask the probe for its level archives and load all the time, children forked
// one after another use it, and some load with a probe of their own.
TEST_F(MediaProbeHost, AChildForkedWhileOtherThreadsUseTheProbeLoadsWithItsOwn) {
    WriteFile("child.md2", Md2Bytes() + std::string(1, '\0'));
    const std::string report = InOwnProcess(
        [&] {
            CReport report;
            CMediaProbe probe;
            report.Expect(probe.Verdict(EMediaRequest::kMesh, "ogre.md2").loads, "the first load");
            const pid_t parents = probe.ServerPid();
            probe.AddLevelArchive(&probe, "/levels/arena.pk3");
            std::atomic<bool> stop{false};
            std::vector<std::thread> users;
            for (int i = 0; i < 2; ++i)
                users.emplace_back([&] {
                    while (!stop)
                        probe.LevelArchives(&probe);
                });
            users.emplace_back([&] {
                while (!stop)
                    probe.Verdict(EMediaRequest::kMesh, "ogre.md2");
            });
            for (int i = 0; i < 100 && report.Text().empty(); ++i) {
                const bool loads = i % 25 == 0;
                const std::string child = InOwnProcess(
                    [&] {
                        if (probe.LevelArchives(&probe).size() != 1) return std::string("no archive");
                        if (!loads) return std::string();
                        const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, "child.md2");
                        if (!verdict.loads) return "its load: " + verdict.reason;
                        return probe.ServerPid() != parents ? std::string() : "it asked the parent's probe";
                    },
                    60);
                report.Expect(child.empty(), "child " + std::to_string(i) + ": " + child);
            }
            stop = true;
            for (std::thread& user : users)
                user.join();
            return report.Text();
        },
        600);
    EXPECT_EQ(report, "");
}

constexpr SProbeWaits kShortWaits{5, 3};

// Checks that the stuck probe program and what it ran have ended, and that the next load
// starts another.
void ExpectStartedAgain(CReport& report, CMediaProbe& probe, const std::vector<pid_t>& stuck, int starts) {
    // Within a second: a process killed on a busy machine ends when it next runs.
    report.Expect(AllEndWithin(stuck, std::chrono::seconds(1)), "the stuck probe was left running");
    const SProbeVerdict next = probe.Verdict(EMediaRequest::kMesh, "next.md2");
    report.Expect(next.loads, "the next load: " + next.reason);
    report.Expect(probe.Starts() == starts, "started " + std::to_string(probe.Starts()) + " times");
}

TEST_F(MediaProbeHost, AProgramThatNeverSaysItIsReadyCostsABoundedWait) {
    WriteFile("next.md2", Md2Bytes() + std::string(3, '\0'));
    const std::string report = InOwnProcess([&] {
        CReport report;
        CMediaProbe probe(kProbeLimits, kShortWaits);
        setenv("KOVE_IRRLICHT_PROBE", "/usr/bin/yes", 1);
        const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, "ogre.md2");
        unsetenv("KOVE_IRRLICHT_PROBE");
        report.Expect(!verdict.loads && verdict.reason ==
                                            "the probe program /usr/bin/yes could not be started: it "
                                            "did not say it was ready within 5 s",
                      "the verdict: " + verdict.reason);
        ExpectStartedAgain(report, probe, Descendants(getpid()), 1);
        return report.Text();
    });
    EXPECT_EQ(report, "");
}

TEST_F(MediaProbeHost, AStoppedProbeCostsABoundedWaitAndIsStartedAgain) {
    WriteFile("other.md2", Md2Bytes() + std::string(1, '\0'));
    WriteFile("next.md2", Md2Bytes() + std::string(3, '\0'));
    WriteFile("slow.pk3", SlowLevelArchive());
    const char* const kSilent =
        "the probe did not answer for 3 s; it was ended and is started again at the next load";
    {
        const std::string report = InOwnProcess([&] {
            CReport report;
            CMediaProbe probe(kProbeLimits, kShortWaits);
            report.Expect(probe.Verdict(EMediaRequest::kMesh, "ogre.md2").loads, "the first load");
            const pid_t server = probe.ServerPid();
            kill(server, SIGSTOP);
            const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, "other.md2");
            report.Expect(!verdict.loads && verdict.reason == kSilent, "the verdict: " + verdict.reason);
            ExpectStartedAgain(report, probe, {server}, 2);
            return report.Text();
        });
        EXPECT_EQ(report, "") << "the probe program stopped between loads";
    }
    {
        const std::string report = InOwnProcess([&] {
            CReport report;
            CMediaProbe probe(kLongLimits, kShortWaits);
            std::future<SProbeVerdict> slow = std::async(
                std::launch::async, [&] { return probe.Verdict(EMediaRequest::kMesh, "slow.pk3"); });
            pid_t server = 0;
            while ((server = probe.ServerPid()) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const std::vector<pid_t> stuck = ProbeWithItsLoad(server);
            report.Expect(!stuck.empty(), "no load ran");
            kill(-server, SIGSTOP);
            const SProbeVerdict verdict = slow.get();
            report.Expect(!verdict.loads && verdict.reason == kSilent, "the verdict: " + verdict.reason);
            ExpectStartedAgain(report, probe, stuck, 2);
            return report.Text();
        });
        EXPECT_EQ(report, "") << "the probe program and its load stopped mid-load";
    }
}

// The program killed outright, or ended without its destructors, in the middle of a load
// that would take minutes: the probe program, its spare and the loading process end.
TEST_F(MediaProbeHost, WhenTheProgramEndsTheProbeAndItsLoadsEnd) {
    WriteFile("slow.pk3", SlowLevelArchive());
    for (const bool killed : {true, false}) {
        const char* what = killed ? "the program killed" : "the program ended by _exit";
        int told[2], end[2];
        ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(end, O_CLOEXEC), 0);
        std::fflush(nullptr);
        const pid_t program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            close(told[0]);
            close(end[1]);
            // Never deleted: the program ends in the middle of the load.
            auto* probe = new CMediaProbe(kLongLimits);
            std::thread([probe] { probe->Verdict(EMediaRequest::kMesh, "slow.pk3"); }).detach();
            pid_t server = 0;
            while ((server = probe->ServerPid()) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            WriteAll(told[1], std::to_string(server));
            close(told[1]);
            char ignored = 0;
            while (read(end[0], &ignored, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(told[1]);
        close(end[0]);
        char text[32] = {};
        ASSERT_GT(read(told[0], text, sizeof text - 1), 0) << what;
        close(told[0]);
        const std::vector<pid_t> probe = ProbeWithItsLoad(std::atoi(text));
        EXPECT_FALSE(probe.empty()) << what << ": no load ran";
        if (killed) kill(program, SIGKILL);
        close(end[1]);
        int status = 0;
        ASSERT_EQ(waitpid(program, &status, 0), program);
        // A second is what it takes; far more on a loaded machine.
        EXPECT_TRUE(AllEndWithin(probe, std::chrono::seconds(20))) << what;
        for (pid_t pid : probe)
            kill(pid, SIGKILL);
    }
}

// `ulimit -f` in the program: the probe program raises its own limit to what it may, and
// what fails to be written under the limit is said, never a signal that ends a process.
TEST_F(MediaProbeHost, AFileSizeLimitOfTheProgramEndsNoProcess) {
    WriteFile("big.obj",
              "mtllib big.mtl\nv 0 0 0\nv 8 0 0\nv 0 8 4\nvt 0 0\nvt 1 0\nvt 0 1\n"
              "usemtl skin\nf 1/1 2/2 3/3\n");
    WriteFile("big.mtl", "newmtl skin\nKd 1 1 1\nmap_Kd big.tga\n");
    // A picture of 12 KiB, its pixels 16 KiB.
    WriteFile("big.tga", TgaBytes(64, 64, 255, 0, 0));
    for (const bool hard : {false, true}) {
        const std::string report = InOwnProcess([&] {
            CReport report;
            rlimit size{};
            report.Expect(getrlimit(RLIMIT_FSIZE, &size) == 0, "no limit read");
            size.rlim_cur = 4096;
            if (hard) size.rlim_max = 4096;
            report.Expect(setrlimit(RLIMIT_FSIZE, &size) == 0, "no limit set");
            signal(SIGXFSZ, SIG_DFL);
            CMediaProbe probe;
            const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, "big.obj");
            if (hard)
                report.Expect(verdict.loads || verdict.reason.find("crashed") == std::string::npos,
                              "the verdict: " + verdict.reason);
            else
                report.Expect(verdict.loads, "the verdict: " + verdict.reason);
            return report.Text();
        });
        EXPECT_EQ(report, "") << (hard ? "a hard limit" : "a soft limit");
    }
}

}  // namespace
}  // namespace kove::test
