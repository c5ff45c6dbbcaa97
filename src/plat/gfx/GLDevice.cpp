// The OpenGL 3.3 core implementation: the adapter reads SDL's display modes and the GL
// strings once; the device renders into a framebuffer object of the back buffer's size
// on a context made on the caller's SDL window, and blits it to the window at present,
// scaled to fit and keeping its aspect.

#include "plat/gfx/ContextChanges.h"
#include "plat/gfx/DeviceBase.h"
#include "plat/gfx/GLContext.h"
#include "plat/gfx/GLInternal.h"
#include "plat/os/Video.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plat::gfx {
namespace {

using namespace detail;

// ---------------------------------------------------------------------------
// Shader text as the device compiles it: the file's text with a prelude after its
// #version line and an epilogue that wraps its main. The fragment stage gets the
// alpha test; without clip control the vertex stage maps depth 0..1 onto GL's -1..1.
std::string PrepareSource(ShaderStage stage, const std::string& source, bool remapDepth) {
    // The text before the #version line, that line itself and an added newline become `head`;
    // everything after that line becomes `body`, and the prelude goes between them. GLSL requires
    // #version to come before any other directive, which is why the prelude cannot simply be
    // prepended to the source.
    std::string head;
    std::string body = source;
    int nextLine = 1;
    // Index of the newline that ends the #version line, or the source size when that line is the
    // last one. It stays npos when no line starts with #version.
    std::size_t at = std::string::npos;
    {
        std::size_t pos = 0;
        int line = 1;
        while (pos < source.size()) {
            std::size_t end = source.find('\n', pos);
            if (end == std::string::npos) end = source.size();
            std::size_t first = source.find_first_not_of(" \t", pos);
            // `first < end` keeps a blank or all-space line from matching text on a later line.
            // compare() with fewer than 8 characters left just reports a mismatch.
            if (first != std::string::npos && first < end && source.compare(first, 8, "#version") == 0) {
                at = end;
                nextLine = line + 1;
                break;
            }
            // Past the last newline, `pos` exceeds the size and the loop ends.
            pos = end + 1;
            ++line;
        }
    }
    // Without a #version line the device's GLSL 3.30 core header is supplied. The whole source is
    // the body, and numbering starts at 1.
    if (at == std::string::npos) {
        head = "#version 330 core\n";
    } else {
        head = source.substr(0, at) + "\n";
        // A #version line with no newline after it leaves nothing for the body.
        body = at < source.size() ? source.substr(at + 1) : std::string();
    }
    std::string prelude;
    std::string epilogue;
    if (stage == ShaderStage::Fragment) {
        // The name of the fragment stage's `out vec4`, whose alpha the epilogue tests. The
        // device's callers refuse sources where this is empty before getting here.
        const std::string out = FragmentOutputName(source);
        // Renaming the file's main lets the appended main run it first and then apply the test.
        // The uniforms start at 0 in a newly linked program, which means no test.
        prelude = "uniform int kove_AlphaFunc;\nuniform float kove_AlphaRef;\n#define main kove_main\n";
        // Alpha is quantised to 0..255 with rounding, so 0.5 becomes floor(128.0) = 128, and
        // compared with the 0..255 reference. The codes follow CompareOf's table: 2 less, 3 equal,
        // 4 less-or-equal, 5 greater, 6 not-equal, 7 greater-or-equal, 8 always. Code 1 matches no
        // clause, so every fragment is discarded.
        epilogue =
            "\n#undef main\nvoid main()\n{\n    kove_main();\n    if (kove_AlphaFunc != 0) {\n"
            "        float a = floor(clamp(" +
            out +
            ".a, 0.0, 1.0) * 255.0 + 0.5);\n"
            "        bool pass = kove_AlphaFunc == 8 || (kove_AlphaFunc == 2 && a < kove_AlphaRef) ||\n"
            "            (kove_AlphaFunc == 3 && a == kove_AlphaRef) || (kove_AlphaFunc == 4 && a <= "
            "kove_AlphaRef) ||\n"
            "            (kove_AlphaFunc == 5 && a > kove_AlphaRef) || (kove_AlphaFunc == 6 && a != "
            "kove_AlphaRef) ||\n"
            "            (kove_AlphaFunc == 7 && a >= kove_AlphaRef);\n"
            "        if (!pass) discard;\n    }\n}\n";
    } else if (remapDepth) {
        // The vertex stage is wrapped only for the depth remap. Without clip control a vertex
        // shader gets no prelude or epilogue at all.
        prelude = "#define main kove_main\n";
        // z' = 2z - w maps z/w from 0..1 to GL's -1..1. z = 0 gives -w (-1 after division), and z
        // = w gives w (+1).
        epilogue =
            "\n#undef main\nvoid main()\n{\n    kove_main();\n"
            "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n}\n";
    }
    // The prelude and epilogue lines come before and after the #line directive, so they do not
    // shift the numbers reported for the file's own lines.
    return head + prelude + "#line " + std::to_string(nextLine) + "\n" + body + epilogue;
}

// Returns the shader object, or 0 on failure. On failure the object is deleted and `*log`, when
// given, holds the driver's message.
GLuint CompileShader(GLenum type, const std::string& text, std::string* log) {
    GLuint shader = glCreateShader(type);
    const char* p = text.c_str();
    glShaderSource(shader, 1, &p, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    if (log != nullptr) {
        *log = gl::InfoLog(shader);
        // Some drivers give an empty info log for a failure, so the caller always gets some text.
        if (log->empty()) *log = "compilation failed\n";
    }
    glDeleteShader(shader);
    return 0;
}

// Returns the linked program, or 0 with `*log` filled. The shaders stay owned by the caller:
// detaching them after the link leaves the program's executable intact.
GLuint LinkProgram(GLuint vs, GLuint fs, std::string* log) {
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return program;
    if (log != nullptr) {
        *log = gl::InfoLog(program);
        if (log->empty()) *log = "link failed\n";
    }
    glDeleteProgram(program);
    return 0;
}

// Clears error flags left by earlier calls so that AllocationResult reports only the calls that
// follow. The cap of 32 makes the loop end even if glGetError keeps returning errors.
void DrainErrors() {
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Reads every pending error. Out-of-memory wins over any other error, so INVALID_VALUE followed by
// OUT_OF_MEMORY gives kErrOutOfVideoMemory. Any other error alone gives kErrInvalidCall.
Result AllocationResult() {
    GLenum e = glGetError();
    Result r = kOk;
    while (e != GL_NO_ERROR) {
        if (e == GL_OUT_OF_MEMORY)
            r = kErrOutOfVideoMemory;
        else if (r == kOk)
            r = kErrInvalidCall;
        e = glGetError();
    }
    return r;
}

// The internal format, the pixel layout in memory, and the component type that GL uploads and
// reads back with.
struct TexFormat {
    GLint internal;
    GLenum format;
    GLenum type;
};

// An internal format of 0 marks a format the device cannot make a texture of; GLTexture::Allocate
// refuses it. BGRA with the _REV packed types puts blue in the low bits and alpha or X in the top
// bit or byte, as in the ARGB formats. The X formats store RGB only, so their padding is dropped.
TexFormat TextureFormatOf(Format f) {
    switch (f) {
    case kFmtA8R8G8B8:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case kFmtX8R8G8B8:
        return {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE};
    case kFmtR5G6B5:
        return {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case kFmtX1R5G5B5:
        return {GL_RGB8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case kFmtA1R5G5B5:
        return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    default:
        return {0, 0, 0};
    }
}

// Index 0 and out-of-range values pass everything. Indices 1 to 8 run never, less, equal,
// less-or-equal, greater, not-equal, greater-or-equal, always, the same codes the fragment
// epilogue tests.
GLenum CompareOf(std::uint32_t f) {
    static const GLenum map[] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                 GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return f < 9 ? map[f] : GL_ALWAYS;
}

// An unknown blend factor acts as one.
GLenum BlendOf(std::uint32_t b) {
    switch (b) {
    case kBlendZero:
        return GL_ZERO;
    case kBlendOne:
        return GL_ONE;
    case kBlendSrcColor:
        return GL_SRC_COLOR;
    case kBlendInvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha:
        return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha:
        return GL_DST_ALPHA;
    case kBlendInvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColor:
        return GL_DST_COLOR;
    case kBlendInvDestColor:
        return GL_ONE_MINUS_DST_COLOR;
    default:
        return GL_ONE;
    }
}

// Triangle lists and any unknown type draw as separate triangles.
GLenum PrimitiveOf(PrimitiveType t) {
    switch (t) {
    case kPtPointList:
        return GL_POINTS;
    case kPtLineList:
        return GL_LINES;
    case kPtLineStrip:
        return GL_LINE_STRIP;
    case kPtTriangleStrip:
        return GL_TRIANGLE_STRIP;
    case kPtTriangleFan:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

// Unlisted address modes repeat the texture.
GLint AddressOf(std::uint32_t a) {
    switch (a) {
    case kTaddressMirror:
        return GL_MIRRORED_REPEAT;
    case kTaddressClamp:
        return GL_CLAMP_TO_EDGE;
    case 4:
        return GL_CLAMP_TO_BORDER;
    case 5:
        return GL_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

struct AttribFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
};

// kDeclColor passes GL_BGRA as the size. GL then reads the four bytes of a packed ARGB colour in
// B, G, R, A order as normalized values, so the shader sees them as RGBA. UDec3 and Dec3N give
// four components, the fourth from the 2-bit field. An unknown type reads as four half floats.
AttribFormat AttribFormatOf(std::uint8_t t) {
    switch (t) {
    case kDeclFloat1:
        return {1, GL_FLOAT, GL_FALSE};
    case kDeclFloat2:
        return {2, GL_FLOAT, GL_FALSE};
    case kDeclFloat3:
        return {3, GL_FLOAT, GL_FALSE};
    case kDeclFloat4:
        return {4, GL_FLOAT, GL_FALSE};
    case kDeclColor:
        return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case kDeclUByte4:
        return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case kDeclShort2:
        return {2, GL_SHORT, GL_FALSE};
    case kDeclShort4:
        return {4, GL_SHORT, GL_FALSE};
    case kDeclUByte4N:
        return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case kDeclShort2N:
        return {2, GL_SHORT, GL_TRUE};
    case kDeclShort4N:
        return {4, GL_SHORT, GL_TRUE};
    case kDeclUShort2N:
        return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case kDeclUShort4N:
        return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    case kDeclUDec3:
        return {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
    case kDeclDec3N:
        return {4, GL_INT_2_10_10_10_REV, GL_TRUE};
    case kDeclFloat16x2:
        return {2, GL_HALF_FLOAT, GL_FALSE};
    default:
        return {4, GL_HALF_FLOAT, GL_FALSE};
    }
}

// SDL's RGB888 and RGB555 are its padded 32-bit and 16-bit layouts. Every other format, including
// ones with alpha or palettes, maps to kFmtUnknown, and Probe leaves those out of the mode list.
Format FormatOfSdl(Uint32 f) {
    switch (f) {
    case SDL_PIXELFORMAT_RGB888:
        return kFmtX8R8G8B8;  // XRGB8888
    case SDL_PIXELFORMAT_RGB565:
        return kFmtR5G6B5;
    case SDL_PIXELFORMAT_RGB555:
        return kFmtX1R5G5B5;  // XRGB1555
    default:
        return kFmtUnknown;  // formats with alpha, palettes, ...
    }
}

// ---------------------------------------------------------------------------
class GLDevice;
// These are declared here because the buffers and textures need their device's context and its
// binding record before GLDevice is defined. DeviceOf assumes the device is a GLDevice, which
// holds because GLDevice's factories create these objects.
GLDevice* DeviceOf(DeviceBase* device);
// Makes the device's context current: several devices (several windows) may live in one
// process, and a GL call acts on whichever context is current on the thread.
void UseContext(DeviceBase* device);
void BindForUpload(GLDevice* device, GLuint texture);
void TextureDeleted(GLDevice* device, GLuint texture);

// Reads a w x h picture from the bound read framebuffer as RGBA bytes, top row first
// (GL's rows run bottom-up).
void ReadPixelsTopFirst(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>* rgba) {
    // Four bytes per pixel with pack alignment 1 gives tightly packed rows. Setting the row length
    // to 0 makes it follow the width, whatever another GL user left set.
    const std::size_t pitch = std::size_t{w} * 4;
    std::vector<std::uint8_t> rows(pitch * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // A 0 x 0 read skips GL and leaves `rgba` empty.
    if (!rows.empty())
        glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE,
                     rows.data());
    rgba->resize(rows.size());
    // Output row y comes from GL row h-1-y; with h = 3, output row 0 is GL row 2.
    for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(rgba->data() + y * pitch, rows.data() + (h - 1 - y) * pitch, pitch);
}

GLenum UsageHint(std::uint32_t usage) {
    return (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
}

// A GL buffer object with the lock rules. It keeps a CPU copy only where one is needed:
// the managed and system-memory pools promise one, and indices are read by the draw
// checks. Without a copy a lock maps the GL buffer: a discard orphans it, a no-overwrite
// lock maps without waiting for the GPU. With a copy the unlock uploads the locked range
// the same way.
class GLBuffer {
public:
    // The owner makes its device's context current before this runs.
    ~GLBuffer() { glDeleteBuffers(1, &name_); }

    // A kept copy is sized by BufferCore::Allocate and gives the GL buffer its first contents.
    // Without one, the storage is left unset. DrainErrors comes first so the result reflects only
    // the generation and the sizing.
    Result Allocate(BufferCore& b, bool keepCopy) {
        UseContext(b.device);
        if (keepCopy) {
            const Result r = b.BufferCore::Allocate();
            if (r != kOk) return r;
        }
        DrainErrors();
        glGenBuffers(1, &name_);
        glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(b.length),
                     keepCopy ? b.data.data() : nullptr, UsageHint(b.usage));
        return AllocationResult();
    }

    // With a CPU copy the pointer goes into the copy and GL is not touched until Unmap. `offset`
    // and `size` are used as given.
    Result Map(BufferCore& b, std::uint32_t offset, std::uint32_t size, std::uint32_t flags, void** out) {
        if (!b.data.empty()) {
            *out = b.data.data() + offset;  // uploaded at unlock
            return kOk;
        }
        UseContext(b.device);
        // The first flag that applies sets the access: read-only, then a discarding lock (which
        // invalidates the whole buffer), then no-overwrite (which writes without waiting for draws
        // still using the buffer).
        GLbitfield access = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;  // a plain lock sees the contents
        if ((flags & kLockReadOnly) != 0)
            access = GL_MAP_READ_BIT;
        else if (LockDiscards(flags, b.usage))
            access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
        else if ((flags & kLockNoOverwrite) != 0)
            access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
        glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
        void* p = glMapBufferRange(GL_COPY_WRITE_BUFFER, offset, size, access);
        // A failed map leaves GL errors behind. They are drained so that a later AllocationResult
        // does not report them.
        if (p == nullptr) {
            DrainErrors();
            return kErrInvalidCall;
        }
        *out = p;
        return kOk;
    }

    // The lock flags must be the same ones given to Map, since they choose how the kept copy's
    // range goes up. Without a copy, only the mapping is ended.
    void Unmap(BufferCore& b, std::uint32_t offset, std::uint32_t size, std::uint32_t flags) {
        UseContext(b.device);
        glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
        if (b.data.empty()) {
            glUnmapBuffer(GL_COPY_WRITE_BUFFER);
            return;
        }
        const std::uint8_t* from = b.data.data() + offset;
        if (LockDiscards(flags, b.usage)) {
            // Orphan: draws still queued keep the old storage; only the written range goes up.
            glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(b.length), nullptr,
                         UsageHint(b.usage));
            // The new storage is unset outside [offset, offset + size).
            glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, from);
        } else if ((flags & kLockNoOverwrite) != 0) {
            // The locked range is mapped without waiting and without keeping its old contents,
            // then copied in. If the driver refuses the map, glBufferSubData uploads the same
            // bytes instead.
            void* p =
                glMapBufferRange(GL_COPY_WRITE_BUFFER, offset, size,
                                 GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
            if (p != nullptr) {
                std::memcpy(p, from, size);
                glUnmapBuffer(GL_COPY_WRITE_BUFFER);
            } else {
                glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, from);
            }
        } else {
            glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, from);
        }
    }

    // Ends a read-only lock. With a copy nothing was mapped, so GL is not touched.
    void UnmapRead(BufferCore& b) {
        if (!b.data.empty()) return;
        UseContext(b.device);
        glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
        glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    }

    GLuint Name() const { return name_; }

private:
    GLuint name_ = 0;
};

class GLVertexBuffer final : public VertexBufferBase {
public:
    using VertexBufferBase::VertexBufferBase;
    // A derived destructor's body runs before its members are destroyed, so the context is current
    // when ~GLBuffer deletes the buffer object.
    ~GLVertexBuffer() override { UseContext(device); }  // before `gl` deletes its buffer
    // Only the default pool goes without a CPU copy; the managed and system-memory pools keep one.
    Result Allocate() override { return gl.Allocate(*this, pool != kPoolDefault); }
    Result MapRange(std::uint32_t offset, std::uint32_t size, std::uint32_t flags, void** out) override {
        return gl.Map(*this, offset, size, flags, out);
    }
    void UnmapRange(std::uint32_t offset, std::uint32_t size, std::uint32_t flags) override {
        gl.Unmap(*this, offset, size, flags);
    }
    void UnmapRead() override { gl.UnmapRead(*this); }
    GLBuffer gl;
};

class GLIndexBuffer final : public IndexBufferBase {
public:
    using IndexBufferBase::IndexBufferBase;
    ~GLIndexBuffer() override { UseContext(device); }  // before `gl` deletes its buffer
    // Index buffers always keep a copy, whatever their pool, as the draw checks read the indices.
    Result Allocate() override { return gl.Allocate(*this, true); }
    Result MapRange(std::uint32_t offset, std::uint32_t size, std::uint32_t flags, void** out) override {
        return gl.Map(*this, offset, size, flags, out);
    }
    void UnmapRange(std::uint32_t offset, std::uint32_t size, std::uint32_t flags) override {
        gl.Unmap(*this, offset, size, flags);
    }
    void UnmapRead() override { gl.UnmapRead(*this); }
    GLBuffer gl;
};

// A GL texture. Managed and system-memory textures keep CPU copies of their levels, as
// their pools promise; default-pool ones keep none: a lock of a dynamic one gets a
// staging rectangle, read back from GL unless the lock discards.
class GLTexture final : public TextureBase {
public:
    using TextureBase::TextureBase;
    // The device forgets the name before it is deleted. A name GL hands out again must not look
    // already bound on a stage.
    ~GLTexture() override {
        UseContext(device);
        TextureDeleted(DeviceOf(device), name);
        glDeleteTextures(1, &name);
    }

    Result Allocate() override {
        const TexFormat tf = TextureFormatOf(format);
        // An unsupported format is refused before any CPU or GL memory is taken.
        if (tf.internal == 0) return kErrInvalidCall;
        // CPU level copies exist only outside the default pool, and Upload takes its source from
        // them when they exist.
        if (pool != kPoolDefault) {
            const Result r = TextureBase::Allocate();
            if (r != kOk) return r;
        }
        // One staging buffer per lockable level. Each stays empty until a lock of that level sizes
        // it.
        staging_.resize(lockableLevels);
        UseContext(device);
        DrainErrors();
        glGenTextures(1, &name);
        // Binding through the device keeps its record of unit 0 right, so the next draw rebinds
        // its own texture there.
        BindForUpload(DeviceOf(device), name);
        // Alignment 1 lets 16-bit formats with odd widths upload. Width 3 in R5G6B5 has 6-byte
        // rows, not the default 8.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        for (std::uint32_t l = 0; l < chainLevels; ++l) {
            // Levels without a CPU copy, and every level of a default-pool texture, get storage
            // with unset contents.
            const void* pixels = l < levels.size() ? levels[l].data() : nullptr;
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(l), tf.internal,
                         static_cast<GLsizei>(LevelWidth(l)), static_cast<GLsizei>(LevelHeight(l)), 0,
                         tf.format, tf.type, pixels);
        }
        // Only the levels that exist, so no sampler state finds the texture incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // Capping the level range at the last level created (levels 0..3 for four) stops sampling
        // from expecting levels that do not exist.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(chainLevels - 1));
        // Levels 1 and up are computed from level 0 here. The same happens again through
        // GenerateMips after level 0 changes.
        if (autoMips) glGenerateMipmap(GL_TEXTURE_2D);
        return AllocationResult();
    }

    // The lock always hands out the staging buffer for the rectangle, with a packed pitch. A 10 x
    // 4 rectangle of a 4-byte format gives pitch 40 and 160 bytes. A discarding lock skips the
    // read-back, so the bytes are whatever the staging vector held.
    Result MapRect(std::uint32_t level, const Rect& rect, std::uint32_t flags, LockedRect* locked) override {
        const std::uint32_t bpp = FormatBytesPerPixel(format);
        const auto w = static_cast<std::size_t>(rect.right - rect.left);
        const auto h = static_cast<std::size_t>(rect.bottom - rect.top);
        std::vector<std::uint8_t>& area = staging_[level];
        area.resize(w * h * bpp);
        UseContext(device);
        if (!LockDiscards(flags, usage)) ReadBack(level, rect, &area);
        locked->pitch = static_cast<std::int32_t>(w * bpp);
        locked->bits = area.data();
        return kOk;
    }

    // Without CPU levels the source is the packed staging rectangle, so the row length is the
    // rectangle's width. With them the source is the whole level, so the row length is the level
    // width and the start lies at top * Pitch(level) + left * bpp. For a 4-byte format, left 8 and
    // top 2, that is 2 * Pitch + 32.
    void Upload(std::uint32_t level, const Rect& rect) override {
        const TexFormat tf = TextureFormatOf(format);
        const std::uint32_t bpp = FormatBytesPerPixel(format);
        UseContext(device);
        BindForUpload(DeviceOf(device), name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const std::uint8_t* first = nullptr;
        if (levels.empty()) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, rect.right - rect.left);
            first = staging_[level].data();
        } else {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(LevelWidth(level)));
            first = levels[level].data() + static_cast<std::size_t>(rect.top) * Pitch(level) +
                    static_cast<std::size_t>(rect.left) * bpp;
        }
        glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, tf.format, tf.type, first);
        // The row length goes back to 0 so later unpacks, and other GL users of the context, read
        // packed rows again.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }

    // Rebuilds every level below 0 from level 0's current contents.
    void GenerateMips() override {
        UseContext(device);
        BindForUpload(DeviceOf(device), name);
        glGenerateMipmap(GL_TEXTURE_2D);
    }

    // The GL texture name; TextureName and ApplyTextures read it.
    GLuint name = 0;

private:
    // The current contents of a rectangle of a level, rows packed.
    void ReadBack(std::uint32_t level, const Rect& rect, std::vector<std::uint8_t>* area) {
        const TexFormat tf = TextureFormatOf(format);
        const std::size_t bpp = FormatBytesPerPixel(format);
        const std::size_t pitch = LevelWidth(level) * bpp;
        std::vector<std::uint8_t> whole(pitch * LevelHeight(level));
        BindForUpload(DeviceOf(device), name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glGetTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), tf.format, tf.type, whole.data());
        const std::size_t rowBytes = static_cast<std::size_t>(rect.right - rect.left) * bpp;
        for (std::int32_t y = rect.top; y < rect.bottom; ++y)
            std::memcpy(area->data() + static_cast<std::size_t>(y - rect.top) * rowBytes,
                        whole.data() + static_cast<std::size_t>(y) * pitch +
                            static_cast<std::size_t>(rect.left) * bpp,
                        rowBytes);
    }

    std::vector<std::vector<std::uint8_t>> staging_;  // per lockable level, while locked
};

class GLVertexShader final : public VertexShaderBase {
public:
    // Takes over a shader object that has already compiled; the destructor deletes it in the
    // device's context.
    GLVertexShader(DeviceBase* d, const std::string& source, GLuint shader)
        : VertexShaderBase(d, ShaderStage::Vertex, source), name(shader) {}
    ~GLVertexShader() override {
        UseContext(device);
        glDeleteShader(name);
    }
    GLuint name;
};

class GLPixelShader final : public PixelShaderBase {
public:
    GLPixelShader(DeviceBase* d, const std::string& source, GLuint shader)
        : PixelShaderBase(d, ShaderStage::Fragment, source), name(shader) {}
    ~GLPixelShader() override {
        UseContext(device);
        glDeleteShader(name);
    }
    GLuint name;
};

// ---------------------------------------------------------------------------
class GLAdapter final : public AdapterBase {
public:
    GLAdapter() : AdapterBase(nullptr) {}
    ~GLAdapter() override {
        // Video is shut down only if Probe got it started; StartVideo is not balanced when it
        // fails.
        if (videoUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool Probe();
    bool clipControl = false;

protected:
    Result NewDevice(DeviceType type, void* window, std::uint32_t flags, const PresentParams& params,
                     IDevice** out) override;

private:
    bool videoUp_ = false;
};

// SDL applies these attributes when a context is created, so they are set before each
// SDL_GL_CreateContext.
void SetContextAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// Fills the mode list, the desktop mode and the limits. Returns false when video cannot start, the
// desktop mode cannot be read, a hidden window cannot be made, or no 3.3 core context is
// available.
bool GLAdapter::Probe() {
    if (!plat::os::StartVideo()) return false;
    videoUp_ = true;

    SDL_DisplayMode dm;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        if (SDL_GetDisplayMode(0, i, &dm) != 0) continue;
        const Format f = FormatOfSdl(dm.format);
        // Modes in formats the device cannot use, and modes without a size, are not offered.
        if (f == kFmtUnknown || dm.w <= 0 || dm.h <= 0) continue;
        DisplayMode m{static_cast<std::uint32_t>(dm.w), static_cast<std::uint32_t>(dm.h),
                      dm.refresh_rate > 0 ? static_cast<std::uint32_t>(dm.refresh_rate) : 60u, f};
        bool seen = false;
        // Modes that match in size, format and rate are kept once. Different SDL formats can map
        // to the same Format.
        for (const DisplayMode& o : modes)
            seen = seen || (o.width == m.width && o.height == m.height && o.format == m.format &&
                            o.refreshRate == m.refreshRate);
        if (!seen) modes.push_back(m);
    }
    if (SDL_GetDesktopDisplayMode(0, &dm) != 0) return false;
    desktop = DisplayMode{static_cast<std::uint32_t>(dm.w), static_cast<std::uint32_t>(dm.h),
                          dm.refresh_rate > 0 ? static_cast<std::uint32_t>(dm.refresh_rate) : 60u,
                          FormatOfSdl(dm.format)};
    // A desktop in an unlisted format is reported in a close one by depth: 24 bits or more give
    // X8R8G8B8, fewer give R5G6B5.
    if (desktop.format == kFmtUnknown)
        desktop.format = SDL_BITSPERPIXEL(dm.format) >= 24 ? kFmtX8R8G8B8 : kFmtR5G6B5;
    // This keeps at least one mode in the desktop's format on offer.
    if (GetModeCount(desktop.format) == 0) modes.push_back(desktop);
    // Full screen keeps the desktop's mode and scales the back buffer to it, so it can
    // offer more sizes than the display lists.
    modes = ScaledFullScreenModes(modes, desktop);

    // The GL strings and limits need a context: a hidden 1 x 1 window lends one.
    SDL_Window* oldWindow = SDL_GL_GetCurrentWindow();
    // The current window and context are saved so that probing gives them back, and another GL
    // user is not left with no context current.
    SDL_GLContext oldContext = SDL_GL_GetCurrentContext();
    SetContextAttributes();
    SDL_Window* w = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (w == nullptr) return false;
    SDL_GLContext ctx = SDL_GL_CreateContext(w);
    // epoxy reports the current context's version as major * 10 + minor, so 33 is the 3.3 core the
    // device needs.
    bool ok = ctx != nullptr && epoxy_gl_version() >= 33;
    if (ok) {
        const auto str = [](GLenum e) {
            const GLubyte* s = glGetString(e);
            return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
        };
        identifier.description = str(GL_RENDERER);
        identifier.driver = str(GL_VERSION);
        // The identifier is a hash of the vendor and the renderer, so it changes with either one.
        HashIdentifier(str(GL_VENDOR) + "\n" + identifier.description, identifier.deviceIdentifier);
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        caps.maxTextureWidth = caps.maxTextureHeight =
            static_cast<std::uint32_t>(maxSize > 0 ? maxSize : 2048);
        // With clip control, depth runs 0..1 in clip space without changing the shaders. Without
        // it, PrepareSource rewrites gl_Position.z.
        clipControl = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
        // Any non-empty value that does not begin with '0' turns clip control off.
        if (const char* off = std::getenv("KOVE_GL_NO_CLIP_CONTROL");
            off != nullptr && *off != '\0' && *off != '0')
            clipControl = false;  // tests the vertex-stage depth remap on drivers that have clip control
    }
    // The probe context is deleted before the saved one is restored. With none saved, nothing is
    // current afterwards.
    if (ctx != nullptr) SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(w);
    if (oldContext != nullptr) SDL_GL_MakeCurrent(oldWindow, oldContext);

    // These capabilities are fixed for every driver; only the texture size limit comes from GL.
    caps.deviceType = kDeviceHal;
    caps.devCaps = kDevCapsHwTransformAndLight;
    caps.presentationIntervals = kPresentIntervalOne | kPresentIntervalImmediate;
    caps.rasterCaps = kRasterCapsDither;
    caps.textureCaps = 0;
    refDevice = false;
    depthFormats = {kFmtD16, kFmtD24X8, kFmtD24S8};
    textureFormats = {kFmtR5G6B5, kFmtX1R5G5B5, kFmtA1R5G5B5, kFmtX8R8G8B8, kFmtA8R8G8B8};
    maxBackBuffers = 3;
    return ok;
}

// ---------------------------------------------------------------------------
// What the device last sent to GL, so that a draw sends only what differs. kUnknown
// after something else may have changed GL (a sprite or text pass, a new back buffer):
// the next draw sends that piece again.
struct GLShadow {
    // Forget sets every field to this value, so the next comparison with a wanted value differs
    // and that value is sent again.
    static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
    std::uint32_t target;  // framebuffer bound; scissor, stencil off; colour mask on
    std::uint32_t program, vao, activeUnit;
    std::array<std::uint32_t, kMaxTextureStages> textures;
    // Near and far are stored as their float bits, so the whole array compares with ==.
    std::array<std::uint32_t, 6> viewport;  // x, y, width, height, near, far (bits)
    std::uint32_t cull, fill, dither;
    std::uint32_t depthTest, depthFunc, depthMask;
    std::uint32_t blend, blendSrc, blendDst;

