/*
 * Renders batches of textured, coloured quads into a device's back buffer with one small GL
 * program. On the first Draw, EnsureObjects compiles the program and creates the vertex array,
 * buffer and sampler. Draw expands every quad into two triangles, uploads all vertices into one
 * buffer and issues one draw per batch, using that batch's texture and mode. SavedState wraps each
 * draw so the caller's GL state is read first and written back on return. SavedUnpack does the
 * same for the static helpers that create, fill and delete single-channel coverage textures.
 */
#include "plat/gfxutil/GLQuadRenderer.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <string>

#include "plat/gfx/GLInternal.h"

namespace plat::gfxutil {
namespace {

// Pixel positions are mapped to clip space by uScale and uOffset, which Draw sets from the
// viewport size; attribute locations 0 to 2 match the pointers set up in EnsureObjects.
const char* const kVertexSource = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTexCoord;
layout(location = 2) in vec4 aColour;
uniform vec2 uScale;
uniform vec2 uOffset;
out vec2 vTexCoord;
out vec4 vColour;
void main() {
  vTexCoord = aTexCoord;
  vColour = aColour;
  gl_Position = vec4(aPosition * uScale + uOffset, 0.0, 1.0);
}
)";

// With uCoverage set, the red texel is coverage and only scales the vertex alpha; otherwise texel
// and colour are multiplied channel by channel.
const char* const kFragmentSource = R"(#version 330 core
in vec2 vTexCoord;
in vec4 vColour;
uniform sampler2D uTexture;
uniform int uCoverage;
out vec4 fragColour;
void main() {
  vec4 t = texture(uTexture, vTexCoord);
  fragColour = uCoverage != 0 ? vec4(vColour.rgb, vColour.a * t.r) : t * vColour;
}
)";

// 20 bytes per vertex: position and texture coordinates as floats, then colour as four bytes in r,
// g, b, a order, read by the shader as normalised values.
struct Vertex {
    float x, y, u, v;
    std::uint8_t r, g, b, a;
};

// The GL state a draw changes, read before and written back after it.
class SavedState {
public:
    // Captures everything Draw changes, including both framebuffer bindings, because Draw binds
    // GL_FRAMEBUFFER, which sets both.
    SavedState() {
        blend_ = glIsEnabled(GL_BLEND);
        depth_ = glIsEnabled(GL_DEPTH_TEST);
        cull_ = glIsEnabled(GL_CULL_FACE);
        scissor_ = glIsEnabled(GL_SCISSOR_TEST);
        stencil_ = glIsEnabled(GL_STENCIL_TEST);
        glGetIntegerv(GL_BLEND_SRC_RGB, &srcRgb_);
        glGetIntegerv(GL_BLEND_DST_RGB, &dstRgb_);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &srcAlpha_);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &dstAlpha_);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &eqRgb_);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &eqAlpha_);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask_);
        glGetBooleanv(GL_COLOR_WRITEMASK, colourMask_);
        glGetIntegerv(GL_POLYGON_MODE, polygonMode_);
        glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao_);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
        // Texture and sampler bindings are per unit, so unit 0 is selected before reading the ones
        // Draw overwrites; the caller's active unit was saved just above.
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture0_);
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler0_);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer_);
        glGetIntegerv(GL_VIEWPORT, viewport_);
    }
    ~SavedState() {
        // Restoring happens in the destructor, so every return path of Draw after construction
        // puts the state back.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer_));
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        Enable(GL_BLEND, blend_);
        Enable(GL_DEPTH_TEST, depth_);
        Enable(GL_CULL_FACE, cull_);
        Enable(GL_SCISSOR_TEST, scissor_);
        Enable(GL_STENCIL_TEST, stencil_);
        glBlendFuncSeparate(static_cast<GLenum>(srcRgb_), static_cast<GLenum>(dstRgb_),
                            static_cast<GLenum>(srcAlpha_), static_cast<GLenum>(dstAlpha_));
        glBlendEquationSeparate(static_cast<GLenum>(eqRgb_), static_cast<GLenum>(eqAlpha_));
        glDepthMask(depthMask_);
        glColorMask(colourMask_[0], colourMask_[1], colourMask_[2], colourMask_[3]);
        glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode_[0]));
        glBindSampler(0, static_cast<GLuint>(sampler0_));
        // Unit 0's texture is rebound before the saved active unit is selected again; in the
        // reverse order the bind would land on the wrong unit.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture0_));
        glActiveTexture(static_cast<GLenum>(activeTexture_));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
        glBindVertexArray(static_cast<GLuint>(vao_));
        glUseProgram(static_cast<GLuint>(program_));
    }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    static void Enable(GLenum cap, GLboolean on) {
        if (on)
            glEnable(cap);
        else
            glDisable(cap);
    }
    // The capability flags are always written by the constructor, so they need no initialiser.
    GLboolean blend_, depth_, cull_, scissor_, stencil_;
    GLint srcRgb_ = 0, dstRgb_ = 0, srcAlpha_ = 0, dstAlpha_ = 0, eqRgb_ = 0, eqAlpha_ = 0;
    GLboolean depthMask_ = GL_TRUE;
    GLboolean colourMask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLint polygonMode_[2] = {GL_FILL, GL_FILL};
    GLint program_ = 0, vao_ = 0, arrayBuffer_ = 0, activeTexture_ = GL_TEXTURE0;
    GLint texture0_ = 0, sampler0_ = 0;
    GLint drawFramebuffer_ = 0, readFramebuffer_ = 0;
    GLint viewport_[4] = {0, 0, 0, 0};
};

