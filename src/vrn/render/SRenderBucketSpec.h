// The render-bucket key: a primitive's render data followed by its render process.
// Buckets with equal keys are one bucket. Keys are hashed as raw bytes, so they are
// built only by MakeRenderBucketSpec, from a zero-filled record.
//
// Layout: data (SRenderData) then process, no padding: 60 bytes with 32-bit
// pointers, 112 with 64-bit ones.
#pragma once

#include <type_traits>

#include "vrn/render/SRenderData.h"

namespace vrn {

class CRenderProcess;

struct SRenderBucketSpec {
    SRenderData data;
    CRenderProcess* process;
};

static_assert(sizeof(SRenderBucketSpec) == sizeof(SRenderData) + sizeof(void*),
              "a bucket key has no padding");
static_assert(std::has_unique_object_representations_v<SRenderBucketSpec>,
              "a bucket key is hashed as raw bytes");

// Equal counts and process, and the streams and textures below the counts
// pairwise equal; entries at or above the counts are not compared.
bool operator==(const SRenderBucketSpec& a, const SRenderBucketSpec& b);

// Raises "Invalid parameter" for counts above 4 streams or 8 textures, or a null
// stream or texture below the counts: a bucket binds every entry below its counts.
// Raises without naming itself: the caller's name goes on the call stack.
void CheckBucketData(const SRenderData& data);

// The key of render data drawn by a process: zero-filled, with the data's counts,
// its streams and textures below the counts, and the process. Raises as
// CheckBucketData does, without naming itself.
SRenderBucketSpec MakeRenderBucketSpec(const SRenderData& data, CRenderProcess* process);

}  // namespace vrn