    GLShadow() { Forget(); }
    void Forget() {
        target = program = vao = activeUnit = kUnknown;
        textures.fill(kUnknown);
        viewport.fill(kUnknown);
        cull = fill = dither = kUnknown;
        depthTest = depthFunc = depthMask = kUnknown;
        blend = blendSrc = blendDst = kUnknown;
    }
};

// The GL sampler parameters of one stage, as last sent.
struct SamplerParams {
    // -1 is not a GL enum value, so the first ApplySampler on a stage sends all four parameters.
    GLint mag = -1, min = -1, wrapS = -1, wrapT = -1;
};

// A vertex layout as the VAO that holds it depends on it: the declaration, the streams
// it reads and the index buffer.
struct LayoutKey {
    // Objects are identified by address only. OnForget drops a key once an object it names is
    // destroyed, so a reused address cannot find an old VAO.
    const void* declaration = nullptr;
    // Indexed by stream number. ApplyLayout fills only the streams the declaration reads; the rest
    // stay zeroed so otherwise equal keys compare equal.
    std::array<StreamBinding, kMaxStreams> streams{};
    const void* indices = nullptr;

    bool operator==(const LayoutKey&) const = default;
    // Finds the VAOs that depend on a destroyed object. The key holds the declaration and the
    // indices as interface pointers (see ApplyLayout), and each stream's buffer is cast to the
    // same kind so the addresses compare alike.
    bool Uses(const void* object) const {
        if (declaration == object || indices == object) return true;
        for (const StreamBinding& s : streams)
            if (s.buffer != nullptr && static_cast<const IVertexBuffer*>(s.buffer) == object) return true;
        return false;
    }
};

struct LayoutKeyHash {
    std::size_t operator()(const LayoutKey& k) const {
        // The declaration and index addresses are mixed first. Each stream then multiplies the
        // running value by a large odd constant and mixes in its buffer address, offset (shifted
        // up 20 bits) and stride.
        std::size_t h = std::hash<const void*>()(k.declaration) ^ (std::hash<const void*>()(k.indices) * 31);
        for (const StreamBinding& s : k.streams)
            h = h * 1099511628211ull ^ std::hash<const void*>()(s.buffer) ^ (std::size_t{s.offset} << 20) ^
                s.stride;
        return h;
    }
};

class GLDevice final : public DeviceBase {
public:
    // The context must already be current: SDL_GL_CreateContext in NewDevice made it so, and
    // ApiOfCurrentContext asks about the current one. Recording the change count now makes
    // MakeCurrent's first fast-path check valid.
    GLDevice(GLAdapter* adapter, DeviceType type, const PresentParams& params, SDL_Window* window,
             SDL_GLContext context)
        : DeviceBase(adapter, type, params),
          window_(window),
          context_(context),
          contextApi_(ApiOfCurrentContext(context)),
          changesSeen_(ContextChangesOutside()),
          clipControl_(adapter->clipControl) {
        glGenSamplers(kMaxTextureStages, samplers_);
        // Set once for the life of the context. The shaders were compiled without the depth remap
        // on the strength of it.
        if (clipControl_) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        Invalidate();
    }