// Keeps the unpack settings of a texture upload local to it.
class SavedUnpack {
public:
    // Sets the unpack state a tightly packed byte image needs: alignment 1, because a row of an
    // odd-width 8-bit texture is not a multiple of four bytes, no row length or skips, and no
    // pixel buffer, so the upload pointer is read as client memory.
    SavedUnpack() {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength_);
        glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skipRows_);
        glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skipPixels_);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer_);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
        // Selects unit 0 so that the caller's texture binding there is saved before the helpers
        // bind their own texture.
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture0_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    ~SavedUnpack() {
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength_);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows_);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels_);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer_));
        // Same order as in SavedState: rebind on unit 0 first, then restore the active unit.
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture0_));
        glActiveTexture(static_cast<GLenum>(activeTexture_));
    }
    SavedUnpack(const SavedUnpack&) = delete;
    SavedUnpack& operator=(const SavedUnpack&) = delete;

private:
    GLint alignment_ = 4, rowLength_ = 0, skipRows_ = 0, skipPixels_ = 0, unpackBuffer_ = 0;
    GLint activeTexture_ = GL_TEXTURE0, texture0_ = 0;
};

}  // namespace

// A name of 0 was either never created or dropped by Abandon, so nothing is deleted for it.
GLQuadRenderer::~GLQuadRenderer() {
    if (vbo_ != 0) glDeleteBuffers(1, &vbo_);
    if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
    if (sampler_ != 0) glDeleteSamplers(1, &sampler_);
    if (program_ != 0) glDeleteProgram(program_);
}

void GLQuadRenderer::Abandon() {
    // After this the destructor deletes nothing, and a later Draw builds new objects on whatever
    // context is current then; failed_ is left as it was.
    program_ = vao_ = vbo_ = sampler_ = 0;
}

bool GLQuadRenderer::EnsureObjects() {
    // A nonzero program means all objects exist; failed_ stops a broken shader from being rebuilt
    // and logged on every Draw.
    if (program_ != 0) return true;
    if (failed_) return false;
    std::string log;
    const GLuint program = gfx::gl::BuildProgram(kVertexSource, kFragmentSource, &log);
    if (program == 0) {
        std::fprintf(stderr, "plat::gfxutil: quad program cannot be made: %s\n", log.c_str());
        failed_ = true;
        return false;
    }
    program_ = program;
    // A uniform missing from the linked program gets location -1, which glUniform calls ignore.
    locScale_ = glGetUniformLocation(program_, "uScale");
    locOffset_ = glGetUniformLocation(program_, "uOffset");
    locCoverage_ = glGetUniformLocation(program_, "uCoverage");
    locTexture_ = glGetUniformLocation(program_, "uTexture");

    // This runs before Draw's SavedState exists, so the VAO and buffer bindings it changes are
    // saved and restored here by hand.
    GLint oldVao = 0, oldBuffer = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &oldVao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &oldBuffer);
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, u)));
    glEnableVertexAttribArray(2);
    // Normalised bytes reach the shader as 0.0 to 1.0, so 255 becomes 1.0.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, r)));
    glBindVertexArray(static_cast<GLuint>(oldVao));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(oldBuffer));

    // While bound to unit 0 during Draw, this sampler overrides each texture's own filter and wrap
    // settings, so coverage textures are sampled linearly despite their nearest filters.
    glGenSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
}

