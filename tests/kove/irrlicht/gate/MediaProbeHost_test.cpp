// The program that hosts the probe is left alone: it may ignore SIGCHLD or reap its own
// children, the probe program holds none of its descriptors, no lock is held while a
// probe runs, signals to the program's group, its forked children and its file-size limit
// do not touch the probe, a probe that does not answer costs a bounded wait, and the
// probe ends with the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "kove/irrlicht/gate/MediaProbe.h"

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

// Runs the scenario in a forked process of its own, so that what it does to its process
// (its group, signals, limits and end) stays there. Answers its report, or why there is
// none: it ended otherwise, or it did not end within the bound (it hung).
std::string InOwnProcess(const std::function<std::string()>& scenario, int boundSeconds = 90) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        close(ends[0]);
        std::string report;
        try {
            report = scenario();
        } catch (const std::exception& e) {
            report = std::string("an exception: ") + e.what();
        }
        WriteAll(ends[1], report);
        _exit(0);
    }
    close(ends[1]);
    std::string report;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(boundSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd readable{ends[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) {
            kill(child, SIGKILL);
            report += "it did not end within " + std::to_string(boundSeconds) + " s";
            break;
        }
        char buffer[512];
        const ssize_t got = read(ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        report.append(buffer, static_cast<std::size_t>(got));
    }
    close(ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) report += " (it was ended by " + std::string(strsignal(WTERMSIG(status))) + ")";
    return report;
}

// The processes the one given started, theirs, and so on.
std::vector<pid_t> Descendants(pid_t pid) {
    std::vector<pid_t> found;
    std::error_code missing;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", missing)) {
        std::ifstream children(task.path() / "children");
        pid_t child = 0;
        while (children >> child) {
            found.push_back(child);
            const std::vector<pid_t> below = Descendants(child);
            found.insert(found.end(), below.begin(), below.end());
        }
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
    // the program end, the sockets, pidfds, memory and read counts of its loading
    // processes, and the working folder of a load until its process took the request.
    std::set<std::string> held, own;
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
        if (target.rfind("/proc/", 0) == 0 && target.size() > 3 && target.substr(target.size() - 3) == "/io")
            target = "io";
        const int fd = std::stoi(entry.path().filename().string());
        if (fd > kProbeSocketFd + 1)
            own.insert(target);
        else
            held.insert(entry.path().filename().string() + " " + target);
    }
    EXPECT_EQ(held, (std::set<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null",
                                           std::to_string(kProbeSocketFd) + " socket",
                                           std::to_string(kProbeSocketFd + 1) + " anon_inode:[pidfd]"}));
    own.erase("socket");
    own.erase("anon_inode:[pidfd]");
    own.erase("statm");
    own.erase("io");
    own.erase(std::filesystem::current_path().string());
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