    // The context is made current first, so the program, VAO, sampler and framebuffer deletions
    // act on this context. The window gets its windowed place back before the context is released
    // and deleted.
    ~GLDevice() override {
        MakeCurrent();
        for (auto& p : programs_)
            glDeleteProgram(p.second.name);
        for (auto& v : layouts_)
            glDeleteVertexArrays(1, &v.second);
        glDeleteSamplers(kMaxTextureStages, samplers_);
        DeleteBackBuffer();
        LeaveFullScreen();
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }

    // Two reads of memory when the context is current already: SDL's own record of the
    // current context, and whether anything was said in ContextChanges.h since the last
    // call (another GL user changed the current context behind SDL, or a call of the
    // program's began). Only then is the driver asked, and when the context is not
    // current SDL is first made to forget. Every GL step of the device begins here.
    bool MakeCurrent() {
        // Read before SDL's record is checked. A change that lands after this call is then still
        // seen by the next call.
        const std::uint64_t changes = ContextChangesOutside();
        if (SDL_GL_GetCurrentContext() == context_) {
            if (changes == changesSeen_) return true;
            changesSeen_ = changes;
            // The driver is asked only after an outside change. If the context is still current,
            // SDL's record is right and no switch is made.
            if (IsCurrentContext(contextApi_, context_)) return true;
            // SDL would skip a switch to the context it thinks is current, so it is first made to
            // release it.
            SDL_GL_MakeCurrent(window_, nullptr);
        }
        changesSeen_ = changes;
        // False when SDL cannot make the context current; DoDraw and the other GL steps go on
        // regardless.
        return SDL_GL_MakeCurrent(window_, context_) == 0;
    }
    bool ReadWindow(std::vector<std::uint8_t>* rgba, std::uint32_t* width, std::uint32_t* height);
    GLuint Framebuffer() const { return fbo_; }
    std::uint32_t Width() const { return params_.backBufferWidth; }
    std::uint32_t Height() const { return params_.backBufferHeight; }

