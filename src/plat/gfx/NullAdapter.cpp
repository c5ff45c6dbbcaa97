/*
 * Provides the null adapter and device. The adapter copies what it reports from its shared script
 * when it is made, and creates NullDevice objects that keep a CPU colour buffer, plus a depth
 * buffer when asked, sized from the present parameters. Clears write the format-quantized colour
 * and the depth value inside the viewport. Read-back turns the stored 0xAARRGGBB words into RGBA
 * bytes, while draws, presents and cursor changes do nothing at this level. Resource classes add
 * no behaviour to their bases, shader checks look only at brackets and a fragment colour output,
 * and linking returns kOk here.
 */
#include "plat/gfx/NullAdapter.h"

#include "plat/gfx/DeviceBase.h"

#include <algorithm>

namespace plat::gfx {
namespace {

using namespace detail;

class NullVertexBuffer final : public VertexBufferBase {
public:
    using VertexBufferBase::VertexBufferBase;
};

class NullIndexBuffer final : public IndexBufferBase {
public:
    using IndexBufferBase::IndexBufferBase;
};

class NullTexture final : public TextureBase {
public:
    using TextureBase::TextureBase;
};

class NullVertexShader final : public VertexShaderBase {
public:
    using VertexShaderBase::VertexShaderBase;
};

class NullPixelShader final : public PixelShaderBase {
public:
    using PixelShaderBase::PixelShaderBase;
};

// Colour as the back-buffer format stores it, as 0xAARRGGBB.
std::uint32_t Quantize(std::uint32_t argb, Format format) {
    // Widens an n-bit channel to 8 bits by repeating its top bits in the low bits, so full scale
    // stays full: 5-bit 31 gives (31<<3)|(31>>2) = 248|7 = 255, and 0 stays 0.
    auto expand = [](std::uint32_t v, int bits) { return (v << (8 - bits)) | (v >> (2 * bits - 8)); };
    const std::uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    switch (format) {
    case kFmtR5G6B5:
        // Each channel keeps only the bits the format has, then is widened back, so read-back
        // shows the precision loss: red 0x87 (135) gives 16 after >>3, then 128|4 = 132.
        return 0xFF000000u | expand(r >> 3, 5) << 16 | expand(g >> 2, 6) << 8 | expand(b >> 3, 5);
    case kFmtX1R5G5B5:
        return 0xFF000000u | expand(r >> 3, 5) << 16 | expand(g >> 3, 5) << 8 | expand(b >> 3, 5);
    case kFmtA1R5G5B5:
        // The single alpha bit is the top bit of the source alpha, so alpha 0x80 or more reads
        // back as 0xFF and anything lower as 0.
        return ((argb >> 31) ? 0xFF000000u : 0u) | expand(r >> 3, 5) << 16 | expand(g >> 3, 5) << 8 |
               expand(b >> 3, 5);
    case kFmtA8R8G8B8:
        return argb;
    default:
        // Other formats, X8R8G8B8 among them, keep RGB as given and read back opaque.
        return 0xFF000000u | (argb & 0xFFFFFF);
    }
}

class NullDevice final : public DeviceBase {
public:
    using DeviceBase::DeviceBase;

protected:
    Result ApplyParams(const PresentParams& p) override {
        // One 32-bit word per pixel, filled with opaque black; the size is multiplied as size_t so
        // large widths and heights do not wrap in 32 bits, and earlier contents are discarded.
        colour_.assign(static_cast<std::size_t>(p.backBufferWidth) * p.backBufferHeight, 0xFF000000u);
        // The depth buffer matches the colour buffer pixel for pixel, or stays empty without an
        // auto depth-stencil.
        depth_.assign(p.enableAutoDepthStencil ? colour_.size() : 0, 0.0f);
        return kOk;
    }

    // Stencil is ignored because the device keeps no stencil buffer.
    Result DoClear(std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil) override {
        (void)stencil;
        // The colour is stored as the back-buffer format would hold it, not as passed in.
        const std::uint32_t value = Quantize(colour, params_.backBufferFormat);
        for (std::uint32_t y = viewport_.y; y < viewport_.y + viewport_.height; ++y) {
            for (std::uint32_t x = viewport_.x; x < viewport_.x + viewport_.width; ++x) {
                // Row-major index with the back-buffer width as the row stride.
                const std::size_t i = static_cast<std::size_t>(y) * params_.backBufferWidth + x;
                if (flags & kClearTarget) colour_[i] = value;
                if (flags & kClearZBuffer) depth_[i] = z;
            }
        }
        return kOk;
    }

