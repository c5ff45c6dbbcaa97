// The probe: files whose load crashes, loops or allocates without bound in Irrlicht's
// loaders are refused by a process of their own, good files are answered, every request
// is a load of what the disk holds then, and a probe that cannot be started refuses
// rather than lets a file through.
#include "kove/irrlicht/gate/MediaProbe.h"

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

// One probed file: a description used in failure messages, the kind of load asked for, the name it
// is written under in the working folder, and its bytes.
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
    // cwd_ takes its path from folder_, which works only because folder_ is declared first:
    // members are built in declaration order, whatever the order of the initialiser list.
    MediaProbeTest() : cwd_(folder_.Path()) {}

    // Writes each case's file, asks the probe, then removes the file, so a later case of the same
    // name (arena.pk3, font.xml) is read from its own bytes alone. A case with an empty refusal
    // must load; any other must be refused with its refusal text somewhere in the reason.
    void ExpectVerdicts(CMediaProbe& probe, const std::vector<SCase>& cases) {
        for (const SCase& c : cases) {
            WriteFile(c.name, c.bytes);
            const SProbeVerdict verdict = probe.Verdict(c.request, c.name);
            std::filesystem::remove(c.name);
            if (std::string(c.refusal).empty()) {
                EXPECT_TRUE(verdict.loads) << c.what << ": " << verdict.reason;
                continue;
            }
            EXPECT_FALSE(verdict.loads) << c.what;
            // Only a part of the reason is matched, so the reason may carry more, such as the
            // number a limit was set to.
            EXPECT_NE(verdict.reason.find(c.refusal), std::string::npos) << c.what << ": " << verdict.reason;
        }
    }

    // Declared before cwd_ so the folder exists when cwd_ is built and, since destruction runs in
    // reverse order, is still there when cwd_ is destroyed.
    TempFolder folder_;
    WorkingFolder cwd_;
};

TEST_F(MediaProbeTest, GoodFilesLoadAndFilesThatCrashLoopOrExhaustALoaderAreRefused) {
    // kTightLimits has zero for each size-dependent term, so every file here gets the same fixed
    // bounds, however large it is.
    CMediaProbe probe(kTightLimits);
    // Written outside ExpectVerdicts, so it is not removed after a case and stays in the folder
    // for every case that follows.
    WriteFile("font.tga", TgaBytes(8, 8, 255, 255, 255));
    // Wraps a level in a zip with a small floor texture, under the maps/ and textures/ folders the
    // archive cases use.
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
    // A fixed 32 MiB memory bound with no per-byte growth, so the half-megabyte file gets next to
    // nothing added for its size.
    CMediaProbe tight({10, 0, std::uint64_t(32) << 20, 0, 120, 0});
    const SProbeVerdict refused = tight.Verdict(EMediaRequest::kTexture, "big.tga");
    EXPECT_FALSE(refused.loads);
    EXPECT_NE(refused.reason.find("memory"), std::string::npos) << refused.reason;
    // The default limits load the same file, so the refusal above comes from the tighter bound and
    // not from the file itself.
    const SProbeVerdict loaded = CMediaProbe().Verdict(EMediaRequest::kTexture, "big.tga");
    EXPECT_TRUE(loaded.loads) << loaded.reason;
}

// A probe program of a shell script's, in place of the real one.
class ScriptedProbe {
public:
    // Writes the script under a shebang, makes it readable, writable and runnable by its owner
    // only, and points KOVE_IRRLICHT_PROBE at it, so probes started while this object lives run
    // the script. The destructor unsets the variable rather than restoring any earlier value.
    ScriptedProbe(const TempFolder& folder, const std::string& script) : path_(folder.Path("probe.sh")) {
        folder.Write("probe.sh", "#!/bin/sh\n" + script + "\n");
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
        setenv("KOVE_IRRLICHT_PROBE", path_.c_str(), 1);
    }
    // Points the variable at a path that need not exist, and writes nothing; path_ stays empty.
    explicit ScriptedProbe(const std::string& path) { setenv("KOVE_IRRLICHT_PROBE", path.c_str(), 1); }
    ~ScriptedProbe() { unsetenv("KOVE_IRRLICHT_PROBE"); }

private:
    std::string path_;
};

// A wait status as waitpid gives it.
int Exited(int code) {
    // In the Linux wait status an exit code sits in the second byte: Exited(127) is 127 << 8 =
    // 32512, which WIFEXITED accepts and WEXITSTATUS reads back as 127.
    return code << 8;
}
// A signal's number in the low bits with no core flag is read by WIFSIGNALED and WTERMSIG as death
// by that signal: Signalled(SIGSEGV) is 11 on Linux.
int Signalled(int signal) {
    return signal;
}