    // GL state may have been changed outside the device: forget what was sent.
    void Invalidate() {
        MakeCurrent();
        shadow_.Forget();
        // Every dirty bit is set, so the next draw checks all state against the emptied record and
        // sends it all.
        dirty_ = kDirtyAll;
        // Another GL user may have bound its own samplers on these units.
        for (unsigned i = 0; i < kMaxTextureStages; ++i)
            glBindSampler(i, samplers_[i]);
        // Attributes missing from a declaration: colours read white, the rest (0, 0, 0, 1).
        for (GLuint loc = 0; loc < 16; ++loc)
            glVertexAttrib4f(loc, 0.0f, 0.0f, 0.0f, 1.0f);
        glVertexAttrib4f(kAttribColor0, 1.0f, 1.0f, 1.0f, 1.0f);
    }

    // Binds a texture on unit 0 for an upload, as the next draw will know.
    void BindForUpload(GLuint texture) {
        // The bind goes to unit 0 whatever unit the last draw left active.
        ActiveUnit(0);
        if (shadow_.textures[0] != texture) {
            glBindTexture(GL_TEXTURE_2D, texture);
            shadow_.textures[0] = texture;
        }
        // Stage 0 is marked dirty so the next draw puts the stage's own texture back on unit 0.
        dirty_ |= kDirtyTexture0;
    }

    // GL unbinds a deleted texture; its name may come back for another one.
    void TextureDeleted(GLuint texture) {
        // Every stage whose record holds the deleted name is forgotten and marked dirty, so the
        // next draw binds again whatever the stage holds.
        for (unsigned i = 0; i < kMaxTextureStages; ++i) {
            if (shadow_.textures[i] == texture) {
                shadow_.textures[i] = GLShadow::kUnknown;
                dirty_ |= kDirtyTexture0 << i;
            }
        }
    }

protected:
    Result ApplyParams(const PresentParams& p) override;
    Result DoClear(std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil) override;
    Result DoPresent() override;
    Result DoDraw(const DrawCall& draw) override;
    Result DoReadBack(std::vector<std::uint8_t>* rgba) override;
    // Applies at once, without GL; the cursor is SDL's.
    void DoShowCursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

