// The probe program's limits policy: how far a load's limits grow with the bytes it read,
// and the hard limits a loading process runs under.
//
// Contract: the limits of a load are those of SProbeLimits (ProbeChannel.h) for the bytes
// it read, grown by at most kMostBytesCounted bytes; no load's wall-clock limit passes
// kWallCeilingSeconds, whatever it read. A loading process cannot raise its hard limits,
// which are above what the server holds any load to: the server ends it first, and says
// why.
#pragma once

#include <cstdint>

#include "kove/irrlicht/gate/format/ProbeChannel.h"

// Whether this build runs under AddressSanitizer (whose shadow memory takes terabytes of
// address space: no limit of it can be set).
#if defined(__SANITIZE_ADDRESS__)
#define KOVE_PROBE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOVE_PROBE_ASAN 1
#endif
#endif

namespace kove {

// The limits grow with at most so many bytes read, and no load runs longer than the
// ceiling, whatever it read.
inline constexpr std::uint64_t kMostBytesCounted = std::uint64_t(1) << 30;
inline constexpr double kWallCeilingSeconds = 600;

// The limits in effect once a load read so many bytes.
SLimits LimitsFor(const SProbeLimits& limits, std::uint64_t bytesRead);

// The heap a loading process grows ahead of its load (LoadingProcess.cpp): kWaitingHeapBytes
// while it waits for its request, kHeapBytesPerFileByte times the size of the file asked
// for once it has it; never more than kMostHeapBytes, nor than a quarter of the memory the
// policy lets a load take before it has read a byte.
inline constexpr std::uint64_t kWaitingHeapBytes = std::uint64_t(16) << 20;
inline constexpr std::uint64_t kHeapBytesPerFileByte = 4;
inline constexpr std::uint64_t kMostHeapBytes = std::uint64_t(256) << 20;

// The heap grown for the load of a file of so many bytes (0: while the request is awaited);
// it never shrinks as the file grows.
std::uint64_t HeapForLoad(const SProbeLimits& policy, std::uint64_t fileBytes);

// Sets the calling loading process's limits for its whole life, soft and hard alike, so
// that it cannot raise them: the most the policy gives any load, and a second of CPU time
// more (the memory not under AddressSanitizer). A process whose limits cannot be set
// ends (kProbeNoLimits).
void SetHardLimits(const SProbeLimits& policy);

}  // namespace kove