TEST(MediaProbeEnding, HowTheLoadEndedGivesTheReasonOrTheAnswer) {
    // 12 s of CPU, 3 << 30 bytes (3072 MiB) of memory and 40 s of wall time; the expected reasons
    // below quote these figures.
    const SLimits limits{12, std::uint64_t(3) << 30, 40};
    struct SEnding {
        const char* what;
        SProbeAnswer answer;
        std::string written;
        const char* reason;
    };
    // A SIGKILL is read by what was recorded with it. At 12.5 s of CPU it counts as the 12 s CPU
    // bound, and the reason quotes the bound, not the time used. With kKilledForMemory or
    // kKilledForWallTime it is that bound. At 3 s and otherwise unmarked it is put down to the
    // system.
    const SEnding endings[] = {
        {"loaded", {1, Exited(0), kNotKilled, 1, limits}, "the answer", ""},
        {"crashed",
         {1, Signalled(SIGSEGV), kNotKilled, 1, limits},
         "",
         "loading it crashed (Segmentation fault)"},
        {"aborted", {1, Signalled(SIGABRT), kNotKilled, 1, limits}, "", "loading it crashed (Aborted)"},
        {"read nothing", {1, Exited(kProbeNotRead), kNotKilled, 1, limits}, "", "Irrlicht cannot read it"},
        {"no loader",
         {1, Exited(kProbeNoLoader), kNotKilled, 1, limits},
         "",
         "no loader of Irrlicht reads this format"},
        {"no vertex", {1, Exited(kProbeEmpty), kNotKilled, 1, limits}, "", "no vertex in it"},
        {"a sanitizer's report",
         {1, Exited(1), kNotKilled, 1, limits},
         "",
         "loading it failed (probe exit code 1)"},
        {"unanswered",
         {1, Exited(kProbeUnanswered), kNotKilled, 1, limits},
         "a joint names itself",
         "a joint names itself"},
        {"unanswered, unsaid",
         {1, Exited(kProbeUnanswered), kNotKilled, 1, limits},
         "",
         "what it holds cannot be answered"},
        {"unanswered at length",
         {1, Exited(kProbeUnanswered), kNotKilled, 1, limits},
         std::string(5000, 'x'),
         ""},
        {"past its CPU time",
         {1, Signalled(SIGXCPU), kNotKilled, 12.5, limits},
         "",
         "loading it took more than 12 s of CPU time"},
        {"killed at its CPU time",
         {1, Signalled(SIGKILL), kNotKilled, 12.5, limits},
         "",
         "loading it took more than 12 s of CPU time"},
        {"past its memory",
         {1, Signalled(SIGKILL), kKilledForMemory, 1, limits},
         "",
         "loading it took more than 3072 MiB of memory"},
        {"killed by the system",
         {1, Signalled(SIGKILL), kNotKilled, 3, limits},
         "",
         "the probe was killed by the system (short of memory?) after 3 s of CPU time; it is tried again "
         "next time"},
        {"past its wall-clock time",
         {1, Signalled(SIGKILL), kKilledForWallTime, 1, limits},
         "",
         "the probe was stopped after 40 s of waiting (the machine may be busy); it is tried again next "
         "time"},
        {"not started",
         {0, 0, kNotKilled, 0, limits},
         "",
         "the probe could not start a process for the load"},
        {"a request it could not take",
         {1, Exited(kProbeBadCall), kNotKilled, 0, limits},
         "",
         "the probe could not take the request"},
        {"limits it could not set",
         {1, Exited(kProbeNoLimits), kNotKilled, 0, limits},
         "",
         "the probe could not set the limits of the load"},
        {"its answer not written (a file-size limit)",
         {1, Exited(kProbeNotWritten), kNotKilled, 0, limits},
         "",
         "the probe could not write its answer (a file-size limit?)"},
    };
    for (const SEnding& ending : endings) {
        const SProbeVerdict verdict = Ended(ending.answer, ending.written);
        // Text the load wrote becomes the reason, cut to 1024 characters: the 5000 'x' written
        // come back as 1024.
        if (ending.what == std::string("unanswered at length")) {
            EXPECT_FALSE(verdict.loads);
            EXPECT_EQ(verdict.reason, std::string(1024, 'x')) << "said in a line of its own length";
            continue;
        }
        EXPECT_EQ(verdict.loads, std::string(ending.reason).empty()) << ending.what;
        EXPECT_EQ(verdict.reason, ending.reason) << ending.what;
        // The written answer is kept only for a load that succeeded; a refusal carries an empty
        // answer even when the load wrote text, as the unanswered cases do.
        EXPECT_EQ(verdict.answer.View(), verdict.loads ? ending.written : std::string()) << ending.what;
    }
}