    VertexBufferBase* NewVertexBuffer(std::uint32_t length, std::uint32_t usage, std::uint32_t fvf,
                                      Pool pool) override {
        return new GLVertexBuffer(this, length, usage, fvf, pool);
    }
    IndexBufferBase* NewIndexBuffer(std::uint32_t length, std::uint32_t usage, Format format,
                                    Pool pool) override {
        return new GLIndexBuffer(this, length, usage, format, pool);
    }
    TextureBase* NewTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                            std::uint32_t usage, Format format, Pool pool) override {
        return new GLTexture(this, width, height, levels, usage, format, pool);
    }

    // Compiles with the same prelude, epilogue and depth remap that the draw will use, then
    // discards the result. The log is prefixed with the file's name. A fragment source without an
    // `out vec4` is refused before compiling, since the alpha-test epilogue needs that output.
    Result CompileCheck(ShaderStage stage, const std::string& source, const std::string& file,
                        std::string* log) override {
        if (stage == ShaderStage::Fragment && FragmentOutputName(source).empty()) {
            *log = file + ": error: no \"out vec4\" colour output\n";
            return kErrFail;
        }
        MakeCurrent();
        std::string text;
        GLuint s = CompileShader(stage == ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER,
                                 PrepareSource(stage, source, !clipControl_), &text);
        if (s == 0) {
            *log = file + ":\n" + text;
            return kErrFail;
        }
        glDeleteShader(s);
        return kOk;
    }

    // Returns null on a compile failure, with no message; CompileCheck gives the message.
    VertexShaderBase* NewVertexShader(const std::string& source) override {
        MakeCurrent();
        GLuint s = CompileShader(GL_VERTEX_SHADER, PrepareSource(ShaderStage::Vertex, source, !clipControl_),
                                 nullptr);
        return s ? new GLVertexShader(this, source, s) : nullptr;
    }
    PixelShaderBase* NewPixelShader(const std::string& source) override {
        // Refused like in CompileCheck: the alpha-test epilogue names the colour output.
        if (FragmentOutputName(source).empty()) return nullptr;
        MakeCurrent();
        GLuint s =
            CompileShader(GL_FRAGMENT_SHADER, PrepareSource(ShaderStage::Fragment, source, false), nullptr);
        return s ? new GLPixelShader(this, source, s) : nullptr;
    }
    // Links the pair now, so a failure is reported to the caller with the linker's text instead of
    // at the first draw.
    Result DoLinkShaders(VertexShaderBase* vs, PixelShaderBase* ps, std::string* log) override {
        MakeCurrent();
        return ProgramFor(static_cast<GLVertexShader*>(vs), static_cast<GLPixelShader*>(ps), log) != nullptr
                   ? kOk
                   : kErrFail;
    }

    void OnForget(const void* object) override;

private:
    // A matrix uniform of a program: the constant it shows and the version it holds.
    struct ProgramMatrix {
        // Uniform location in this program.
        GLint location;
        // Index into the device's constants_, taken from the uniform's name.
        std::uint32_t id;
        // The constant's version this program last received; 0 means none yet.
        std::uint32_t version = 0;
    };
    struct Program {
        GLuint name = 0;
        // Uniform locations of the epilogue's alpha-test inputs, or -1 where the program has none,
        // as with a vertex-only remap.
        GLint alphaFunc = -1;
        GLint alphaRef = -1;
        GLint sentAlphaFunc = -1;  // values the program holds
        // kUnknown is no 0..255 reference, so the first check sends one.
        std::uint32_t sentAlphaRef = GLShadow::kUnknown;
        std::vector<ProgramMatrix> matrices;
        std::string linkLog;  // of a pair that does not link
    };

    // Names are zeroed, so calling this twice, or before any back buffer exists, deletes nothing
    // twice.
    void DeleteBackBuffer() {
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
        if (colourRb_) glDeleteRenderbuffers(1, &colourRb_);
        if (depthRb_) glDeleteRenderbuffers(1, &depthRb_);
        fbo_ = colourRb_ = depthRb_ = 0;
    }
    Result MakeBackBuffer(const PresentParams& p, GLenum colourFormat);
    bool EnterFullScreen();
    void LeaveFullScreen();
    void CopyToWindow();
    // The pair's program, linked the first time it is asked for; null when the pair
    // does not link, with the linker's text in *failure when given (else written once to
    // standard error: a draw found the pair unchecked).
    Program* ProgramFor(GLVertexShader* vs, GLPixelShader* ps, std::string* failure = nullptr);

    // The steps of a draw.
    bool ApplyProgram();
    void ApplyConstants();
    void ApplyTarget();
    void ApplyViewport();
    void ApplyRaster();
    void ApplyDepth();
    void ApplyDither();
    void ApplyBlend();
    void ApplyTextures();
    void ApplySampler(unsigned stage);
    void ApplyLayout();
    GLuint MakeLayout(const LayoutKey& key);
    void Issue(const DrawCall& d);

    // glActiveTexture is called only when the unit differs from the record.
    void ActiveUnit(unsigned unit) {
        if (shadow_.activeUnit != unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            shadow_.activeUnit = unit;
        }
    }
    // Always binds: present and read-back leave other framebuffers bound. If the record thought
    // another target was set up, it is marked unknown, so the next draw's ApplyTarget sets
    // scissor, stencil and colour mask again.
    void BindFramebuffer() {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        if (shadow_.target != fbo_) shadow_.target = GLShadow::kUnknown;
    }
    static void Enable(GLenum cap, bool on) {
        if (on)
            glEnable(cap);
        else
            glDisable(cap);
    }

    SDL_Window* window_;
    SDL_GLContext context_;
    ContextApi contextApi_;
    std::uint64_t changesSeen_;  // ContextChangesOutside() when the context was last known current
    bool clipControl_;
    // One sampler object per stage, bound to its unit in Invalidate; ApplySampler changes only
    // their parameters.
    GLuint samplers_[kMaxTextureStages] = {};
    // What each sampler object holds, so ApplySampler sends only what changed.
    std::array<SamplerParams, kMaxTextureStages> samplerParams_{};
    // The back buffer: the framebuffer draws go to, its colour renderbuffer, and its depth
    // renderbuffer (0 when there is no depth buffer).
    GLuint fbo_ = 0, colourRb_ = 0, depthRb_ = 0;
    // Keyed by the vertex and pixel shaders' interface addresses. A failed link stays in the map
    // with name 0.
    std::map<std::pair<const void*, const void*>, Program> programs_;
    Program* program_ = nullptr;  // of the bound shader pair
    // One VAO per distinct layout key; each lives until OnForget or the destructor.
    std::unordered_map<LayoutKey, GLuint, LayoutKeyHash> layouts_;
    GLuint layout_ = 0;  // VAO of the bound layout
    GLShadow shadow_;
    bool linkFailureReported_ = false;
    // The window's place before it went full screen, given back when it leaves.
    bool fullScreen_ = false;
    SDL_Rect windowedPlace_{};
};

GLDevice* DeviceOf(DeviceBase* device) {
    return static_cast<GLDevice*>(device);
}
void BindForUpload(GLDevice* device, GLuint texture) {
    device->BindForUpload(texture);
}
void TextureDeleted(GLDevice* device, GLuint texture) {
    device->TextureDeleted(texture);
}
void UseContext(DeviceBase* device) {
    DeviceOf(device)->MakeCurrent();
}

// Every earlier back buffer is freed first. D16 and D16Lockable use 16-bit depth; D24S8 uses a
// packed depth-stencil on the combined attachment. Other depth formats, such as D24X8, get 24-bit
// depth only.
Result GLDevice::MakeBackBuffer(const PresentParams& p, GLenum colourFormat) {
    DeleteBackBuffer();
    DrainErrors();
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glGenRenderbuffers(1, &colourRb_);
    glBindRenderbuffer(GL_RENDERBUFFER, colourRb_);
    glRenderbufferStorage(GL_RENDERBUFFER, colourFormat, static_cast<GLsizei>(p.backBufferWidth),
                          static_cast<GLsizei>(p.backBufferHeight));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colourRb_);
    if (p.enableAutoDepthStencil) {
        GLenum depthFormat = GL_DEPTH_COMPONENT24;
        GLenum attachment = GL_DEPTH_ATTACHMENT;
        if (p.autoDepthStencilFormat == kFmtD16 || p.autoDepthStencilFormat == kFmtD16Lockable)
            depthFormat = GL_DEPTH_COMPONENT16;
        if (p.autoDepthStencilFormat == kFmtD24S8) {
            depthFormat = GL_DEPTH24_STENCIL8;
            attachment = GL_DEPTH_STENCIL_ATTACHMENT;
        }
        glGenRenderbuffers(1, &depthRb_);
        glBindRenderbuffer(GL_RENDERBUFFER, depthRb_);
        glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, static_cast<GLsizei>(p.backBufferWidth),
                              static_cast<GLsizei>(p.backBufferHeight));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, depthRb_);
    }
    // Leaves no renderbuffer bound for later code.
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const Result r = AllocationResult();
    if (r == kErrOutOfVideoMemory) return r;
    // Errors other than out-of-memory mean the driver refused the format; ApplyParams then tries
    // RGBA8.
    if (r != kOk) return kErrNotAvailable;  // a format this driver cannot render to
    // The framebuffer must also be complete, since some format combinations allocate yet cannot be
    // drawn to.
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE ? kOk : kErrNotAvailable;
}

