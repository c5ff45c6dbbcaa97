// The resources a primitive draws from: its streams and its textures.
#pragma once

#include <type_traits>

namespace vrn {

class IBuffer;
class ITextureSurface;

constexpr unsigned kMaxRenderStreams = 4;
constexpr unsigned kMaxRenderTextures = 8;

// Hashed as raw bytes in render-bucket keys: start from a zero-filled record, so
// the entries at or above the counts are null.
//
// Layout: numStreams, numTextures (4 bytes each), then the stream pointers, then
// the texture pointers, with no padding (56 bytes with 32-bit pointers, 104 with
// 64-bit ones).
struct SRenderData {
    unsigned numStreams;   // streams in use, 1-4
    unsigned numTextures;  // texture surfaces in use, 0-8
    // Vertex or index sub-buffers bound to stream numbers 0 upward (meshes use
    // stream 0 for vertices and stream 1 for indices).
    IBuffer* streams[kMaxRenderStreams];
    // Texture surfaces bound to texture stages 0 upward.
    ITextureSurface* textures[kMaxRenderTextures];
};

static_assert(sizeof(SRenderData) ==
                  2 * sizeof(unsigned) + (kMaxRenderStreams + kMaxRenderTextures) * sizeof(void*),
              "render data has no padding");
static_assert(std::has_unique_object_representations_v<SRenderData>, "render data is hashed as raw bytes");

}  // namespace vrn
