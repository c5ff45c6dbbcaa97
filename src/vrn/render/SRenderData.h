// The resources a primitive draws from: its streams and its textures.
#pragma once

namespace vrn {

class IBuffer;
class ITextureSurface;

constexpr unsigned kMaxRenderStreams = 4;
constexpr unsigned kMaxRenderTextures = 8;

// Hashed as raw bytes in render-bucket keys: start from a zero-filled record, so
// the entries at or above the counts are null.
struct SRenderData {
    unsigned numStreams;   // streams in use, 1-4
    unsigned numTextures;  // texture surfaces in use, 0-8
    // Vertex or index sub-buffers bound to stream numbers 0 upward (meshes use
    // stream 0 for vertices and stream 1 for indices).
    IBuffer* streams[kMaxRenderStreams];
    // Texture surfaces bound to texture stages 0 upward.
    ITextureSurface* textures[kMaxRenderTextures];
};

}  // namespace vrn