// Full screen covers the desktop in its own mode: the display never changes resolution,
// and present scales the back buffer to the window. The window is first placed over the
// display, so that it covers it also where no window manager acts on the full-screen
// request (a bare X server).
bool GLDevice::EnterFullScreen() {
    // Calling it again while full screen keeps the windowed place saved the first time.
    if (fullScreen_) return true;
    SDL_Rect display;
    // A failed display index query (-1) falls back to display 0.
    if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &display) != 0) return false;
    // The place is saved before the window is moved, so LeaveFullScreen puts back the windowed
    // place.
    SDL_GetWindowPosition(window_, &windowedPlace_.x, &windowedPlace_.y);
    SDL_GetWindowSize(window_, &windowedPlace_.w, &windowedPlace_.h);
    // The flag is set before the request, so LeaveFullScreen undoes the move and resize if the
    // request fails.
    fullScreen_ = true;
    SDL_SetWindowPosition(window_, display.x, display.y);
    SDL_SetWindowSize(window_, display.w, display.h);
    if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        LeaveFullScreen();
        return false;
    }
    return true;
}

// Gives the window back its place from before full screen (a window manager may not).
void GLDevice::LeaveFullScreen() {
    if (!fullScreen_) return;
    // Full screen ends first; otherwise the window manager could ignore the size and position that
    // follow.
    SDL_SetWindowFullscreen(window_, 0);
    SDL_SetWindowSize(window_, windowedPlace_.w, windowedPlace_.h);
    SDL_SetWindowPosition(window_, windowedPlace_.x, windowedPlace_.y);
    fullScreen_ = false;
}

// Runs for each new set of parameters. The back buffer is made again, so all recorded state is
// dropped and every piece is sent at the next draw.
Result GLDevice::ApplyParams(const PresentParams& p) {
    if (!MakeCurrent()) return kErrNotAvailable;
    shadow_.Forget();
    dirty_ = kDirtyAll;
    if (p.windowed) {
        LeaveFullScreen();
    } else if (!EnterFullScreen()) {
        return kErrNotAvailable;
    }
    // Only the immediate interval turns vsync off; every other value waits for one refresh.
    SDL_GL_SetSwapInterval(p.presentationInterval == kPresentIntervalImmediate ? 0 : 1);

    // A8R8G8B8 and any unlisted format render into RGBA8.
    GLenum colour = GL_RGBA8;
    switch (p.backBufferFormat) {
    case kFmtX8R8G8B8:
        colour = GL_RGB8;
        break;
    case kFmtR5G6B5:
        colour = GL_RGB565;
        break;
    case kFmtX1R5G5B5:
        colour = GL_RGB5;
        break;
    case kFmtA1R5G5B5:
        colour = GL_RGB5_A1;
        break;
    default:
        break;
    }
    Result r = MakeBackBuffer(p, colour);
    // Only a format the driver refuses is tried again as RGBA8. Out-of-memory is returned as it
    // is.
    if (r == kErrNotAvailable && colour != GL_RGBA8) r = MakeBackBuffer(p, GL_RGBA8);
    return r;
}

// The clear is held to the viewport by a scissor. GL's origin is bottom-left, so with a back
// buffer 600 high and a viewport at y 100, 200 high, the scissor starts at y = 600 - 100 - 200 =
// 300.
Result GLDevice::DoClear(std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil) {
    MakeCurrent();
    BindFramebuffer();
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(viewport_.x),
              static_cast<GLint>(params_.backBufferHeight - viewport_.y - viewport_.height),
              static_cast<GLsizei>(viewport_.width), static_cast<GLsizei>(viewport_.height));
    GLbitfield bits = 0;
    if (flags & kClearTarget) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The colour is packed ARGB. 0x80FF0000 clears to red 1.0, green 0, blue 0, alpha 128/255.
        glClearColor(static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>(colour >> 24) / 255.0f);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & kClearZBuffer) {
        // Depth writes must be on for the depth clear to happen. The record is updated and the
        // depth state marked dirty, so the next draw restores the mask the render state asks for.
        glDepthMask(GL_TRUE);
        shadow_.depthMask = GL_TRUE;
        dirty_ |= kDirtyDepth;
        glClearDepth(z);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & kClearStencil) {
        glStencilMask(0xFF);
        // Only the low 8 bits of the stencil value are used.
        glClearStencil(static_cast<GLint>(stencil & 0xFF));
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(bits);
    // Draws assume the scissor is off, as ApplyTarget leaves it.
    glDisable(GL_SCISSOR_TEST);  // as draws keep it
    return kOk;
}

