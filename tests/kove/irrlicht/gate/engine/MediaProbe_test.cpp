// The probe: files whose load crashes, loops or allocates without bound in Irrlicht's
// loaders are refused by a process of their own, good files are answered, every request
// is a load of what the disk holds then, and a probe that cannot be started refuses
// rather than lets a file through.
#include "kove/irrlicht/gate/engine/MediaProbe.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DamagedInputFixtures.h"
#include "MediaProbeFixtures.h"
#include "MemoryDamageFixtures.h"
#include "TempFolder.h"

namespace kove::test {
namespace {

using namespace probe;

// Limits far below a real file's needs for the pathological files below, far above
// the small good ones'.
constexpr SProbeLimits kTightLimits{2, 0, std::uint64_t(128) << 20, 0, 120, 0};

struct SCase {
    const char* what;
    EMediaRequest request;
    const char* name;
    std::string bytes;
    // Empty for a file that loads; else a part of the reason it is refused for.
    const char* refusal;
};

// Each file written alone in its own folder, as the working folder, and probed.
class MediaProbeTest : public testing::Test {
protected:
    // The folder_ member is declared before cwd_, so it already exists when cwd_ is built from its
    // path. Swapping the two declarations would hand cwd_ the path of a folder not yet made.
    MediaProbeTest() : cwd_(folder_.Path()) {}

    // Several cases share a file name (arena.pk3 three times, font.xml three times), so each case
    // writes its own bytes first. The file is removed before any check runs, so the next case
    // never sees the bytes of the one before.
    void ExpectVerdicts(CMediaProbe& probe, const std::vector<SCase>& cases) {
        for (const SCase& c : cases) {
            WriteFile(c.name, c.bytes);
            const SProbeVerdict verdict = probe.Verdict(c.request, c.name);
            std::filesystem::remove(c.name);
            // An empty refusal means the file must load. The probe's reason is streamed so that a
            // wrongly refused file shows why it was refused.
            if (std::string(c.refusal).empty()) {
                EXPECT_TRUE(verdict.loads) << c.what << ": " << verdict.reason;
                continue;
            }
            EXPECT_FALSE(verdict.loads) << c.what;
            // This is a substring match, so a case names only the stable part of its reason, such
            // as "more than" for a load stopped at a limit.
            EXPECT_NE(verdict.reason.find(c.refusal), std::string::npos) << c.what << ": " << verdict.reason;
        }
    }

