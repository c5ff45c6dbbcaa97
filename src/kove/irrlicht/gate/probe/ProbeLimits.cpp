#include "kove/irrlicht/gate/probe/ProbeLimits.h"

#include <algorithm>

namespace kove {

SLimits LimitsFor(const SProbeLimits& limits, std::uint64_t bytesRead) {
    const std::uint64_t counted = std::min(bytesRead, kMostBytesCounted);
    const double mebibytes = static_cast<double>(counted) / (1 << 20);
    return {limits.cpuSeconds + limits.cpuSecondsPerMebibyte * mebibytes,
            limits.memoryBytes +
                static_cast<std::uint64_t>(limits.memoryBytesPerByte * static_cast<double>(counted)),
            std::min(limits.wallSeconds + limits.wallSecondsPerMebibyte * mebibytes, kWallCeilingSeconds)};
}

}  // namespace kove