// Plain Irrlicht loads an OBJ of 3 million triangles (193 MB) and .x files of 116 and
// 178 MB in 4 to 8 s here, in about as many GiB as a few times their size: their limits
// leave them that at least four times over, a quarter slower machine and a sanitizer
// build included; the limits of a small file stay those that refuse the bombs.
TEST(MediaProbeLimits, GrowWithTheBytesTheLoadRead) {
    // Decimal megabytes, as the file sizes above are given; LimitsFor takes a count of bytes.
    constexpr std::uint64_t kMegabyte = 1000 * 1000;
    const struct {
        const char* what;
        std::uint64_t bytes;
        double atLeastCpuSeconds;
        std::uint64_t atLeastMemory;
        double atLeastWallSeconds;
    } files[] = {
        {"an OBJ of 3 million triangles", 193 * kMegabyte, 4 * 8.0, 4 * 193 * kMegabyte, 4 * 8.0},
        {"an .x file of 3 million triangles", 178 * kMegabyte, 4 * 8.0, 4 * 178 * kMegabyte, 4 * 8.0},
        {"an OBJ of 593 MB", 593 * kMegabyte, 4 * 24.0, 4 * 593 * kMegabyte, 4 * 24.0},
    };
    for (const auto& file : files) {
        const SLimits limits = LimitsFor(kProbeLimits, file.bytes);
        EXPECT_GE(limits.cpuSeconds, file.atLeastCpuSeconds) << file.what;
        EXPECT_GE(limits.memoryBytes, file.atLeastMemory) << file.what;
        EXPECT_GE(limits.wallSeconds, file.atLeastWallSeconds) << file.what;
    }
    // A 1000-byte file adds under 0.01 s of CPU and under 20000 bytes of memory to the base, so
    // small files keep the bounds that refuse the pathological ones.
    const SLimits small = LimitsFor(kProbeLimits, 1000);
    EXPECT_LT(small.cpuSeconds, kProbeLimits.cpuSeconds + 0.01);
    EXPECT_LT(small.memoryBytes, kProbeLimits.memoryBytes + 20000);
    // Traced through the expected values: 4 << 20 bytes (4 MiB) add 1 s of CPU per MiB (2 + 4 =
    // 6), 3 bytes of memory per byte read (100 + 12,582,912), and 0.5 s of wall time per MiB (30 +
    // 2 = 32).
    const SLimits none = LimitsFor({2, 1, 100, 3, 30, 0.5}, 4 << 20);
    EXPECT_DOUBLE_EQ(none.cpuSeconds, 2 + 4);
    EXPECT_EQ(none.memoryBytes, 100u + 3 * (4u << 20));
    EXPECT_DOUBLE_EQ(none.wallSeconds, 30 + 2);
}

TEST_F(MediaProbeTest, AProbeThatCannotStartRefusesAndIsAskedAgainOnceItCan) {
    WriteFile("ogre.md2", Md2Bytes());
    // One probe object lives through both failed starts, so the last request shows that a failed
    // start is not kept and that the probe starts afresh once it can.
    CMediaProbe probe;
    {
        // A path that does not exist: the reason ends with the system's message for a missing
        // file.
        const ScriptedProbe missing(folder_.Path("no-such-probe"));
        const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, "ogre.md2");
        EXPECT_FALSE(verdict.loads);
        EXPECT_EQ(verdict.reason, "the probe program " + folder_.Path("no-such-probe") +
                                      " could not be started: No such file or directory");
    }
    {
        TempFolder programs;
        // A script that exits with 127 is reported as a program that could not load its libraries,
        // the meaning the reason gives that code.
        const ScriptedProbe failing(programs, "exit 127");
        const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kMesh, "ogre.md2");
        EXPECT_FALSE(verdict.loads);
        EXPECT_EQ(verdict.reason,
                  "the probe program " + programs.Path("probe.sh") +
                      " could not be started: it could not load its libraries (exit code 127)");
    }
    // Each scoped ScriptedProbe has unset the variable on leaving its block, so this start uses
    // the default probe program.
    EXPECT_TRUE(probe.Verdict(EMediaRequest::kMesh, "ogre.md2").loads);
    // The two failed starts are not counted by Runs(); only this load is.
    EXPECT_EQ(probe.Runs(), 1);
}

// Nothing is kept of a request: a file changed since is read as it is now.
TEST_F(MediaProbeTest, EveryRequestLoadsWhatTheDiskHoldsThen) {
    CMediaProbe probe;
    WriteFile("skin.tga", TgaBytes(2, 2, 255, 0, 0));
    EXPECT_TRUE(probe.Verdict(EMediaRequest::kTexture, "skin.tga").loads);
    // Overwritten with bytes no loader reads, so a refusal here shows the second request loaded
    // the file again rather than reusing the first answer.
    WriteFile("skin.tga", "no picture");
    const SProbeVerdict verdict = probe.Verdict(EMediaRequest::kTexture, "skin.tga");
    EXPECT_FALSE(verdict.loads);
    EXPECT_EQ(verdict.reason, "Irrlicht cannot read it");
    // Each request ran a load of its own: two in all.
    EXPECT_EQ(probe.Runs(), 2);
}

}  // namespace
}  // namespace kove::test
