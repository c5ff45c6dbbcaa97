// The probe program as the engine asks it: requests whose size does not grow with the
// level archives an engine holds, limits that only the bytes a load read can grow,
// spares that cost nothing when they are stopped or killed, answers carried whatever the
// program's file-size limit, and the loading process's reasons as one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "MediaProbeFixtures.h"
#include "TempFolder.h"
#include "kove/irrlicht/gate/engine/CheckedAnswer.h"
#include "kove/irrlicht/gate/engine/MediaProbe.h"
#include "kove/irrlicht/gate/engine/MeshDecoding.h"

namespace kove::test {
namespace {

using namespace probe;
using Clock = std::chrono::steady_clock;

class ProbeMainTest : public testing::Test {
protected:
    ProbeMainTest() : cwd_(folder_.Path()) {}

    TempFolder folder_;
    WorkingFolder cwd_;
};

// Waits up to the bound for the probe program to have at least so many spares.
std::vector<pid_t> SparesOf(pid_t server, std::size_t atLeast) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    std::vector<pid_t> spares = ChildrenOf(server);
    while (spares.size() < atLeast && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        spares = ChildrenOf(server);
    }
    return spares;
}

// An OBJ of a grid of n x n quads: its answer is about 100 bytes per vertex.
std::string GridObj(int n) {
    std::string obj;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            obj += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int a = y * (n + 1) + x + 1;
            obj += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + n + 2) +
                   " " + std::to_string(a + n + 1) + "\n";
        }
    return obj;
}

// A folder path of about 4 KiB below the folder given (each name of 250 bytes).
std::string DeepFolder(const std::string& top) {
    std::string deep = top;
    for (char letter = 'a'; deep.size() + 251 < 4040; ++letter)
        deep += "/" + std::string(250, letter);
    std::filesystem::create_directories(deep);
    return deep;
}

// The first 32-bit pixel of the answer's picture of that name; 0 when there is none.
std::uint32_t PixelOf(const SMeshAnswer& answer, const std::string& name) {
    for (const SPictureAnswer& picture : answer.pictures)
        if (picture.name.find(name) != std::string::npos && !picture.pixels.empty()) return picture.pixels[0];
    return 0;
}

// Thousands of level archives of 4 KiB names: every one is added, in order, once the
// request names them, by this probe program and by one started anew.
TEST_F(ProbeMainTest, ThousandsOfLevelArchivesWithLongNamesAreAddedInOrder) {
    constexpr int kArchives = 4000;
    const std::string deep = DeepFolder(folder_.Path());
    const std::string first = deep + "/first.pk3", middle = deep + "/middle.pk3", last = deep + "/last.pk3";
    WriteFile(first, ZipBytes({{"first.tga", TgaBytes(2, 2, 255, 0, 0)}}));
    WriteFile(middle, ZipBytes({{"first.tga", TgaBytes(2, 2, 0, 255, 0)}}));
    WriteFile(last,
              ZipBytes({{"first.tga", TgaBytes(2, 2, 0, 0, 255)}, {"last.tga", TgaBytes(2, 2, 9, 9, 9)}}));
    WriteFile("both.mtl", "newmtl skin\nmap_Kd first.tga\nmap_bump last.tga\n");
    WriteFile("both.obj",
              "mtllib both.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
              "usemtl skin\nf 1/1 2/2 3/3\n");
    CMediaProbe probe;
    const int owner = 0;
    ASSERT_TRUE(probe.AddLevelArchive(&owner, first));
    for (int i = 1; i + 1 < kArchives; ++i) {
        const std::string name = deep + "/level" + std::to_string(i) + ".pk3";
        std::filesystem::create_hard_link(middle, name);
        ASSERT_GT(name.size(), 4000u);
        ASSERT_TRUE(probe.AddLevelArchive(&owner, name));
    }
    ASSERT_TRUE(probe.AddLevelArchive(&owner, last));
    for (const char* when : {"the probe program that was sent them", "a probe program started anew"}) {
        const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, "both.obj", &owner);
        ASSERT_TRUE(verdict.loads) << when << ": " << verdict.reason;
        CAnswerReader reader(verdict.answer.data(), verdict.answer.size());
        SMeshAnswer answer;
        ASSERT_EQ(AnswerFault(reader, DecodeMesh(reader, answer)), "") << when;
        EXPECT_EQ(PixelOf(answer, "first.tga"), 0xffff0000u) << when << ": the first archive's picture";
        // A bump map: Irrlicht makes a normal map of it.
        EXPECT_NE(PixelOf(answer, "last.tga"), 0u) << when << ": the last archive's picture";
        EndProbeProgram(probe);
    }
    EXPECT_EQ(probe.Starts(), 2);
}