// Draws the back buffer into the window's framebuffer, letterboxed; the swap shows it.
void GLDevice::CopyToWindow() {
    // Reads the drawable size each time, so a window resized or switched to full screen is covered
    // without making a new back buffer.
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    if (w <= 0 || h <= 0) return;  // minimised
    const std::uint32_t bw = params_.backBufferWidth;
    const std::uint32_t bh = params_.backBufferHeight;
    const PresentRect to =
        LetterboxRect(bw, bh, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The bars are cleared to black only when the picture leaves part of the window uncovered.
    if (to.width != static_cast<std::uint32_t>(w) || to.height != static_cast<std::uint32_t>(h)) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    // A 1:1 copy uses nearest filtering, so the pixels are exact; a scaled copy is filtered
    // linearly.
    const bool oneToOne = to.width == bw && to.height == bh;
    glBlitFramebuffer(0, 0, static_cast<GLint>(bw), static_cast<GLint>(bh), static_cast<GLint>(to.x),
                      static_cast<GLint>(to.y), static_cast<GLint>(to.x + to.width),
                      static_cast<GLint>(to.y + to.height), GL_COLOR_BUFFER_BIT,
                      oneToOne ? GL_NEAREST : GL_LINEAR);
}

// Copies the back buffer into the window's back buffer and reads that back without a swap, so the
// picture includes the letterbox at the drawable's size. A minimised window gives 0 x 0 and no
// pixels.
bool GLDevice::ReadWindow(std::vector<std::uint8_t>* rgba, std::uint32_t* width, std::uint32_t* height) {
    if (!MakeCurrent()) return false;
    CopyToWindow();
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    *width = static_cast<std::uint32_t>(std::max(w, 0));
    *height = static_cast<std::uint32_t>(std::max(h, 0));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Reads the default framebuffer's back buffer, where CopyToWindow drew.
    glReadBuffer(GL_BACK);
    ReadPixelsTopFirst(*width, *height, rgba);
    // The back buffer is bound again for later draws.
    BindFramebuffer();
    return true;
}

Result GLDevice::DoPresent() {
    MakeCurrent();
    CopyToWindow();
    SDL_GL_SwapWindow(window_);
    // CopyToWindow left the window's framebuffer bound for drawing, so the back buffer is bound
    // again.
    BindFramebuffer();
    return kOk;
}

// Reads the back buffer itself, unscaled, at its own size.
Result GLDevice::DoReadBack(std::vector<std::uint8_t>* rgba) {
    MakeCurrent();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    ReadPixelsTopFirst(params_.backBufferWidth, params_.backBufferHeight, rgba);
    BindFramebuffer();
    return kOk;
}

// Called when an object is destroyed. Every program and VAO made from it is deleted, and the
// records pointing at them are cleared, so a later object at the same address gets new ones.
void GLDevice::OnForget(const void* object) {
    MakeCurrent();
    for (auto it = programs_.begin(); it != programs_.end();) {
        if (it->first.first == object || it->first.second == object) {
            // The device's pointer into the erased entry must not outlive it; ApplyProgram looks
            // the program up again.
            if (&it->second == program_) program_ = nullptr;
            if (shadow_.program == it->second.name) shadow_.program = GLShadow::kUnknown;
            glDeleteProgram(it->second.name);
            it = programs_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = layouts_.begin(); it != layouts_.end();) {
        if (it->first.Uses(object)) {
            if (shadow_.vao == it->second) shadow_.vao = GLShadow::kUnknown;
            if (layout_ == it->second) layout_ = 0;
            glDeleteVertexArrays(1, &it->second);
            it = layouts_.erase(it);
            // The next draw looks up, or makes, the VAO of the layout then bound.
            dirty_ |= kDirtyLayout;
        } else {
            ++it;
        }
    }
}

// Linked programs and failures are both cached. Only the first request for a pair links, and later
// ones find the entry.
GLDevice::Program* GLDevice::ProgramFor(GLVertexShader* vs, GLPixelShader* ps, std::string* failure) {
    const auto key = std::make_pair(static_cast<const void*>(static_cast<IVertexShader*>(vs)),
                                    static_cast<const void*>(static_cast<IPixelShader*>(ps)));
    auto it = programs_.find(key);
    if (it != programs_.end()) {
        // A name of 0 marks a pair that failed to link; its text is given again without relinking.
        if (it->second.name != 0) return &it->second;
        if (failure != nullptr) *failure = it->second.linkLog;
        return nullptr;
    }
    std::string log;
    Program p;
    p.name = LinkProgram(vs->name, ps->name, &log);
    if (p.name == 0) {
        if (failure != nullptr) {
            *failure = log;
        } else if (!linkFailureReported_) {
            // Only the first such failure of the device reaches standard error, so a draw loop
            // repeating a bad pair prints once.
            std::fprintf(stderr, "plat::gfx: shader pair does not link:\n%s\n", log.c_str());
            linkFailureReported_ = true;
        }
        p.linkLog = std::move(log);
        programs_[key] = p;  // remember the failure: no relinking every draw
        return nullptr;
    }
    // GL 3.3 sets uniforms only on the program in use, so the program is bound before its sampler
    // units are set. The record is updated to match.
    glUseProgram(p.name);
    shadow_.program = p.name;
    p.alphaFunc = glGetUniformLocation(p.name, "kove_AlphaFunc");
    p.alphaRef = glGetUniformLocation(p.name, "kove_AlphaRef");
    // The 4 x 4 matrices the pair uses, by constant id; constants the compiler dropped
    // are not among them.
    GLint count = 0;
    glGetProgramiv(p.name, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[256];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(p.name, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
        // Only single 4 x 4 matrices are tracked; matrix arrays and other types are left alone.
        if (type != GL_FLOAT_MAT4 || size != 1) continue;
        const GLint loc = glGetUniformLocation(p.name, name);
        if (loc >= 0)
            p.matrices.push_back({loc, ConstantId(std::string(name, static_cast<std::size_t>(length))), 0});
    }
    for (unsigned i = 0; i < kMaxTextureStages; ++i) {
        // Samplers named Texture0, Texture1 and so on read from the unit of the same number. This
        // is set once, since it is part of the program.
        const GLint loc = glGetUniformLocation(p.name, ("Texture" + std::to_string(i)).c_str());
        if (loc >= 0) glUniform1i(loc, static_cast<GLint>(i));
    }
    // std::map keeps its elements in place when others are inserted, so the returned pointer stays
    // valid until OnForget erases the entry.
    return &(programs_[key] = p);
}

// A draw in steps: each sends only what changed since the last draw.
Result GLDevice::DoDraw(const DrawCall& d) {
    MakeCurrent();  // nothing to do when it is current already
    // Without a program that links, nothing is drawn and the draw fails.
    if (!ApplyProgram()) return kErrInvalidCall;
    // When nothing changed since the last draw, every Apply step is skipped and only the draw call
    // goes to GL.
    if (dirty_ != 0) {
        ApplyConstants();
        ApplyTarget();
        ApplyViewport();
        ApplyRaster();
        ApplyDepth();
        ApplyDither();
        ApplyBlend();
        ApplyTextures();
        ApplyLayout();
        // All dirty bits are cleared together, since each step above consumed its own.
        dirty_ = 0;
    }
    Issue(d);
    return kOk;
}

// A new lookup happens when no program is held or the shader pair changed. kDirtyProgram then
// makes ApplyConstants check every matrix and the alpha test, because each program holds its own
// uniform values.
bool GLDevice::ApplyProgram() {
    if (program_ == nullptr || (dirty_ & kDirtyProgram) != 0) {
        program_ = ProgramFor(static_cast<GLVertexShader*>(vertexShader_),
                              static_cast<GLPixelShader*>(pixelShader_));
        if (program_ == nullptr) return false;
        dirty_ |= kDirtyProgram;  // its constants and alpha test are checked below
    }
    if (shadow_.program != program_->name) {
        glUseProgram(program_->name);
        shadow_.program = program_->name;
    }
    return true;
}

// A matrix goes up when its constant has been set (version not 0) and its version differs from the
// one this program holds. A program that took version 3 skips the upload until the constant
// reaches 4.
void GLDevice::ApplyConstants() {
    Program& p = *program_;
    if ((dirty_ & (kDirtyConstants | kDirtyProgram)) != 0) {
        for (ProgramMatrix& m : p.matrices) {
            // Constants past the end of the table have not been set and are skipped.
            if (m.id >= constants_.size()) continue;
            const ConstantValue& c = constants_[m.id];
            if (c.version == 0 || c.version == m.version) continue;
            glUniformMatrix4fv(m.location, 1, GL_FALSE, c.value.data());
            m.version = c.version;
        }
    }
    if ((dirty_ & (kDirtyAlphaTest | kDirtyProgram)) != 0) {
        constexpr unsigned kEnable = RenderStateSlot(kRsAlphaTestEnable);
        constexpr unsigned kFunc = RenderStateSlot(kRsAlphaFunc);
        constexpr unsigned kRef = RenderStateSlot(kRsAlphaRef);
        // Code 0 tells the epilogue to skip the test when alpha testing is off, whatever the
        // function is.
        const GLint func = RenderStateAt(kEnable) != 0 ? static_cast<GLint>(RenderStateAt(kFunc)) : 0;
        // The reference is the low 8 bits, on the same 0..255 scale as the epilogue's quantised
        // alpha.
        const std::uint32_t ref = RenderStateAt(kRef) & 0xFF;
        if (p.alphaFunc >= 0 && p.sentAlphaFunc != func) {
            glUniform1i(p.alphaFunc, func);
            p.sentAlphaFunc = func;
        }
        if (p.alphaRef >= 0 && p.sentAlphaRef != ref) {
            glUniform1f(p.alphaRef, static_cast<float>(ref));
            p.sentAlphaRef = ref;
        }
    }
}

void GLDevice::ApplyTarget() {
    // The target is set up again only after something made the record unknown (Forget, or
    // BindFramebuffer after another framebuffer was bound).
    if ((dirty_ & kDirtyTarget) == 0 || shadow_.target == fbo_) return;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    shadow_.target = fbo_;
}

// The viewport's top-left origin becomes GL's bottom-left: with a back buffer 600 high, a viewport
// at y 100 and 200 high starts at GL y 300.
void GLDevice::ApplyViewport() {
    if ((dirty_ & kDirtyViewport) == 0) return;
    const std::array<std::uint32_t, 6> v = {viewport_.x,
                                            params_.backBufferHeight - viewport_.y - viewport_.height,
                                            viewport_.width,
                                            viewport_.height,
                                            std::bit_cast<std::uint32_t>(viewport_.minZ),
                                            std::bit_cast<std::uint32_t>(viewport_.maxZ)};
    if (v == shadow_.viewport) return;
    // The first four values are compared on their own, so a change of only depth range skips
    // glViewport.
    if (std::memcmp(v.data(), shadow_.viewport.data(), 4 * sizeof(std::uint32_t)) != 0)
        glViewport(static_cast<GLint>(v[0]), static_cast<GLint>(v[1]), static_cast<GLsizei>(v[2]),
                   static_cast<GLsizei>(v[3]));
    if (v[4] != shadow_.viewport[4] || v[5] != shadow_.viewport[5])
        glDepthRange(viewport_.minZ, viewport_.maxZ);
    shadow_.viewport = v;
}

// Culling by the winding seen on screen; fill mode.
void GLDevice::ApplyRaster() {
    if ((dirty_ & kDirtyRaster) == 0) return;
    const std::uint32_t cull = RenderStateAt(RenderStateSlot(kRsCullMode));
    if (cull != shadow_.cull) {
        if (cull == kCullNone) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glFrontFace(cull == kCullCw ? GL_CCW : GL_CW);
            glCullFace(GL_BACK);
        }
        shadow_.cull = cull;
    }
    const std::uint32_t fill = RenderStateAt(RenderStateSlot(kRsFillMode));
    if (fill != shadow_.fill) {
        // Point and wireframe map to GL's point and line modes; any other value fills.
        glPolygonMode(GL_FRONT_AND_BACK, fill == kFillPoint       ? GL_POINT
                                         : fill == kFillWireframe ? GL_LINE
                                                                  : GL_FILL);
        shadow_.fill = fill;
    }
}

void GLDevice::ApplyDepth() {
    if ((dirty_ & kDirtyDepth) == 0) return;
    // Depth testing needs the automatic depth buffer; without one it stays off whatever the render
    // state says.
    const bool test = RenderStateAt(RenderStateSlot(kRsZEnable)) != 0 && params_.enableAutoDepthStencil;
    if (static_cast<std::uint32_t>(test) != shadow_.depthTest) {
        Enable(GL_DEPTH_TEST, test);
        shadow_.depthTest = test;
    }
    if (test) {
        // The function is sent only while testing, so the record can lag until testing is on
        // again; it is then compared and sent.
        const std::uint32_t func = RenderStateAt(RenderStateSlot(kRsZFunc));
        if (func != shadow_.depthFunc) {
            glDepthFunc(CompareOf(func));
            shadow_.depthFunc = func;
        }
    }
    // Writes are on only while testing, so depth is never written with the test off.
    const std::uint32_t mask = test && RenderStateAt(RenderStateSlot(kRsZWriteEnable)) != 0 ? 1u : 0u;
    if (mask != shadow_.depthMask) {
        glDepthMask(mask ? GL_TRUE : GL_FALSE);
        shadow_.depthMask = mask;
    }
}

void GLDevice::ApplyDither() {
    if ((dirty_ & kDirtyDither) == 0) return;
    const std::uint32_t dither = RenderStateAt(RenderStateSlot(kRsDitherEnable)) != 0 ? 1u : 0u;
    if (dither != shadow_.dither) {
        Enable(GL_DITHER, dither != 0);
        shadow_.dither = dither;
    }
}

void GLDevice::ApplyBlend() {
    if ((dirty_ & kDirtyBlend) == 0) return;
    const bool on = RenderStateAt(RenderStateSlot(kRsAlphaBlendEnable)) != 0;
    if (static_cast<std::uint32_t>(on) != shadow_.blend) {
        Enable(GL_BLEND, on);
        // The equation is set each time blending turns on, in case another GL user changed it.
        if (on) glBlendEquation(GL_FUNC_ADD);
        shadow_.blend = on;
    }
    // The factors are sent only while blending is on; the record keeps the last pair sent.
    if (!on) return;
    const std::uint32_t src = RenderStateAt(RenderStateSlot(kRsSrcBlend));
    const std::uint32_t dst = RenderStateAt(RenderStateSlot(kRsDestBlend));
    if (src != shadow_.blendSrc || dst != shadow_.blendDst) {
        glBlendFunc(BlendOf(src), BlendOf(dst));
        shadow_.blendSrc = src;
        shadow_.blendDst = dst;
    }
}

// Bits 16 to 23 of dirty_ mark stage textures and bits 24 to 31 stage sampler states, one bit per
// stage, matching kDirtyTexture0 << i.
void GLDevice::ApplyTextures() {
    const std::uint32_t stages = (dirty_ >> 16) & 0xFFu;
    const std::uint32_t samplers = (dirty_ >> 24) & 0xFFu;
    for (unsigned i = 0; i < kMaxTextureStages; ++i) {
        if ((stages >> i) & 1u) {
            // Stage textures belong to this device, so each is a GLTexture; an empty stage binds
            // 0.
            const auto* t = static_cast<const GLTexture*>(textures_[i]);
            const GLuint name = t ? t->name : 0;
            if (shadow_.textures[i] != name) {
                ActiveUnit(i);
                glBindTexture(GL_TEXTURE_2D, name);
                shadow_.textures[i] = name;
            }
        }
        if ((samplers >> i) & 1u) ApplySampler(i);
    }
}

// Min point or linear, combined with the mip filter, gives GL's minification filter. Min linear
// with mip point gives LINEAR_MIPMAP_NEAREST, and with mip linear or above gives
// LINEAR_MIPMAP_LINEAR. Any other mip value samples level 0 only (LINEAR). Magnification is linear
// from kTexfLinear up.
void GLDevice::ApplySampler(unsigned i) {
    const std::uint32_t mag = SamplerValue(i, kSampMagFilter);
    const std::uint32_t min = SamplerValue(i, kSampMinFilter);
    const std::uint32_t mip = SamplerValue(i, kSampMipFilter);
    const bool minLinear = min >= kTexfLinear;
    GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
    if (mip == kTexfPoint) minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mip >= kTexfLinear) minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    const SamplerParams want{mag >= kTexfLinear ? GL_LINEAR : GL_NEAREST, minFilter,
                             AddressOf(SamplerValue(i, kSampAddressU)),
                             AddressOf(SamplerValue(i, kSampAddressV))};
    // Only the parameters that changed are sent to the stage's sampler object.
    SamplerParams& sent = samplerParams_[i];
    if (want.mag != sent.mag) glSamplerParameteri(samplers_[i], GL_TEXTURE_MAG_FILTER, want.mag);
    if (want.min != sent.min) glSamplerParameteri(samplers_[i], GL_TEXTURE_MIN_FILTER, want.min);
    if (want.wrapS != sent.wrapS) glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_S, want.wrapS);
    if (want.wrapT != sent.wrapT) glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_T, want.wrapT);
    sent = want;
}

