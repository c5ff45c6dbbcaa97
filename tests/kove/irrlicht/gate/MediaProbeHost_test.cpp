// The program that hosts the probe is left alone: it may ignore SIGCHLD or reap its own
// children, the probe program holds none of its descriptors, and no lock is held while a
// probe runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "MediaProbeFixtures.h"
#include "TempFolder.h"
#include "kove/irrlicht/gate/MediaProbe.h"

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
    std::set<std::string> held;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(probe.ServerPid()) + "/fd"))
        held.insert(entry.path().filename().string());
    EXPECT_EQ(held, (std::set<std::string>{"0", "1", "2", std::to_string(kProbeSocketFd)}));
    close(ends[0]);
    close(ends[1]);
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

}  // namespace
}  // namespace kove::test