// What the channel cannot carry is refused as such: the probe program is not taken for
// lost, and goes on serving.
TEST_F(ProbeMainTest, ARequestTooLargeForTheChannelIsRefusedAndTheProbeGoesOn) {
    WriteFile("ogre.md2", Md2Bytes());
    CMediaProbe probe;
    ASSERT_TRUE(probe.Verdict(EMediaRequest::kMesh, "ogre.md2").loads);
    const int owner = 0;
    ASSERT_TRUE(probe.AddLevelArchive(&owner, folder_.Path("/") + std::string(300'000, 'a') + ".pk3"));
    const struct {
        const char* what;
        std::string name;
        const void* archives;
        const char* reason;
    } cases[] = {
        {"a level archive's name", "ogre.md2", &owner, "too long"},
        {"the file's name", std::string(300'000, 'b') + ".md2", nullptr, "File name too long"},
    };
    for (const auto& c : cases) {
        const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, c.name, c.archives);
        EXPECT_FALSE(verdict.loads) << c.what;
        EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << c.what << ": " << verdict.reason;
        EXPECT_EQ(verdict.reason.find("lost"), std::string::npos) << c.what << ": " << verdict.reason;
    }
    EXPECT_TRUE(probe.Verdict(EMediaRequest::kMesh, "ogre.md2").loads);
    EXPECT_EQ(probe.Starts(), 1) << "the probe program was ended for a request it was never sent";
}

// The memory a refusal says the load passed, in MiB; -1 when it says another reason.
long MemoryRefusedAt(const SProbeVerdict& verdict) {
    long mebibytes = -1;
    if (verdict.loads ||
        std::sscanf(verdict.reason.c_str(), "loading it took more than %ld MiB of memory", &mebibytes) != 1)
        return -1;
    return mebibytes;
}

// A material names a sparse file of 64 GiB beside a picture that decodes to 64 MiB:
// its loader looks at a few bytes of it, and the limits stay those of the bytes read.
TEST_F(ProbeMainTest, ASideFileTheLoadOnlyLooksAtDoesNotLiftItsLimits) {
    WriteFile("big.tga", RunLengthTgaBytes(4096, 4096));
    { std::ofstream sparse("sparse.png"); }
    std::filesystem::resize_file("sparse.png", std::uintmax_t(64) << 30);
    const std::string triangle =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl skin\nf 1/1 2/2 3/3\n";
    WriteFile("alone.mtl", "newmtl skin\nmap_Kd big.tga\n");
    WriteFile("alone.obj", "mtllib alone.mtl\n" + triangle);
    // Named first: its loader looks at it before the picture is decoded.
    WriteFile("sparse.mtl", "newmtl side\nmap_Kd sparse.png\nnewmtl skin\nmap_Kd big.tga\n");
    WriteFile("sparse.obj", "mtllib sparse.mtl\n" + triangle);
    // 32 MiB and 16 bytes per byte read: the picture's half megabyte leaves it 40 MiB
    // (what its loader reads of the sparse file a little more).
    CMediaProbe probe({10, 0, std::uint64_t(32) << 20, 16, 120, 0});
    for (const char* name : {"alone.obj", "sparse.obj"}) {
        const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, name);
        EXPECT_GE(MemoryRefusedAt(verdict), 32) << name << ": " << verdict.reason;
        EXPECT_LT(MemoryRefusedAt(verdict), 64) << name << ": " << verdict.reason;
    }
}

// The soft and hard values of a limit of the process ("Max cpu time", say), as
// /proc/<pid>/limits shows them; empty when it cannot be read.
std::pair<std::string, std::string> LimitOf(pid_t pid, const std::string& name) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind(name, 0) != 0 || line.size() < 68) continue;
        const auto field = [&](std::size_t at) {
            const std::string text = line.substr(at, 21);
            return text.substr(0, text.find(' '));
        };
        return {field(26), field(47)};
    }
    return {};
}

// A loading process is held to limits it cannot raise: its soft limits are its hard ones,
// set before it reads a byte of a level archive.
TEST_F(ProbeMainTest, ALoadingProcessCannotRaiseItsLimits) {
    WriteFile("ogre.md2", Md2Bytes());
    CMediaProbe probe;
    ASSERT_TRUE(probe.Verdict(EMediaRequest::kMesh, "ogre.md2").loads);
    std::vector<const char*> held = {"Max cpu time"};
#if !defined(__SANITIZE_ADDRESS__)
    held.push_back("Max address space");
#endif
    // A spare just forked may not have set them yet; the process of the load just made
    // may be gone.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    std::string wrong = "no spare";
    while (!wrong.empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        wrong.clear();
        int seen = 0;
        for (pid_t spare : ChildrenOf(probe.ServerPid()))
            for (const char* name : held) {
                const std::pair<std::string, std::string> limit = LimitOf(spare, name);
                if (limit.first.empty()) continue;
                ++seen;
                if (limit.first == "unlimited" || limit.first != limit.second)
                    wrong += std::string(name) + ": " + limit.first + " of " + limit.second + "\n";
            }
        if (seen == 0) wrong = "no spare";
    }
    EXPECT_EQ(wrong, "");
}