bool GLQuadRenderer::Draw(const PixelTarget& target, const std::vector<QuadBatch>& batches, bool blend) {
    if (!EnsureObjects()) return false;
    std::vector<Vertex> vertices;
    for (const QuadBatch& b : batches) {
        for (const TexturedQuad& q : b.quads) {
            // The colour is 0xAARRGGBB: 0x80FF0000 yields a = 128, r = 255, g = 0, b = 0, a
            // half-transparent red.
            const auto a = static_cast<std::uint8_t>(q.colour >> 24);
            const auto r = static_cast<std::uint8_t>(q.colour >> 16);
            const auto g = static_cast<std::uint8_t>(q.colour >> 8);
            const auto bl = static_cast<std::uint8_t>(q.colour);
            const Vertex corners[4] = {{q.x0, q.y0, q.u0, q.v0, r, g, bl, a},
                                       {q.x1, q.y0, q.u1, q.v0, r, g, bl, a},
                                       {q.x1, q.y1, q.u1, q.v1, r, g, bl, a},
                                       {q.x0, q.y1, q.u0, q.v1, r, g, bl, a}};
            // Two triangles per quad share the diagonal from corner 0 to corner 2, so each quad
            // adds six vertices in batch order, the same order the draw loop counts them.
            for (int i : {0, 1, 2, 0, 2, 3})
                vertices.push_back(corners[i]);
        }
    }
    // When there is nothing to draw, this returns before any GL state is read or changed.
    if (vertices.empty()) return true;

    SavedState saved;
    // The device's viewport counts rows from the top, the framebuffer from the bottom.
    const gfx::Viewport& vp = target.viewport;
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    // Example: a target height of 600 with viewport y 100 and height 200 gives a GL origin 600 -
    // 300 = 300 rows from the bottom.
    glViewport(static_cast<GLint>(vp.x),
               static_cast<GLint>(target.height) - static_cast<GLint>(vp.y + vp.height),
               static_cast<GLsizei>(vp.width), static_cast<GLsizei>(vp.height));
    // A zero viewport dimension falls back to 1, so the scale below never divides by zero.
    const float w = vp.width > 0 ? static_cast<float>(vp.width) : 1.0f;
    const float h = vp.height > 0 ? static_cast<float>(vp.height) : 1.0f;

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    if (blend)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    // The blend function is set whether or not blending is on; with blending off it has no effect,
    // and SavedState restores the caller's function afterwards.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDepthMask(GL_FALSE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    glUseProgram(program_);
    // Pixel (x, y) from the viewport's top-left corner to clip space.
    glUniform2f(locScale_, 2.0f / w, -2.0f / h);
    glUniform2f(locOffset_, -1.0f, 1.0f);
    glUniform1i(locTexture_, 0);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // The whole vertex store is respecified on each Draw with stream usage, replacing the previous
    // draw's contents.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                 GL_STREAM_DRAW);
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, sampler_);
    // first walks the shared buffer; batches with no quads added no vertices and are skipped
    // without moving it.
    GLint first = 0;
    for (const QuadBatch& b : batches) {
        const auto count = static_cast<GLsizei>(b.quads.size() * 6);
        if (count == 0) continue;
        glBindTexture(GL_TEXTURE_2D, b.texture);
        glUniform1i(locCoverage_, b.coverageOnly ? 1 : 0);
        glDrawArrays(GL_TRIANGLES, first, count);
        first += count;
    }
    return true;
}

unsigned GLQuadRenderer::CreateCoverageTexture(int side) {
    if (side <= 0) return 0;
    SavedUnpack saved;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Storage is allocated without data; its contents are undefined until UploadCoverageRows fills
    // them.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, side, side, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // With a single level and nearest filtering, the texture is complete without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return texture;
}

void GLQuadRenderer::UploadCoverageRows(unsigned texture, int side, int top, int bottom,
                                        const std::uint8_t* pixels) {
    if (texture == 0 || top >= bottom) return;
    SavedUnpack saved;
    glBindTexture(GL_TEXTURE_2D, texture);
    // pixels is the start of the whole image, so it is offset to row top: with side 512 and top 10
    // the upload starts at byte 5120, and bottom 20 uploads 10 rows.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, top, side, bottom - top, GL_RED, GL_UNSIGNED_BYTE,
                    pixels + static_cast<std::size_t>(top) * side);
}

void GLQuadRenderer::DeleteTexture(unsigned texture) {
    if (texture != 0) {
        // Copied into a GLuint because glDeleteTextures takes a pointer to that type.
        GLuint t = texture;
        glDeleteTextures(1, &t);
    }
}

}  // namespace plat::gfxutil
