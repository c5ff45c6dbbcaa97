// Files the probe tests build: a Quake 3 level with a lightmap, levels that are whole
// but take Irrlicht's level loader minutes or gigabytes, a picture that decodes to far
// more memory than its file's size, and XML fonts; and a process of its own to run a
// scenario in.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "DamagedMedia.h"
#include "IrrlichtFixtures.h"
#include "kove/irrlicht/gate/engine/MediaProbe.h"

namespace kove::test::probe {

// The processes the one given has started and not yet seen reaped (the probe program's:
// its spares and the loads of the moment).
inline std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> found;
    std::error_code missing;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", missing)) {
        std::ifstream children(task.path() / "children");
        for (pid_t child = 0; children >> child;)
            found.push_back(child);
    }
    return found;
}

// Ends the probe's program as a crash or the system would, and waits until it has ended
// (it stays a zombie until the probe reaps it): its next request finds it gone.
inline void EndProbeProgram(const CMediaProbe& probe) {
    const pid_t pid = probe.ServerPid();
    if (pid == 0) return;
    kill(pid, SIGKILL);
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return;
        const std::string::size_type close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return;
    }
}

// The 17 lumps of a level built by Quake3LevelFromLumps.
inline std::vector<std::string> Lumps(const std::string& level) {
    std::vector<std::string> lumps;
    for (int lump = 0; lump < 17; ++lump) {
        const auto offset = static_cast<std::size_t>(ReadI32(level, bsp::LumpEntry(lump)));
        const auto length = static_cast<std::size_t>(ReadI32(level, bsp::LumpEntry(lump) + 4));
        lumps.push_back(level.substr(offset, length));
    }
    return lumps;
}

// Quake3LevelBytes() with its face lit by one grey lightmap.
inline std::string LitLevelBytes() {
    std::vector<std::string> lumps = Lumps(bsp::WithFaceField(bsp::kFaceLightmap, 0));
    lumps[14] = std::string(128 * 128 * 3, '\x80');
    return Quake3LevelFromLumps(lumps);
}

// Quake3LevelBytes() whose entity lump holds one value of that many characters.
inline std::string LongEntityLevelBytes(std::size_t length) {
    std::vector<std::string> lumps = Lumps(Quake3LevelBytes());
    lumps[0] = "{\n\"classname\" \"worldspawn\"\n\"message\" \"" + std::string(length, 'a') + "\"\n}\n";
    lumps[0] += '\0';
    return Quake3LevelFromLumps(lumps);
}

// A whole level whose faces (polygons of every vertex) all name the same mesh
// vertices, the vertices in turn.
inline std::string SharedVerticesLevelBytes(int faces, int vertices, int meshVertices) {
    std::vector<std::string> lumps = Lumps(Quake3LevelBytes());
    Bytes vertexLump, meshVertexLump, faceLump;
    for (int i = 0; i < vertices; ++i) {
        vertexLump.F32(static_cast<float>(i % 100)).F32(static_cast<float>(i / 100)).F32(0);
        vertexLump.F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(1).U8(255).U8(255).U8(255).U8(255);
    }
    const int triangles = meshVertices / 3;
    for (int i = 0; i < triangles * 3; ++i)
        meshVertexLump.I32(i % vertices);
    for (int f = 0; f < faces; ++f) {
        faceLump.I32(0).I32(-1).I32(1).I32(0).I32(vertices).I32(0).I32(triangles * 3).I32(-1);
        faceLump.I32(0).I32(0).I32(0).I32(0);
        for (int i = 0; i < 9; ++i)
            faceLump.F32(0);
        faceLump.F32(0).F32(0).F32(1).I32(0).I32(0);
    }
    lumps[10] = vertexLump.data;
    lumps[11] = meshVertexLump.data;
    lumps[13] = faceLump.data;
    // Model 0 holds every face.
    lumps[7] = Patched<std::int32_t>(lumps[7], bsp::kModelNumFaces, faces);
    return Quake3LevelFromLumps(lumps);
}

// A 24-bit run-length TGA of w x h pixels of one colour: a small file of a big picture.
inline std::string RunLengthTgaBytes(int w, int h) {
    Bytes out;
    out.U8(0).U8(0).U8(10).U16(0).U16(0).U8(0).U16(0).U16(0);
    out.U16(static_cast<std::uint16_t>(w)).U16(static_cast<std::uint16_t>(h)).U8(24).U8(0);
    for (long pixels = static_cast<long>(w) * h; pixels > 0; pixels -= 128)
        out.U8(static_cast<std::uint8_t>(0x80 | (std::min<long>(pixels, 128) - 1))).U8(0).U8(128).U8(255);
    return out.data;
}

// An uncompressed 32-bit TGA header of 65535 x 65535 pixels, and a few of them: the
// loader's size overflows.
inline std::string HugeTgaBytes() {
    Bytes out;
    out.U8(0).U8(0).U8(2).U16(0).U16(0).U8(0).U16(0).U16(0).U16(65535).U16(65535).U8(32).U8(0);
    return out.data + std::string(64, '\x10');
}

// An XML bitmap font of the picture font.tga, with the character elements given.
inline std::string XmlFontBytes(const std::string& texture, const std::string& characters) {
    return "<?xml version=\"1.0\"?>\n<font type=\"bitmap\">\n" + texture + "\n" + characters + "\n</font>\n";
}
inline const char* const kFontTexture = "<Texture index=\"0\" filename=\"font.tga\" hasAlpha=\"false\" />";
inline const char* const kFontCharacters = "<c c=\"A\" r=\"0,0,4,8\" />\n<c c=\"B\" r=\"4,0,8,8\" />";

// Runs the scenario in a forked process of its own, so that what it does to its process
// (its group, signals, limits and end) stays there. Answers its report, or why there is
// none: it ended otherwise, or it did not end within the bound (it hung).
inline std::string InOwnProcess(const std::function<std::string()>& scenario, int boundSeconds = 90) {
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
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

}  // namespace kove::test::probe
