// The OpenGL 3.3 core implementation: the adapter reads SDL's display modes and the GL
// strings once; the device renders into a framebuffer object of the back buffer's size
// on a context made on the caller's SDL window, and blits it to the window at present.

#include "plat/gfx/DeviceBase.h"
#include "plat/gfx/GLInternal.h"
#include "plat/os/Video.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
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
    std::string head;
    std::string body = source;
    int nextLine = 1;
    std::size_t at = std::string::npos;
    {
        std::size_t pos = 0;
        int line = 1;
        while (pos < source.size()) {
            std::size_t end = source.find('\n', pos);
            if (end == std::string::npos) end = source.size();
            std::size_t first = source.find_first_not_of(" \t", pos);
            if (first != std::string::npos && first < end && source.compare(first, 8, "#version") == 0) {
                at = end;
                nextLine = line + 1;
                break;
            }
            pos = end + 1;
            ++line;
        }
    }
    if (at == std::string::npos) {
        head = "#version 330 core\n";
    } else {
        head = source.substr(0, at) + "\n";
        body = at < source.size() ? source.substr(at + 1) : std::string();
    }
    std::string prelude;
    std::string epilogue;
    if (stage == ShaderStage::Fragment) {
        const std::string out = FragmentOutputName(source);
        prelude = "uniform int kove_AlphaFunc;\nuniform float kove_AlphaRef;\n#define main kove_main\n";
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
        prelude = "#define main kove_main\n";
        epilogue =
            "\n#undef main\nvoid main()\n{\n    kove_main();\n"
            "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n}\n";
    }
    return head + prelude + "#line " + std::to_string(nextLine) + "\n" + body + epilogue;
}

GLuint CompileShader(GLenum type, const std::string& text, std::string* log) {
    GLuint shader = glCreateShader(type);
    const char* p = text.c_str();
    glShaderSource(shader, 1, &p, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    if (log != nullptr) {
        GLint size = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &size);
        std::string text2(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
        glGetShaderInfoLog(shader, size, nullptr, text2.data());
        text2.resize(std::strlen(text2.c_str()));
        *log = text2.empty() ? std::string("compilation failed\n") : text2;
    }
    glDeleteShader(shader);
    return 0;
}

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
        GLint size = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &size);
        std::string text(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
        glGetProgramInfoLog(program, size, nullptr, text.data());
        text.resize(std::strlen(text.c_str()));
        *log = text.empty() ? std::string("link failed\n") : text;
    }
    glDeleteProgram(program);
    return 0;
}

