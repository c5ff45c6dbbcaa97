/*
 * Turns a limits policy into concrete limits. LimitsFor grows each limit linearly with the bytes
 * read, HeapForLoad sizes the heap from the file size, and SetHardLimits fixes the largest limits
 * any load may reach as the process's rlimits.
 */
#include "kove/irrlicht/gate/probe/ProbeLimits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace kove {

SLimits LimitsFor(const SProbeLimits& limits, std::uint64_t bytesRead) {
    // Reading past the cap adds nothing: 2 GiB read counts as 1 GiB, or 1024 mebibytes.
    const std::uint64_t counted = std::min(bytesRead, kMostBytesCounted);
    const double mebibytes = static_cast<double>(counted) / (1 << 20);
    return {limits.cpuSeconds + limits.cpuSecondsPerMebibyte * mebibytes,
            limits.memoryBytes +
                static_cast<std::uint64_t>(limits.memoryBytesPerByte * static_cast<double>(counted)),
            std::min(limits.wallSeconds + limits.wallSecondsPerMebibyte * mebibytes, kWallCeilingSeconds)};
}

std::uint64_t HeapForLoad(const SProbeLimits& policy, std::uint64_t fileBytes) {
    // For a 1 MiB file, wanted is max(16 MiB, 4 MiB) = 16 MiB. For a 100 MiB file, wanted is 400
    // MiB, cut to at most 256 MiB and to a quarter of the base memory.
    const std::uint64_t most = std::min(kMostHeapBytes, LimitsFor(policy, 0).memoryBytes / 4);
    const std::uint64_t wanted =
        std::max(kWaitingHeapBytes, std::min(fileBytes, kMostHeapBytes) * kHeapBytesPerFileByte);
    return std::min(wanted, most);
}

void SetHardLimits(const SProbeLimits& policy) {
    const SLimits most = LimitsFor(policy, kMostBytesCounted);
    const auto hold = [](int resource, rlim_t value) {
        rlimit limit{};
        if (getrlimit(resource, &limit) != 0) _exit(kProbeNoLimits);
        // The value is capped at the current hard limit, which an unprivileged process cannot
        // raise. Setting soft and hard to the same value leaves nothing to raise later.
        limit.rlim_cur = limit.rlim_max = std::min(value, limit.rlim_max);
        if (setrlimit(resource, &limit) != 0) _exit(kProbeNoLimits);
    };
    // The CPU ceiling is rounded up plus one second: 12.3 s becomes 14 s.
    hold(RLIMIT_CPU, static_cast<rlim_t>(std::ceil(most.cpuSeconds)) + 1);
#ifndef KOVE_PROBE_ASAN
    // Room for the program and its libraries besides what the load takes.
    hold(RLIMIT_AS, static_cast<rlim_t>(most.memoryBytes) * 2);
#endif
}

}  // namespace kove