// Spares stopped or killed while the probe program waits are passed over: the loads
// that follow load.
TEST_F(ProbeMainTest, StoppedOrKilledSparesCostNoLoad) {
    for (int i = 0; i < 8; ++i)
        WriteFile("m" + std::to_string(i) + ".md2",
                  Md2Bytes() + std::string(static_cast<std::size_t>(i), '\0'));
    for (const int signal : {SIGSTOP, SIGKILL}) {
        CMediaProbe probe;
        // Loads side by side: the probe program keeps more spares.
        std::vector<std::future<SProbeVerdict>> verdicts;
        for (int i = 0; i < 4; ++i)
            verdicts.push_back(std::async(std::launch::async, [&probe, i] {
                return probe.Verdict(EMediaRequest::kMesh, "m" + std::to_string(i) + ".md2");
            }));
        for (auto& verdict : verdicts)
            ASSERT_TRUE(verdict.get().loads);
        const std::vector<pid_t> spares = SparesOf(probe.ServerPid(), 2);
        ASSERT_FALSE(spares.empty());
        for (pid_t spare : spares)
            kill(spare, signal);
        for (int i = 4; i < 8; ++i) {
            const SProbeVerdict verdict =
                probe.Verdict(EMediaRequest::kMesh, "m" + std::to_string(i) + ".md2");
            EXPECT_TRUE(verdict.loads) << strsignal(signal) << ", load " << i << ": " << verdict.reason;
        }
        EXPECT_EQ(probe.Starts(), 1) << strsignal(signal);
    }
}

// The answer comes in a memory file the engine maps; where the program's file-size limit,
// hard as bash's `ulimit -f` sets it, is below the answer, in packets: the same bytes.
TEST_F(ProbeMainTest, AnAnswerLargerThanAHardFileSizeLimitLoads) {
    WriteFile("grid.obj", GridObj(60));
    const SProbeVerdict mapped = CMediaProbe().Verdict(EMediaRequest::kMesh, "grid.obj");
    ASSERT_TRUE(mapped.loads) << mapped.reason;
    EXPECT_TRUE(mapped.answer.Mapped());
    ASSERT_GT(mapped.answer.size(), std::size_t(64 << 10));
    const std::string report = InOwnProcess([&] {
        const rlimit size{64 << 10, 64 << 10};
        if (setrlimit(RLIMIT_FSIZE, &size) != 0) return std::string("no limit set");
        CMediaProbe probe;
        const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, "grid.obj");
        if (!verdict.loads) return "refused: " + verdict.reason;
        if (verdict.answer.Mapped()) return std::string("a memory file past the limit");
        return verdict.answer.View() == mapped.answer.View() ? std::string() : std::string("another answer");
    });
    EXPECT_EQ(report, "");
}

// The reason the loading process gives for a file it loaded but cannot answer reaches
// the engine, as one line: a font without characters, and a picture too wide for an
// answer whose name holds a line break and a terminal's escape.
TEST_F(ProbeMainTest, TheLoadingProcesssReasonReachesTheEngineAsOneLine) {
    WriteFile("font.tga", TgaBytes(8, 8, 255, 255, 255));
    WriteFile("empty.xml", XmlFontBytes(kFontTexture, ""));
    const std::string wide = "wide\n\x1b[2Jname\r.tga";
    WriteFile(wide, RunLengthTgaBytes(16385, 1));
    const struct {
        const char* what;
        EMediaRequest request;
        std::string name;
        std::string reason;
    } cases[] = {
        {"a font without characters", EMediaRequest::kFont, "empty.xml", "the font has no characters"},
        {"a picture too wide, its name with control bytes", EMediaRequest::kTexture, wide,
         "the texture " + folder_.Path("wide\\x0a\\x1b[2Jname\\x0d.tga") +
             " is larger than an answer may hold"},
    };
    CMediaProbe probe;
    for (const auto& c : cases) {
        const SProbeVerdict verdict = probe.Verdict(c.request, c.name);
        EXPECT_FALSE(verdict.loads) << c.what;
        EXPECT_EQ(verdict.reason, c.reason) << c.what;
    }
}

}  // namespace
}  // namespace kove::test
