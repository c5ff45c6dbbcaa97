// The probe program's limits policy: how far a load's limits grow with the bytes it read.
//
// Contract: the limits of a load are those of SProbeLimits (ProbeChannel.h) for the bytes
// it read, grown by at most kMostBytesCounted bytes; no load's wall-clock limit passes
// kWallCeilingSeconds, whatever it read.
#pragma once

#include <cstdint>

#include "kove/irrlicht/gate/format/ProbeChannel.h"

namespace kove {

// The limits grow with at most so many bytes read, and no load runs longer than the
// ceiling, whatever it read.
inline constexpr std::uint64_t kMostBytesCounted = std::uint64_t(1) << 30;
inline constexpr double kWallCeilingSeconds = 600;

// The limits in effect once a load read so many bytes.
SLimits LimitsFor(const SProbeLimits& limits, std::uint64_t bytesRead);

}  // namespace kove