    Result DoPresent() override { return kOk; }
    Result DoDraw(const DrawCall&) override { return kOk; }

    // Bytes come out in buffer order as R, G, B, A: 0xFF102030 becomes 0x10, 0x20, 0x30, 0xFF.
    Result DoReadBack(std::vector<std::uint8_t>* rgba) override {
        rgba->resize(colour_.size() * 4);
        for (std::size_t i = 0; i < colour_.size(); ++i) {
            (*rgba)[i * 4 + 0] = static_cast<std::uint8_t>(colour_[i] >> 16);
            (*rgba)[i * 4 + 1] = static_cast<std::uint8_t>(colour_[i] >> 8);
            (*rgba)[i * 4 + 2] = static_cast<std::uint8_t>(colour_[i]);
            (*rgba)[i * 4 + 3] = static_cast<std::uint8_t>(colour_[i] >> 24);
        }
        return kOk;
    }

    void DoShowCursor(bool) override {}

    VertexBufferBase* NewVertexBuffer(std::uint32_t length, std::uint32_t usage, std::uint32_t fvf,
                                      Pool pool) override {
        return new NullVertexBuffer(this, length, usage, fvf, pool);
    }
    IndexBufferBase* NewIndexBuffer(std::uint32_t length, std::uint32_t usage, Format format,
                                    Pool pool) override {
        return new NullIndexBuffer(this, length, usage, format, pool);
    }
    TextureBase* NewTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                            std::uint32_t usage, Format format, Pool pool) override {
        return new NullTexture(this, width, height, levels, usage, format, pool);
    }

    // Without a compiler, the null device checks what it can beside the entry point
    // (checked for every device): balanced brackets; a fragment stage needs its colour
    // output.
    Result CompileCheck(ShaderStage stage, const std::string& source, const std::string& file,
                        std::string* log) override {
        // The log line starts with the file name, compiler style, and the call fails with
        // kErrFail.
        if (!BracketsBalance(source)) {
            *log = file + ": error: unbalanced brackets\n";
            return kErrFail;
        }
        // An empty output name means no colour output was found in the source.
        if (stage == ShaderStage::Fragment && FragmentOutputName(source).empty()) {
            *log = file + ": error: no \"out vec4\" colour output\n";
            return kErrFail;
        }
        return kOk;
    }

    VertexShaderBase* NewVertexShader(const std::string& source) override {
        return new NullVertexShader(this, ShaderStage::Vertex, source);
    }
    PixelShaderBase* NewPixelShader(const std::string& source) override {
        return new NullPixelShader(this, ShaderStage::Fragment, source);
    }
    // Without a linker every pair links (a script can make it fail).
    Result DoLinkShaders(VertexShaderBase*, PixelShaderBase*, std::string*) override { return kOk; }

private:
    std::vector<std::uint32_t> colour_;
    std::vector<float> depth_;
};

class NullAdapter final : public AdapterBase {
public:
    // Reported values are copied once here, so later edits to these script fields do not reach
    // this adapter.
    explicit NullAdapter(std::shared_ptr<NullScript> script) : AdapterBase(std::move(script)) {
        const NullScript& s = *Script();
        modes = s.modes;
        desktop = s.desktop;
        identifier = s.identifier;
        caps = s.caps;
        refDevice = s.refDevice;
        depthFormats = s.depthFormats;
        textureFormats = s.textureFormats;
        depthMatchBitDepth = s.depthMatchBitDepth;
        maxBackBuffers = s.maxBackBuffers;
    }

protected:
    // The window and flags arguments are ignored; if Init fails the new device's reference is
    // released and out is left unwritten.
    Result NewDevice(DeviceType type, void*, std::uint32_t, const PresentParams& params,
                     IDevice** out) override {
        auto* device = new NullDevice(this, type, params);
        const Result r = device->Init();
        if (r != kOk) {
            device->Release();
            return r;
        }
        *out = device;
        return kOk;
    }
};

}  // namespace

IAdapter* CreateNullAdapter(std::shared_ptr<NullScript> script) {
    // A null script is replaced by a default one, so callers may pass nothing.
    if (!script) script = std::make_shared<NullScript>();
    // failCreate stops creation before any adapter object exists.
    if (script->failCreate) return nullptr;
    return new NullAdapter(std::move(script));
}

}  // namespace plat::gfx