void DrainErrors() {
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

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

struct TexFormat {
    GLint internal;
    GLenum format;
    GLenum type;
};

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

GLenum CompareOf(std::uint32_t f) {
    static const GLenum map[] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                 GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return f < 9 ? map[f] : GL_ALWAYS;
}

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

class GLVertexBuffer final : public VertexBufferBase {
public:
    using VertexBufferBase::VertexBufferBase;
    ~GLVertexBuffer() override { glDeleteBuffers(1, &name); }
    Result Allocate() override;
    void Upload(std::uint32_t offset, std::uint32_t size, bool whole) override;
    GLuint name = 0;
};

class GLIndexBuffer final : public IndexBufferBase {
public:
    using IndexBufferBase::IndexBufferBase;
    ~GLIndexBuffer() override { glDeleteBuffers(1, &name); }
    Result Allocate() override;
    void Upload(std::uint32_t offset, std::uint32_t size, bool whole) override;
    GLuint name = 0;
};

Result AllocateBuffer(GLuint* name, const std::vector<std::uint8_t>& data, std::uint32_t usage) {
    DrainErrors();
    glGenBuffers(1, name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, *name);
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(data.size()), data.data(),
                 (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return AllocationResult();
}

void UploadBuffer(GLuint name, const std::vector<std::uint8_t>& data, std::uint32_t usage,
                  std::uint32_t offset, std::uint32_t size, bool whole) {
    glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    if (whole)
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(data.size()), data.data(),
                     (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    else
        glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, data.data() + offset);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

Result GLVertexBuffer::Allocate() {
    return AllocateBuffer(&name, data, usage);
}
void GLVertexBuffer::Upload(std::uint32_t offset, std::uint32_t size, bool whole) {
    UploadBuffer(name, data, usage, offset, size, whole);
}
Result GLIndexBuffer::Allocate() {
    return AllocateBuffer(&name, data, usage);
}
void GLIndexBuffer::Upload(std::uint32_t offset, std::uint32_t size, bool whole) {
    UploadBuffer(name, data, usage, offset, size, whole);
}

class GLTexture final : public TextureBase {
public:
    using TextureBase::TextureBase;
    ~GLTexture() override { glDeleteTextures(1, &name); }

    Result Allocate() override {
        const TexFormat tf = TextureFormatOf(format);
        if (tf.internal == 0) return kErrInvalidCall;
        DrainErrors();
        glGenTextures(1, &name);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        for (std::uint32_t l = 0; l < chainLevels; ++l) {
            const void* pixels = l < levels.size() ? levels[l].data() : nullptr;
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(l), tf.internal,
                         static_cast<GLsizei>(LevelWidth(l)), static_cast<GLsizei>(LevelHeight(l)), 0,
                         tf.format, tf.type, pixels);
        }
        // Only the levels that exist, so no sampler state finds the texture incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(chainLevels - 1));
        if (autoMips) glGenerateMipmap(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        return AllocationResult();
    }

    void Upload(std::uint32_t level, const Rect& rect) override {
        const TexFormat tf = TextureFormatOf(format);
        const std::uint32_t bpp = FormatBytesPerPixel(format);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(LevelWidth(level)));
        const std::uint8_t* first = levels[level].data() + static_cast<std::size_t>(rect.top) * Pitch(level) +
                                    static_cast<std::size_t>(rect.left) * bpp;
        glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, tf.format, tf.type, first);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    void GenerateMips() override {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, name);
        glGenerateMipmap(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    GLuint name = 0;
};

class GLVertexShader final : public VertexShaderBase {
public:
    GLVertexShader(DeviceBase* d, const std::string& source, GLuint shader)
        : VertexShaderBase(d, ShaderStage::Vertex, source), name(shader) {}
    ~GLVertexShader() override { glDeleteShader(name); }
    GLuint name;
};

class GLPixelShader final : public PixelShaderBase {
public:
    GLPixelShader(DeviceBase* d, const std::string& source, GLuint shader)
        : PixelShaderBase(d, ShaderStage::Fragment, source), name(shader) {}
    ~GLPixelShader() override { glDeleteShader(name); }
    GLuint name;
};

// ---------------------------------------------------------------------------
class GLAdapter final : public AdapterBase {
public:
    GLAdapter() : AdapterBase(nullptr) {}
    ~GLAdapter() override {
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

void SetContextAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

bool GLAdapter::Probe() {
    if (!plat::os::StartVideo()) return false;
    videoUp_ = true;

    SDL_DisplayMode dm;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        if (SDL_GetDisplayMode(0, i, &dm) != 0) continue;
        const Format f = FormatOfSdl(dm.format);
        if (f == kFmtUnknown || dm.w <= 0 || dm.h <= 0) continue;
        DisplayMode m{static_cast<std::uint32_t>(dm.w), static_cast<std::uint32_t>(dm.h),
                      dm.refresh_rate > 0 ? static_cast<std::uint32_t>(dm.refresh_rate) : 60u, f};
        bool seen = false;
        for (const DisplayMode& o : modes)
            seen = seen || (o.width == m.width && o.height == m.height && o.format == m.format &&
                            o.refreshRate == m.refreshRate);
        if (!seen) modes.push_back(m);
    }
    if (SDL_GetDesktopDisplayMode(0, &dm) != 0) return false;
    desktop = DisplayMode{static_cast<std::uint32_t>(dm.w), static_cast<std::uint32_t>(dm.h),
                          dm.refresh_rate > 0 ? static_cast<std::uint32_t>(dm.refresh_rate) : 60u,
                          FormatOfSdl(dm.format)};
    if (desktop.format == kFmtUnknown)
        desktop.format = SDL_BITSPERPIXEL(dm.format) >= 24 ? kFmtX8R8G8B8 : kFmtR5G6B5;
    if (GetModeCount(desktop.format) == 0) modes.push_back(desktop);

    // The GL strings and limits need a context: a hidden 1 x 1 window lends one.
    SDL_Window* oldWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext oldContext = SDL_GL_GetCurrentContext();
    SetContextAttributes();
    SDL_Window* w = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (w == nullptr) return false;
    SDL_GLContext ctx = SDL_GL_CreateContext(w);
    bool ok = ctx != nullptr && epoxy_gl_version() >= 33;
    if (ok) {
        const auto str = [](GLenum e) {
            const GLubyte* s = glGetString(e);
            return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
        };
        identifier.description = str(GL_RENDERER);
        identifier.driver = str(GL_VERSION);
        HashIdentifier(str(GL_VENDOR) + "\n" + identifier.description, identifier.deviceIdentifier);
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        caps.maxTextureWidth = caps.maxTextureHeight =
            static_cast<std::uint32_t>(maxSize > 0 ? maxSize : 2048);
        clipControl = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
        if (const char* off = std::getenv("KOVE_GL_NO_CLIP_CONTROL");
            off != nullptr && *off != '\0' && *off != '0')
            clipControl = false;  // tests the vertex-stage depth remap on drivers that have clip control
    }
    if (ctx != nullptr) SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(w);
    if (oldContext != nullptr) SDL_GL_MakeCurrent(oldWindow, oldContext);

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
class GLDevice final : public DeviceBase {
public:
    GLDevice(GLAdapter* adapter, DeviceType type, const PresentParams& params, SDL_Window* window,
             SDL_GLContext context)
        : DeviceBase(adapter, type, params),
          window_(window),
          context_(context),
          clipControl_(adapter->clipControl) {
        glGenVertexArrays(1, &vao_);
        glGenSamplers(kMaxTextureStages, samplers_);
        if (clipControl_) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    }

    ~GLDevice() override {
        SDL_GL_MakeCurrent(window_, context_);
        for (auto& p : programs_)
            glDeleteProgram(p.second.name);
        glDeleteSamplers(kMaxTextureStages, samplers_);
        glDeleteVertexArrays(1, &vao_);
        DeleteBackBuffer();
        if (!params_.windowed) SDL_SetWindowFullscreen(window_, 0);
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }

    bool MakeCurrent() { return SDL_GL_MakeCurrent(window_, context_) == 0; }
    GLuint Framebuffer() const { return fbo_; }
    std::uint32_t Width() const { return params_.backBufferWidth; }
    std::uint32_t Height() const { return params_.backBufferHeight; }

protected:
    Result ApplyParams(const PresentParams& p) override;
    Result DoClear(std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil) override;
    Result DoPresent() override;
    Result DoDraw(const DrawCall& draw) override;
    Result DoReadBack(std::vector<std::uint8_t>* rgba) override;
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

    Result CompileCheck(ShaderStage stage, const std::string& source, const std::string& file,
                        std::string* log) override {
        if (stage == ShaderStage::Fragment && FragmentOutputName(source).empty()) {
            *log = file + ": error: no \"out vec4\" colour output\n";
            return kErrFail;
        }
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

    VertexShaderBase* NewVertexShader(const std::string& source) override {
        GLuint s = CompileShader(GL_VERTEX_SHADER, PrepareSource(ShaderStage::Vertex, source, !clipControl_),
                                 nullptr);
        return s ? new GLVertexShader(this, source, s) : nullptr;
    }
    PixelShaderBase* NewPixelShader(const std::string& source) override {
        if (FragmentOutputName(source).empty()) return nullptr;
        GLuint s =
            CompileShader(GL_FRAGMENT_SHADER, PrepareSource(ShaderStage::Fragment, source, false), nullptr);
        return s ? new GLPixelShader(this, source, s) : nullptr;
    }

    void OnForget(const void* object) override {
        for (auto it = programs_.begin(); it != programs_.end();) {
            if (it->first.first == object || it->first.second == object) {
                glDeleteProgram(it->second.name);
                it = programs_.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    struct Program {
        GLuint name = 0;
        GLint alphaFunc = -1;
        GLint alphaRef = -1;
        std::vector<std::pair<std::string, GLint>> matrices;
    };

    void DeleteBackBuffer() {
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
        if (colourRb_) glDeleteRenderbuffers(1, &colourRb_);
        if (depthRb_) glDeleteRenderbuffers(1, &depthRb_);
        fbo_ = colourRb_ = depthRb_ = 0;
    }
    Result MakeBackBuffer(const PresentParams& p, GLenum colourFormat);
    const Program* ProgramFor(GLVertexShader* vs, GLPixelShader* ps);
    void SetScissorToViewport();

    SDL_Window* window_;
    SDL_GLContext context_;
    bool clipControl_;
    GLuint vao_ = 0;
    GLuint samplers_[kMaxTextureStages] = {};
    GLuint fbo_ = 0, colourRb_ = 0, depthRb_ = 0;
    std::map<std::pair<const void*, const void*>, Program> programs_;
    bool linkFailureReported_ = false;
};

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
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const Result r = AllocationResult();
    if (r == kErrOutOfVideoMemory) return r;
    if (r != kOk) return kErrNotAvailable;  // a format this driver cannot render to
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE ? kOk : kErrNotAvailable;
}

Result GLDevice::ApplyParams(const PresentParams& p) {
    if (!MakeCurrent()) return kErrNotAvailable;
    if (p.windowed) {
        if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(window_, 0);
    } else {
        SDL_DisplayMode want{};
        want.w = static_cast<int>(p.backBufferWidth);
        want.h = static_cast<int>(p.backBufferHeight);
        want.refresh_rate = static_cast<int>(p.fullScreenRefreshRate);
        SDL_DisplayMode got;
        if (SDL_GetClosestDisplayMode(0, &want, &got) == nullptr ||
            SDL_SetWindowDisplayMode(window_, &got) != 0 ||
            SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0)
            return kErrNotAvailable;
    }
    SDL_GL_SetSwapInterval(p.presentationInterval == kPresentIntervalImmediate ? 0 : 1);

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
    if (r == kErrNotAvailable && colour != GL_RGBA8) r = MakeBackBuffer(p, GL_RGBA8);
    return r;
}

void GLDevice::SetScissorToViewport() {
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(viewport_.x),
              static_cast<GLint>(params_.backBufferHeight - viewport_.y - viewport_.height),
              static_cast<GLsizei>(viewport_.width), static_cast<GLsizei>(viewport_.height));
}

Result GLDevice::DoClear(std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    SetScissorToViewport();
    GLbitfield bits = 0;
    if (flags & kClearTarget) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>(colour >> 24) / 255.0f);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & kClearZBuffer) {
        glDepthMask(GL_TRUE);
        glClearDepth(z);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & kClearStencil) {
        glStencilMask(0xFF);
        glClearStencil(static_cast<GLint>(stencil & 0xFF));
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(bits);
    glDisable(GL_SCISSOR_TEST);
    return kOk;
}

Result GLDevice::DoPresent() {
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const auto bw = static_cast<GLint>(params_.backBufferWidth);
    const auto bh = static_cast<GLint>(params_.backBufferHeight);
    glBlitFramebuffer(0, 0, bw, bh, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                      (w == bw && h == bh) ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(window_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    return kOk;
}

Result GLDevice::DoReadBack(std::vector<std::uint8_t>* rgba) {
    const std::uint32_t w = params_.backBufferWidth;
    const std::uint32_t h = params_.backBufferHeight;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE,
                 rows.data());
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    rgba->resize(rows.size());
    const std::size_t pitch = static_cast<std::size_t>(w) * 4;
    for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(rgba->data() + y * pitch, rows.data() + (h - 1 - y) * pitch, pitch);
    return kOk;
}

const GLDevice::Program* GLDevice::ProgramFor(GLVertexShader* vs, GLPixelShader* ps) {
    const auto key = std::make_pair(static_cast<const void*>(static_cast<IVertexShader*>(vs)),
                                    static_cast<const void*>(static_cast<IPixelShader*>(ps)));
    auto it = programs_.find(key);
    if (it != programs_.end()) return it->second.name ? &it->second : nullptr;
    std::string log;
    Program p;
    p.name = LinkProgram(vs->name, ps->name, &log);
    if (p.name == 0) {
        if (!linkFailureReported_)
            std::fprintf(stderr, "plat::gfx: shader pair does not link:\n%s\n", log.c_str());
        linkFailureReported_ = true;
        programs_[key] = p;  // remember the failure: no relinking every draw
        return nullptr;
    }
    glUseProgram(p.name);
    p.alphaFunc = glGetUniformLocation(p.name, "kove_AlphaFunc");
    p.alphaRef = glGetUniformLocation(p.name, "kove_AlphaRef");
    // The 4 x 4 matrices the pair uses; constants the compiler dropped are not among them.
    GLint count = 0;
    glGetProgramiv(p.name, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[256];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(p.name, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
        if (type != GL_FLOAT_MAT4 || size != 1) continue;
        const GLint loc = glGetUniformLocation(p.name, name);
        if (loc >= 0) p.matrices.emplace_back(std::string(name, static_cast<std::size_t>(length)), loc);
    }
    for (unsigned i = 0; i < kMaxTextureStages; ++i) {
        const GLint loc = glGetUniformLocation(p.name, ("Texture" + std::to_string(i)).c_str());
        if (loc >= 0) glUniform1i(loc, static_cast<GLint>(i));
    }
    return &(programs_[key] = p);
}

Result GLDevice::DoDraw(const DrawCall& d) {
    auto* vs = static_cast<GLVertexShader*>(vertexShader_);
    auto* ps = static_cast<GLPixelShader*>(pixelShader_);
    const Program* program = ProgramFor(vs, ps);
    if (program == nullptr) return kErrInvalidCall;

    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(static_cast<GLint>(viewport_.x),
               static_cast<GLint>(params_.backBufferHeight - viewport_.y - viewport_.height),
               static_cast<GLsizei>(viewport_.width), static_cast<GLsizei>(viewport_.height));
    glDepthRange(viewport_.minZ, viewport_.maxZ);

    // Culling by the winding seen on screen.
    switch (RenderStateValue(kRsCullMode)) {
    case kCullNone:
        glDisable(GL_CULL_FACE);
        break;
    case kCullCw:
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(GL_BACK);
        break;
    default:
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);
        break;
    }
    const std::uint32_t fill = RenderStateValue(kRsFillMode);
    glPolygonMode(GL_FRONT_AND_BACK, fill == kFillPoint       ? GL_POINT
                                     : fill == kFillWireframe ? GL_LINE
                                                              : GL_FILL);

    if (RenderStateValue(kRsZEnable) != 0 && params_.enableAutoDepthStencil) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareOf(RenderStateValue(kRsZFunc)));
        glDepthMask(RenderStateValue(kRsZWriteEnable) ? GL_TRUE : GL_FALSE);
    } else {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
    }
    if (RenderStateValue(kRsAlphaBlendEnable)) {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(BlendOf(RenderStateValue(kRsSrcBlend)), BlendOf(RenderStateValue(kRsDestBlend)));
    } else {
        glDisable(GL_BLEND);
    }
    if (RenderStateValue(kRsDitherEnable))
        glEnable(GL_DITHER);
    else
        glDisable(GL_DITHER);

    glUseProgram(program->name);
    const bool alphaTest = RenderStateValue(kRsAlphaTestEnable) != 0;
    if (program->alphaFunc >= 0)
        glUniform1i(program->alphaFunc, alphaTest ? static_cast<GLint>(RenderStateValue(kRsAlphaFunc)) : 0);
    if (program->alphaRef >= 0)
        glUniform1f(program->alphaRef, static_cast<float>(RenderStateValue(kRsAlphaRef) & 0xFF));
    for (const auto& [name, loc] : program->matrices) {
        auto it = constants_.find(name);
        if (it != constants_.end()) glUniformMatrix4fv(loc, 1, GL_FALSE, it->second.data());
    }

    for (unsigned i = 0; i < kMaxTextureStages; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        auto* t = static_cast<GLTexture*>(textures_[i]);
        glBindTexture(GL_TEXTURE_2D, t ? t->name : 0);
        glBindSampler(i, samplers_[i]);
        const std::uint32_t mag = SamplerValue(i, kSampMagFilter);
        const std::uint32_t min = SamplerValue(i, kSampMinFilter);
        const std::uint32_t mip = SamplerValue(i, kSampMipFilter);
        const bool minLinear = min >= kTexfLinear;
        GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        if (mip == kTexfPoint) minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        if (mip >= kTexfLinear) minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(samplers_[i], GL_TEXTURE_MAG_FILTER, mag >= kTexfLinear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(samplers_[i], GL_TEXTURE_MIN_FILTER, minFilter);
        glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_S, AddressOf(SamplerValue(i, kSampAddressU)));
        glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_T, AddressOf(SamplerValue(i, kSampAddressV)));
    }
    glActiveTexture(GL_TEXTURE0);

    glBindVertexArray(vao_);
    for (GLuint loc = 0; loc < 16; ++loc) {
        glDisableVertexAttribArray(loc);
        glVertexAttrib4f(loc, 0.0f, 0.0f, 0.0f, 1.0f);
    }
    glVertexAttrib4f(kAttribColor0, 1.0f, 1.0f, 1.0f, 1.0f);  // no colour in the vertex: white
    for (const VertexElement& e : declaration_->elements) {
        const int loc = AttributeLocation(e.usage, e.usageIndex);
        if (loc < 0) continue;
        const StreamBinding& s = streams_[e.stream];
        const auto* b = static_cast<GLVertexBuffer*>(s.buffer);
        const AttribFormat f = AttribFormatOf(e.type);
        glBindBuffer(GL_ARRAY_BUFFER, b->name);
        glVertexAttribPointer(
            static_cast<GLuint>(loc), f.size, f.type, f.normalized, static_cast<GLsizei>(s.stride),
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(s.offset + e.offset)));
        glEnableVertexAttribArray(static_cast<GLuint>(loc));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    const GLenum mode = PrimitiveOf(d.type);
    if (d.indexed) {
        auto* ib = static_cast<GLIndexBuffer*>(indices_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->name);
        const bool wide = ib->format == kFmtIndex32;
        glDrawElementsBaseVertex(
            mode, static_cast<GLsizei>(d.vertexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(d.startIndex) * (wide ? 4 : 2)),
            d.baseVertex);
    } else {
        glDrawArrays(mode, d.baseVertex, static_cast<GLsizei>(d.vertexCount));
    }
    glBindVertexArray(0);
    return kOk;
}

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
    SDL_GLContext ctx = SDL_GL_CreateContext(w);
    if (ctx == nullptr) {
        restorePrevious();
        return kErrNotAvailable;
    }
    if (epoxy_gl_version() < 33) {
        SDL_GL_DeleteContext(ctx);
        restorePrevious();
        return kErrNotAvailable;
    }
    auto* device = new GLDevice(this, type, params, w, ctx);
    const Result r = device->Init();
    if (r != kOk) {
        device->Release();
        restorePrevious();
        return r;
    }
    *out = device;
    return kOk;
}

}  // namespace

IAdapter* CreateGLAdapter() {
    auto* adapter = new GLAdapter();
    if (!adapter->Probe()) {
        adapter->Release();
        return nullptr;
    }
    return adapter;
}

namespace gl {

bool IsGLDevice(IDevice* device) {
    return dynamic_cast<GLDevice*>(device) != nullptr;
}

bool MakeCurrent(IDevice* device) {
    auto* d = dynamic_cast<GLDevice*>(device);
    return d != nullptr && d->MakeCurrent();
}

GLuint TextureName(ITexture* texture) {
    auto* t = dynamic_cast<GLTexture*>(texture);
    return t ? t->name : 0;
}

bool BackBuffer(IDevice* device, GLuint* framebuffer, std::uint32_t* width, std::uint32_t* height) {
    auto* d = dynamic_cast<GLDevice*>(device);
    if (d == nullptr) return false;
    if (framebuffer) *framebuffer = d->Framebuffer();
    if (width) *width = d->Width();
    if (height) *height = d->Height();
    return true;
}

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
