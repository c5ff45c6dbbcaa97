// The GL state a sprite or text pass must leave as it found it.
#pragma once

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "plat/gfx/GLInternal.h"

// The snapshot is a plain value, and the defaulted equality compares every field, so adding a
// field here makes it part of what a pass must restore.
struct GLStateSnapshot {
    static GLStateSnapshot Take() {
        GLStateSnapshot s;
        s.blend = glIsEnabled(GL_BLEND);
        s.depth = glIsEnabled(GL_DEPTH_TEST);
        s.cull = glIsEnabled(GL_CULL_FACE);
        s.scissor = glIsEnabled(GL_SCISSOR_TEST);
        // All four blend factors are read, because SetUnusualState sets RGB and alpha factors that
        // differ from each other.
        glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendFunc[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &s.blendFunc[1]);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blendFunc[2]);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blendFunc[3]);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.blendEquation);
        GLboolean mask = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        s.depthMask = mask;
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vao);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
        // The active unit is recorded first. Unit 0 is then made active to read its texture and
        // sampler, and the old unit is restored afterwards, so taking a snapshot changes nothing
        // itself.
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture0);
        glGetIntegerv(GL_SAMPLER_BINDING, &s.sampler0);
        glActiveTexture(static_cast<GLenum>(active));
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.framebuffer);
        glGetIntegerv(GL_VIEWPORT, s.viewport.data());
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpackAlignment);
        // The array has room for two values; only the first is printed below.
        glGetIntegerv(GL_POLYGON_MODE, s.polygonMode.data());
        return s;
    }
    // The defaulted operator compares the members in declaration order and requires C++20.
    bool operator==(const GLStateSnapshot&) const = default;

    GLboolean blend = 0, depth = 0, cull = 0, scissor = 0, depthMask = 0;
    std::array<GLint, 4> blendFunc{};
    GLint blendEquation = 0, program = 0, vao = 0, arrayBuffer = 0, activeTexture = 0, texture0 = 0,
          sampler0 = 0;
    GLint framebuffer = 0, unpackAlignment = 0;
    std::array<GLint, 4> viewport{};
    std::array<GLint, 2> polygonMode{};
};

// Printing every field lets a failed EXPECT_EQ show which part of the state differs.
inline std::ostream& operator<<(std::ostream& os, const GLStateSnapshot& s) {
    return os << "blend " << int(s.blend) << " depth " << int(s.depth) << " cull " << int(s.cull)
              << " scissor " << int(s.scissor) << " depthMask " << int(s.depthMask) << " blendFunc "
              << s.blendFunc[0] << "/" << s.blendFunc[1] << "/" << s.blendFunc[2] << "/" << s.blendFunc[3]
              << " equation " << s.blendEquation << " program " << s.program << " vao " << s.vao << " buffer "
              << s.arrayBuffer << " active " << s.activeTexture << " texture0 " << s.texture0 << " sampler0 "
              << s.sampler0 << " fbo " << s.framebuffer << " viewport " << s.viewport[0] << ","
              << s.viewport[1] << "," << s.viewport[2] << "," << s.viewport[3] << " unpack "
              << s.unpackAlignment << " polygon " << s.polygonMode[0];
}

// Puts GL in an unusual state that a pass must not disturb. The program and
// texture are made by the caller.
inline void SetUnusualState(GLuint program, GLuint texture) {
    glEnable(GL_BLEND);
    // The blend factors and equation are ones a pass would not use, so a pass that leaves its own
    // blend settings is caught.
    glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_ONE, GL_ONE);
    glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_CULL_FACE);
    glEnable(GL_SCISSOR_TEST);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Unit 3 is left active while unit 0 holds the caller's texture, so a pass must restore both
    // the active unit and unit 0's binding.
    glActiveTexture(GL_TEXTURE3);
    // An alignment of 8 differs from GL's default of 4, so an upload that changes it must put it
    // back.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
}

// Runs pass(unusual) twice on the current context, first in the state it has,
// then in the unusual state above, expecting GL's state to be the same after each
// pass as before it.
template <class Pass>
void ExpectPassKeepsGLState(Pass pass) {
    std::string log;
    // The program only exists to be current in the unusual state and is never drawn with, so
    // trivial shaders are enough.
    const GLuint program =
        plat::gfx::gl::BuildProgram("#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n",
                                    "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n", &log);
    // In a void function template, ASSERT only returns from this helper, and the log explains why
    // the build failed.
    ASSERT_NE(program, 0u) << log;
    GLuint own = 0;
    glGenTextures(1, &own);
    // The unusual state is set only before the second pass and is not undone afterwards; only the
    // program and texture are freed after the loop.
    for (bool unusual : {false, true}) {
        SCOPED_TRACE(unusual ? "unusual state" : "the device's state");
        if (unusual) SetUnusualState(program, own);
        const GLStateSnapshot before = GLStateSnapshot::Take();
        pass(unusual);
        // The state after each pass is compared with the snapshot taken just before it, so the
        // first pass is judged against the device's own state.
        EXPECT_EQ(GLStateSnapshot::Take(), before);
    }
    // The program is unbound before it is deleted, so the context is not left with a deleted
    // program in use.
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteTextures(1, &own);
}
