/*
 * Builds and compares render-bucket keys. MakeRenderBucketSpec checks the data with
 * CheckBucketData and copies only the entries below the counts into a zero-filled key, so keys
 * that operator== finds equal also have equal bytes for the raw-byte hash. operator== looks only
 * at the counts, the process and those entries.
 */
#include "vrn/render/SRenderBucketSpec.h"

#include <cstring>

#include "vrn/common/CFatalException.h"

namespace vrn {

bool operator==(const SRenderBucketSpec& a, const SRenderBucketSpec& b) {
    const SRenderData& x = a.data;
    const SRenderData& y = b.data;
    // Differing counts or processes decide at once, without reading the arrays.
    if (x.numStreams != y.numStreams || x.numTextures != y.numTextures || a.process != b.process)
        return false;
    // Counts beyond the arrays are never built by MakeRenderBucketSpec; compare no further than the arrays.
    for (unsigned i = 0; i < x.numStreams && i < kMaxRenderStreams; ++i) {
        if (x.streams[i] != y.streams[i]) return false;
    }
    for (unsigned i = 0; i < x.numTextures && i < kMaxRenderTextures; ++i) {
        if (x.textures[i] != y.textures[i]) return false;
    }
    return true;
}

// A count of 0 passes; only counts above the limits and null entries below them raise.
void CheckBucketData(const SRenderData& data) {
    if (data.numStreams > kMaxRenderStreams || data.numTextures > kMaxRenderTextures)
        VRN_RAISE("Invalid parameter");
    for (unsigned i = 0; i < data.numStreams; ++i) {
        if (!data.streams[i]) VRN_RAISE("Invalid parameter");
    }
    for (unsigned i = 0; i < data.numTextures; ++i) {
        if (!data.textures[i]) VRN_RAISE("Invalid parameter");
    }
}

SRenderBucketSpec MakeRenderBucketSpec(const SRenderData& data, CRenderProcess* process) {
    CheckBucketData(data);
    SRenderBucketSpec key;
    // Zero-filling first makes the entries at or above the counts null whatever the source held
    // there: data with 1 stream and leftovers in streams[1] to streams[3] gives the same key bytes
    // as data with nulls.
    std::memset(&key, 0, sizeof(key));
    key.data.numStreams = data.numStreams;
    key.data.numTextures = data.numTextures;
    for (unsigned i = 0; i < data.numStreams; ++i)
        key.data.streams[i] = data.streams[i];
    for (unsigned i = 0; i < data.numTextures; ++i)
        key.data.textures[i] = data.textures[i];
    key.process = process;
    return key;
}

}  // namespace vrn