// The VAO of the bound layout, made the first time the layout is drawn.
void GLDevice::ApplyLayout() {
    // The key is rebuilt when the layout changed or no VAO is held, as after OnForget dropped the
    // one in use.
    if ((dirty_ & kDirtyLayout) != 0 || layout_ == 0) {
        LayoutKey key;
        key.declaration = static_cast<const IVertexDeclaration*>(declaration_);
        // Only the streams the declaration reads go into the key, so binding an unused stream does
        // not make a new VAO.
        for (const VertexElement& e : declaration_->elements)
            key.streams[e.stream] = streams_[e.stream];
        key.indices = indices_ ? static_cast<const IIndexBuffer*>(indices_) : nullptr;
        auto it = layouts_.find(key);
        if (it == layouts_.end()) {
            layouts_.reserve(layouts_.size() + 1);
            it = layouts_.emplace(key, MakeLayout(key)).first;
        }
        layout_ = it->second;
    }
    if (shadow_.vao != layout_) {
        glBindVertexArray(layout_);
        shadow_.vao = layout_;
    }
}

// The VAO records each attribute's buffer, format, stride and offset, and the element buffer bound
// while it is bound. The array buffer binding is not VAO state, so it is cleared afterwards; the
// element binding stays with the VAO.
GLuint GLDevice::MakeLayout(const LayoutKey& key) {
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    // The new VAO stays bound, so the record says so and ApplyLayout does not bind it again.
    shadow_.vao = vao;
    for (const VertexElement& e : declaration_->elements) {
        const int loc = AttributeLocation(e.usage, e.usageIndex);
        // Elements whose usage has no attribute location are not fed to the shader.
        if (loc < 0) continue;
        const StreamBinding& s = key.streams[e.stream];
        const AttribFormat f = AttribFormatOf(e.type);
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<const GLVertexBuffer*>(s.buffer)->gl.Name());
        glVertexAttribPointer(
            static_cast<GLuint>(loc), f.size, f.type, f.normalized, static_cast<GLsizei>(s.stride),
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(s.offset + e.offset)));
        glEnableVertexAttribArray(static_cast<GLuint>(loc));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_ ? static_cast<GLIndexBuffer*>(indices_)->gl.Name() : 0);
    return vao;
}

// Indexed draws start at startIndex * index size bytes into the element buffer; with 16-bit
// indices and startIndex 30 that is byte 60. baseVertex is added to every index. Non-indexed draws
// start at vertex baseVertex.
void GLDevice::Issue(const DrawCall& d) {
    const GLenum mode = PrimitiveOf(d.type);
    if (d.indexed) {
        const bool wide = indices_->format == kFmtIndex32;
        glDrawElementsBaseVertex(
            mode, static_cast<GLsizei>(d.vertexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(d.startIndex) * (wide ? 4 : 2)),
            d.baseVertex);
    } else {
        glDrawArrays(mode, d.baseVertex, static_cast<GLsizei>(d.vertexCount));
    }
}

// Makes a device on a window SDL created with OpenGL support. The new context is current when the
// device is built and initialised.
Result GLAdapter::NewDevice(DeviceType type, void* window, std::uint32_t, const PresentParams& params,
                            IDevice** out) {
    auto* w = static_cast<SDL_Window*>(window);
    if (w == nullptr || (SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL) == 0) return kErrInvalidCall;
    // A creation that fails gives the context current before it back, so that a device
    // already made goes on drawing instead of silently drawing nowhere.
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    const auto restorePrevious = [&] {
        if (previousContext != nullptr) SDL_GL_MakeCurrent(previousWindow, previousContext);
    };
    SetContextAttributes();
    // SDL makes the new context current on success, which the GLDevice constructor relies on.
    SDL_GLContext ctx = SDL_GL_CreateContext(w);
    if (ctx == nullptr) {
        restorePrevious();
        return kErrNotAvailable;
    }
    // epoxy reads the version from the current context, so the check comes after creation;
    // contexts older than 3.3 are deleted.
    if (epoxy_gl_version() < 33) {
        SDL_GL_DeleteContext(ctx);
        restorePrevious();
        return kErrNotAvailable;
    }
    auto* device = new GLDevice(this, type, params, w, ctx);
    const Result r = device->Init();
    if (r != kOk) {
        // Releasing the device runs its destructor, which deletes the context; the previous
        // context is then made current again.
        device->Release();
        restorePrevious();
        return r;
    }
    *out = device;
    return kOk;
}

}  // namespace

// Null when video, the desktop mode or a 3.3 core context is unavailable.
IAdapter* CreateGLAdapter() {
    auto* adapter = new GLAdapter();
    if (!adapter->Probe()) {
        adapter->Release();
        return nullptr;
    }
    return adapter;
}

namespace gl {

// Helpers for other GL code in the program. Each returns false, 0 or does nothing when given a
// device or texture of another kind.
bool IsGLDevice(IDevice* device) {
    return dynamic_cast<GLDevice*>(device) != nullptr;
}

bool MakeCurrent(IDevice* device) {
    auto* d = dynamic_cast<GLDevice*>(device);
    return d != nullptr && d->MakeCurrent();
}

// The texture's GL name, or 0 for a texture of another device type.
GLuint TextureName(ITexture* texture) {
    auto* t = dynamic_cast<GLTexture*>(texture);
    return t ? t->name : 0;
}

// Any output pointer may be null; only the non-null ones are written.
bool BackBuffer(IDevice* device, GLuint* framebuffer, std::uint32_t* width, std::uint32_t* height) {
    auto* d = dynamic_cast<GLDevice*>(device);
    if (d == nullptr) return false;
    if (framebuffer) *framebuffer = d->Framebuffer();
    if (width) *width = d->Width();
    if (height) *height = d->Height();
    return true;
}

bool ReadWindow(IDevice* device, std::vector<std::uint8_t>* rgba, std::uint32_t* width,
                std::uint32_t* height) {
    auto* d = dynamic_cast<GLDevice*>(device);
    return d != nullptr && d->ReadWindow(rgba, width, height);
}

// Called after code outside the device changed GL state in its context, so the next draw sends
// everything again.
void StateTouched(IDevice* device) {
    if (auto* d = dynamic_cast<GLDevice*>(device)) d->Invalidate();
}

// Works for shaders and programs alike. The reported length counts the terminating NUL, which the
// final resize trims off.
std::string InfoLog(GLuint object) {
    const bool shader = glIsShader(object) == GL_TRUE;
    GLint size = 0;
    if (shader)
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &size);
    else
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &size);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    if (shader)
        glGetShaderInfoLog(object, size, nullptr, text.data());
    else
        glGetProgramInfoLog(object, size, nullptr, text.data());
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Compiles the sources as given, without the device's prelude or epilogue. The log holds the first
// failure. The shaders are deleted once the link is done, whatever its result.
GLuint BuildProgram(const char* vertexSource, const char* fragmentSource, std::string* log) {
    if (vertexSource == nullptr || fragmentSource == nullptr) return 0;
    GLuint vs = CompileShader(GL_VERTEX_SHADER, vertexSource, log);
    if (vs == 0) return 0;
    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragmentSource, log);
    if (fs == 0) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = LinkProgram(vs, fs, log);
    glDeleteShader(vs);
    glDeleteShader(fs);
    return p;
}

}  // namespace gl
}  // namespace plat::gfx
