// The probe: before the engine hands Irrlicht a media file, the probe program
// (kove_irrlicht_probe) loads the same request, from the same working folder and
// path, over Irrlicht's null driver, which still runs every loader, decodes every
// picture and parses every font. It runs under limits of CPU time, memory and wall-
// clock time; a file whose load crashes, writes outside a block of memory (its heap
// guards every block, CheckedHeap.h), fails, or passes a limit there is refused, so
// Irrlicht's loaders, which trust what they read, can neither crash, hang, damage nor
// exhaust the program. Loaders that behave the same for the same bytes behave in the
// program as they did in the probe.
//
// The probe program is, in order: the one named by the environment variable
// KOVE_IRRLICHT_PROBE, the one this build made, or kove_irrlicht_probe beside the
// running program. A probe that cannot be started refuses every file.
//
// Verdicts are kept per request, file (its absolute path, size and modification
// time) and the archives the engine added, so a file loaded again is not probed again
// until it changes.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "kove/irrlicht/gate/MediaLoad.h"

namespace kove {

// The limits of one probe. Generous enough for real files in a sanitizer build on a
// loaded machine; a damaged file is refused when it passes one.
struct SProbeLimits {
    int cpuSeconds;
    std::size_t memoryBytes;
    int wallSeconds;
};
inline constexpr SProbeLimits kProbeLimits{10, std::size_t(1) << 30, 30};

// Exit codes of the probe program besides 0 (the file loaded); a sanitizer's report
// ends it with another code.
enum EProbeExit : int {
    kProbeNoLoader = 10,  // no loader of Irrlicht takes the file's extension
    kProbeNotRead,        // the loaders answered nothing
    kProbeEmpty,          // a mesh without a vertex
    kProbeRefused,        // the file failed its check
    kProbeFailed,         // an exception left the load (out of memory)
    kProbeBadCall,        // wrong arguments
    kProbeNoDevice,       // Irrlicht's null device did not start
    kProbeBadPicture,     // a picture failed its check (PictureLoader.h): why, on kProbeReasonFd
    kProbeDamagedMemory,  // the load wrote outside a block of memory (CheckedHeap.h)
    kProbeBadTriangles,   // the mesh's triangles name vertices it does not have
};

// The descriptor on which the probe program writes why a picture failed its check.
inline constexpr int kProbeReasonFd = 3;

struct SProbeVerdict {
    bool loads;
    // Why not, for one line of standard error.
    std::string reason;
};

class CMediaProbe {
public:
    explicit CMediaProbe(SProbeLimits limits = kProbeLimits);

    // The probe's verdict on the request for the file at the native path (which exists),
    // with the zip archives at the native paths added first, as the engine added them.
    SProbeVerdict Verdict(EMediaRequest request, const std::string& nativePath,
                          const std::vector<std::string>& archives = {});

    // How many times the probe program was started.
    int Runs() const;

    // The probe every engine asks.
    static CMediaProbe& Shared();

private:
    using Key = std::tuple<char, std::string, long long, long long, long long, std::vector<std::string>>;

    SProbeVerdict Run(EMediaRequest request, const std::string& nativePath,
                      const std::vector<std::string>& archives);

    SProbeLimits limits_;
    mutable std::mutex mutex_;
    std::map<Key, SProbeVerdict> verdicts_;
    int runs_ = 0;
};

// The probe program started: see above.
std::string ProbeProgram();

}  // namespace kove