    TempFolder folder_;
    WorkingFolder cwd_;
};

// The tight limits let the small good files through while the pathological ones hit a limit, crash
// or fail to read.
TEST_F(MediaProbeTest, GoodFilesLoadAndFilesThatCrashLoopOrExhaustALoaderAreRefused) {
    CMediaProbe probe(kTightLimits);
    // The font cases name font.tga as their texture file. It is written once and kept for every
    // case, unlike the per-case files.
    WriteFile("font.tga", TgaBytes(8, 8, 255, 255, 255));
    // This wraps a level with the same floor texture the good archive has, so only the level's
    // bytes differ.
    const auto archive = [](const std::string& level) {
        return ZipBytes({{"maps/arena.bsp", level}, {"textures/floor.tga", TgaBytes(2, 2, 0, 255, 0)}});
    };
    ExpectVerdicts(
        probe,
        {
            {"an MD2 model", EMediaRequest::kMesh, "ogre.md2", Md2Bytes(), ""},
            {"a level in its archive", EMediaRequest::kMesh, "arena.pk3", Quake3ArchiveBytes("arena"), ""},
            {"a lit level in its archive", EMediaRequest::kMesh, "lit.pk3",
             ZipBytes({{"maps/lit.bsp", LitLevelBytes()}, {"textures/floor.tga", TgaBytes(2, 2, 0, 255, 0)}}),
             ""},
            {"an OBJ mesh", EMediaRequest::kMesh, "a.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", ""},
            {"a picture", EMediaRequest::kTexture, "skin.jpg", SkinJpegBytes(), ""},
            {"an XML font", EMediaRequest::kFont, "font.xml", XmlFontBytes(kFontTexture, kFontCharacters),
             ""},
            {"a level whose entity parser grows a 400,000-character value a character at a time",
             EMediaRequest::kMesh, "arena.pk3", archive(LongEntityLevelBytes(400'000)), "more than"},
            {"a level of 100 faces each naming the same 60,000 vertices", EMediaRequest::kMesh, "shared.bsp",
             SharedVerticesLevelBytes(100, 60'000, 60'000), "more than"},
            {"a level whose shader script holds a 400,000-character token", EMediaRequest::kMesh, "arena.pk3",
             ZipBytes(
                 {{"maps/arena.bsp", Quake3LevelBytes()},
                  {"scripts/common.shader", "textures/floor\n{\n" + std::string(400'000, 'a') + "\n}\n"}}),
             "more than"},
            {"a TGA of 65535 x 65535 pixels", EMediaRequest::kTexture, "huge.tga", HugeTgaBytes(),
             "loading it"},
            {"a font character without its character", EMediaRequest::kFont, "font.xml",
             XmlFontBytes(kFontTexture, "<c r=\"0,0,4,8\" />"), "crashed"},
            {"a font texture index of 2,000,000,000", EMediaRequest::kFont, "font.xml",
             XmlFontBytes("<Texture index=\"2000000000\" filename=\"font.tga\" hasAlpha=\"false\" />",
                          kFontCharacters),
             "more than"},
            {"a mesh format no loader reads", EMediaRequest::kMesh, "a.kmd", Md2Bytes(), "no loader"},
            {"a mesh Irrlicht cannot read", EMediaRequest::kMesh, "a.md2", "IDP2 cut short", "cannot read"},
            {"an STL solid without a facet", EMediaRequest::kMesh, "a.stl", "solid a\nendsolid a\n",
             "no vertex in it"},
            {"a level archive that is no zip", EMediaRequest::kMesh, "a.pk3", "PK nothing", "cannot read"},
        });
}

TEST_F(MediaProbeTest, ThePictureIsRefusedForItsMemoryOnlyUnderALimitItPasses) {
    // 4096 x 4096 pixels decoded from a file of half a megabyte.
    WriteFile("big.tga", RunLengthTgaBytes(4096, 4096));
    // These limits differ from kTightLimits in the first field (10 against 2) and the third (32
    // MiB against 128 MiB). The picture is refused here but passes the default-built probe used
    // for the next request.
    CMediaProbe tight({10, 0, std::uint64_t(32) << 20, 0, 120, 0});
    const SProbeVerdict refused = tight.Verdict(EMediaRequest::kTexture, "big.tga");
    EXPECT_FALSE(refused.loads);
    EXPECT_NE(refused.reason.find("memory"), std::string::npos) << refused.reason;
    const SProbeVerdict loaded = CMediaProbe().Verdict(EMediaRequest::kTexture, "big.tga");
    EXPECT_TRUE(loaded.loads) << loaded.reason;
}

// A probe program of a shell script's, in place of the real one.
class ScriptedProbe {
public:
    // This writes a shell script into the given folder and sets its permissions to owner read,
    // write and execute only. It then points KOVE_IRRLICHT_PROBE at the script, overwriting any
    // earlier value.
    ScriptedProbe(const TempFolder& folder, const std::string& script) : path_(folder.Path("probe.sh")) {
        folder.Write("probe.sh", "#!/bin/sh\n" + script + "\n");
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
        setenv("KOVE_IRRLICHT_PROBE", path_.c_str(), 1);
    }
    // This points the variable at a path as it stands and writes nothing there, which is how a
    // missing program is tried.
    explicit ScriptedProbe(const std::string& path) { setenv("KOVE_IRRLICHT_PROBE", path.c_str(), 1); }
    // Unsetting on destruction sends later requests back to the default probe program. The last
    // request in the start test relies on this.
    ~ScriptedProbe() { unsetenv("KOVE_IRRLICHT_PROBE"); }

private:
    // This stays empty when the path-only constructor is used.
    std::string path_;
};

// A wait status as waitpid gives it.
int Exited(int code) {
    // The exit code goes in bits 8 to 15 with the low bits zero, as WIFEXITED and WEXITSTATUS read
    // it. For example, Exited(127) is 32512.
    return code << 8;
}
int Signalled(int signal) {
    // This is the bare signal number with no core-dump bit, so SIGSEGV gives 11.
    return signal;
}

TEST(MediaProbeEnding, HowTheLoadEndedGivesTheReasonOrTheAnswer) {
    // These are the numbers the reasons quote: 12 s of CPU time, 3 << 30 bytes (that is, 3072
    // MiB), and 40 s of waiting.
    const SLimits limits{12, std::uint64_t(3) << 30, 40};
    // This builds the status of a load that started and ended with the given wait status, kill
    // cause and CPU seconds. The reason is empty unless given.
    const auto ended = [&](int status, EProbeKill killed, double cpuSeconds, std::string reason = "") {
        SLoadStatus said;
        said.started = true;
        said.status = status;
        said.killed = killed;
        said.cpuSeconds = cpuSeconds;
        said.limits = limits;
        said.reason = std::move(reason);
        return said;
    };
    struct SEnding {
        const char* what;
        SLoadStatus status;
        std::string answer;
        std::string reason;
    };
    // SIGKILL alone is blamed on the CPU limit when 12.5 s of CPU time were used, but on the
    // system at 3 s. A kill marked for CPU time names the limit even at 3 s.
    const SEnding endings[] = {
        {"loaded", ended(Exited(0), kNotKilled, 1), "the answer", ""},
        {"crashed", ended(Signalled(SIGSEGV), kNotKilled, 1), "", "loading it crashed (Segmentation fault)"},
        {"aborted", ended(Signalled(SIGABRT), kNotKilled, 1), "", "loading it crashed (Aborted)"},
        {"read nothing", ended(Exited(kProbeNotRead), kNotKilled, 1), "", "Irrlicht cannot read it"},
        {"no loader", ended(Exited(kProbeNoLoader), kNotKilled, 1), "",
         "no loader of Irrlicht reads this format"},
        {"no vertex", ended(Exited(kProbeEmpty), kNotKilled, 1), "", "no vertex in it"},
        {"a sanitizer's report", ended(Exited(1), kNotKilled, 1), "",
         "loading it failed (probe exit code 1)"},
        {"unanswered", ended(Exited(kProbeUnanswered), kNotKilled, 1, "a joint names itself"), "",
         "a joint names itself"},
        {"unanswered, unsaid", ended(Exited(kProbeUnanswered), kNotKilled, 1), "",
         "what it holds cannot be answered"},
        {"unanswered at length", ended(Exited(kProbeUnanswered), kNotKilled, 1, std::string(5000, 'x')), "",
         std::string(kMaxShownReasonBytes, 'x') + "..."},
        {"unanswered, with control bytes from names in the file",
         ended(Exited(kProbeUnanswered), kNotKilled, 1,
               "the texture a\nb\x1b[2J\r\x7f\xc2\x9b\xff\\ \xc3\xa9.tga"),
         "", "the texture a\\x0ab\\x1b[2J\\x0d\\x7f\\xc2\\x9b\\xff\\x5c \xc3\xa9.tga"},
        {"past its CPU time", ended(Signalled(SIGXCPU), kNotKilled, 12.5), "",
         "loading it took more than 12 s of CPU time"},
        {"killed at its CPU time", ended(Signalled(SIGKILL), kNotKilled, 12.5), "",
         "loading it took more than 12 s of CPU time"},
        {"killed for its CPU time", ended(Signalled(SIGKILL), kKilledForCpuTime, 3), "",
         "loading it took more than 12 s of CPU time"},
        {"past its memory", ended(Signalled(SIGKILL), kKilledForMemory, 1), "",
         "loading it took more than 3072 MiB of memory"},
        {"killed by the system", ended(Signalled(SIGKILL), kNotKilled, 3), "",
         "the probe was killed by the system (short of memory?) after 3 s of CPU time; it is tried again "
         "next time"},
        {"past its wall-clock time", ended(Signalled(SIGKILL), kKilledForWallTime, 1), "",
         "the probe was stopped after 40 s of waiting (the machine may be busy); it is tried again next "
         "time"},
        {"not started", SLoadStatus{}, "", "the probe could not start a process for the load"},
        {"a request it could not take", ended(Exited(kProbeBadCall), kNotKilled, 0), "",
         "the probe could not take the request"},
        {"limits it could not set", ended(Exited(kProbeNoLimits), kNotKilled, 0), "",
         "the probe could not set the limits of the load"},
        {"its answer not sent", ended(Exited(kProbeNotWritten), kNotKilled, 0), "",
         "the probe could not send its answer"},
    };
    for (const SEnding& ending : endings) {
        const SProbeVerdict verdict = Ended(ending.status, ending.answer);
        // A verdict loads exactly when no reason is expected. The answer is passed through only on
        // a load and is empty otherwise.
        EXPECT_EQ(verdict.loads, ending.reason.empty()) << ending.what;
        EXPECT_EQ(verdict.reason, ending.reason) << ending.what;
        EXPECT_EQ(verdict.answer.View(), verdict.loads ? ending.answer : std::string()) << ending.what;
    }
}

// A single probe serves all three requests, so a refusal for failing to start must not be kept for
// the next request.
TEST_F(MediaProbeTest, AProbeThatCannotStartRefusesAndIsAskedAgainOnceItCan) {
    WriteFile("ogre.md2", Md2Bytes());
    CMediaProbe probe;
    {
        // Nothing is written at this path, so the start fails and the reason carries the system's
        // text for a missing file.
        const ScriptedProbe missing(folder_.Path("no-such-probe"));
        const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, "ogre.md2");
        EXPECT_FALSE(verdict.loads);
        EXPECT_EQ(verdict.reason, "the probe program " + folder_.Path("no-such-probe") +
                                      " could not be started: No such file or directory");
    }
    {
        TempFolder programs;
        // Exit status 127 is the shell's status for a command it could not run. The probe reports
        // it as a program that could not load its libraries.
        const ScriptedProbe failing(programs, "exit 127");
        const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, "ogre.md2");
        EXPECT_FALSE(verdict.loads);
        EXPECT_EQ(verdict.reason,
                  "the probe program " + programs.Path("probe.sh") +
                      " could not be started: it could not load its libraries (exit code 127)");
    }
    // Both scripted probes are gone here and the variable is unset, so the default program runs
    // and the file loads.
    EXPECT_TRUE(probe.Verdict(EMediaRequest::kMesh, "ogre.md2").loads);
    // Only this third request counts as a run; the two that could not start are not counted.
    EXPECT_EQ(probe.Runs(), 1);
}

// Nothing is kept of a request: a file changed since is read as it is now.
TEST_F(MediaProbeTest, EveryRequestLoadsWhatTheDiskHoldsThen) {
    // One probe is asked twice about one name whose bytes change in between.
    CMediaProbe probe;
    WriteFile("skin.tga", TgaBytes(2, 2, 255, 0, 0));
    EXPECT_TRUE(probe.Verdict(EMediaRequest::kTexture, "skin.tga").loads);
    // This overwrites the good picture with bytes no loader reads.
    WriteFile("skin.tga", "no picture");
    const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kTexture, "skin.tga");
    EXPECT_FALSE(verdict.loads);
    EXPECT_EQ(verdict.reason, "Irrlicht cannot read it");
    // Two runs for two requests: the second was loaded again rather than answered from the first.
    EXPECT_EQ(probe.Runs(), 2);
}

}  // namespace
}  // namespace kove::test
