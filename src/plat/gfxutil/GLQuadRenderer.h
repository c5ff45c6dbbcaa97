// Draws textured quads in pixel space with OpenGL on the current context: top-left
// origin of the device's viewport, source-alpha blending (or none), no depth test, no
// culling. Every piece of GL state it touches is read before and put back after a
// draw. The callers make the device's context current first.
#pragma once

#include <cstdint>
#include <vector>

#include "plat/gfxutil/GfxInterop.h"

namespace plat::gfxutil {

struct TexturedQuad {
    float x0, y0, x1, y1;  // pixels, top-left origin
    float u0, v0, u1, v1;  // v = 0 is the texture's top row
    std::uint32_t colour;  // 0xAARRGGBB, multiplies the texel
};

// Quads sharing one GL texture.
struct QuadBatch {
    unsigned texture = 0;       // GL texture name
    bool coverageOnly = false;  // the texture's red channel is the alpha of `colour`
    std::vector<TexturedQuad> quads;
};

class GLQuadRenderer {
public:
    GLQuadRenderer() = default;
    // Deletes its GL objects: the context they were made on must be current.
    ~GLQuadRenderer();
    GLQuadRenderer(const GLQuadRenderer&) = delete;
    GLQuadRenderer& operator=(const GLQuadRenderer&) = delete;

    // Forgets its GL objects without deleting them, for when their context cannot
    // be made current any more.
    void Abandon();

    // Draws the batches in order, blended by source alpha when blend is true (else
    // written as they are). False when the GL program cannot be made.
    bool Draw(const PixelTarget& target, const std::vector<QuadBatch>& batches, bool blend = true);

    // A GL texture for 8-bit coverage (single channel), size side x side; 0 on failure.
    static unsigned CreateCoverageTexture(int side);
    // Uploads rows [top, bottom) of a side-wide coverage image into the texture.
    static void UploadCoverageRows(unsigned texture, int side, int top, int bottom,
                                   const std::uint8_t* pixels);
    static void DeleteTexture(unsigned texture);

private:
    bool EnsureObjects();

    unsigned program_ = 0, vao_ = 0, vbo_ = 0, sampler_ = 0;
    int locScale_ = -1, locOffset_ = -1, locCoverage_ = -1, locTexture_ = -1;
    bool failed_ = false;
};

}  // namespace plat::gfxutil
