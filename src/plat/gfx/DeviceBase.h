#pragma once
// The parts of the adapter, device and resources that both implementations share:
// argument checks, bound state, CPU copies of buffers and textures with their lock
// rules, and the null device's failure injection and call record (active when a
// script is given). The GL classes add the GPU work through the virtual hooks.

#include "plat/gfx/GfxCommon.h"
#include "plat/gfx/NullAdapter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plat::gfx::detail {

class DeviceBase;
class AdapterBase;

// Failure injection and call record of a null script (no-ops without one).
class ScriptHooks {
public:
    explicit ScriptHooks(std::shared_ptr<NullScript> script) : script_(std::move(script)) {}
    Result Inject(NullOp op, std::int64_t firstArg = -1);
    Result Note(const char* op, std::initializer_list<std::int64_t> args, Result result,
                const std::string& text = {});
    NullScript* Script() const { return script_.get(); }
    const std::shared_ptr<NullScript>& SharedScript() const { return script_; }

private:
    std::shared_ptr<NullScript> script_;
};

// Counts a live object on the script, if any.
class LiveCount {
public:
    explicit LiveCount(NullScript* s) : script_(s) {
        if (script_) ++script_->liveObjects;
    }
    ~LiveCount() {
        if (script_) --script_->liveObjects;
    }
    LiveCount(const LiveCount&) = delete;
    LiveCount& operator=(const LiveCount&) = delete;

private:
    NullScript* script_;
};

// ---------------------------------------------------------------------------
// Buffers: the lock rules. The contents live in a CPU copy (`data`) unless the
// implementation keeps them elsewhere (MapRange/UnmapRange); the GL classes mirror a
// CPU copy on the GPU through Upload.
class BufferCore {
public:
    BufferCore(DeviceBase* device, std::uint32_t length, std::uint32_t usage, Pool pool);
    virtual ~BufferCore();
    BufferCore(const BufferCore&) = delete;
    BufferCore& operator=(const BufferCore&) = delete;

    Result DoLock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags);
    Result DoUnlock();

    // Makes the CPU copy (zero-filled); implementations without one override it.
    virtual Result Allocate();
    // Hands out bytes [offset, offset + size) for a lock. The CPU copy's version fills
    // the whole copy with 0xCD on a discard of a dynamic buffer: what was not rewritten
    // reads as garbage, as it would on a GPU.
    virtual Result MapRange(std::uint32_t offset, std::uint32_t size, std::uint32_t flags, void** out);
    // Ends a lock that was not read-only: the written range reaches the GPU.
    virtual void UnmapRange(std::uint32_t offset, std::uint32_t size, std::uint32_t flags) {
        (void)offset;
        (void)size;
        (void)flags;
    }
    // Ends a read-only lock.
    virtual void UnmapRead() {}
    // Called when a lock may change the contents.
    virtual void OnWrite() {}
    // Called at the unlock of a write: bytes [offset, offset + size) changed (after a discard
    // when `discarded`, so nothing else is defined).
    virtual void Written(std::uint32_t offset, std::uint32_t size, bool discarded) {
        (void)offset;
        (void)size;
        (void)discarded;
    }
    virtual const void* Identity() const = 0;

    DeviceBase* device;
    std::uint32_t length;
    std::uint32_t usage;
    Pool pool;
    std::vector<std::uint8_t> data;  // the CPU copy, empty when there is none
    bool locked = false;
    // Bytes written since the last discard (all of them before one): the rest is undefined.
    std::uint32_t definedBegin = 0;
    std::uint32_t definedEnd;
    std::uint32_t lockOffset = 0;
    std::uint32_t lockSize = 0;
    std::uint32_t lockFlags = 0;

private:
    LiveCount live_;
};

class VertexBufferBase : public RefCounted<IVertexBuffer>, public BufferCore {
public:
    VertexBufferBase(DeviceBase* device, std::uint32_t length, std::uint32_t usage, std::uint32_t fvf,
                     Pool pool)
        : BufferCore(device, length, usage, pool), fvf(fvf) {}
    ~VertexBufferBase() override;
    Result Lock(std::uint32_t offset, std::uint32_t size, void** out, std::uint32_t flags) override {
        return DoLock(offset, size, out, flags);
    }
    Result Unlock() override { return DoUnlock(); }
    std::uint32_t GetLength() const override { return length; }
    const void* Identity() const override { return static_cast<const IVertexBuffer*>(this); }
    std::uint32_t fvf;
};

class IndexBufferBase : public RefCounted<IIndexBuffer>, public BufferCore {
public:
    IndexBufferBase(DeviceBase* device, std::uint32_t length, std::uint32_t usage, Format format, Pool pool)
        : BufferCore(device, length, usage, pool), format(format) {}
    ~IndexBufferBase() override;
    Result Lock(std::uint32_t offset, std::uint32_t size, void** out, std::uint32_t flags) override {
        return DoLock(offset, size, out, flags);
    }
    Result Unlock() override { return DoUnlock(); }
    std::uint32_t GetLength() const override { return length; }
    Format GetFormat() const override { return format; }
    const void* Identity() const override { return static_cast<const IIndexBuffer*>(this); }
    // Forgets every checked range at once: entries of an older generation count as empty.
    void OnWrite() override {
        if (rangeCount_ == 0) return;
        rangeCount_ = 0;
        if (++generation_ == 0) {  // wrapped: old entries could look current again
            std::fill(ranges_.begin(), ranges_.end(), CheckedRange{});
            generation_ = 1;
        }
    }

    void Written(std::uint32_t offset, std::uint32_t size, bool discarded) override;

    // Whether `count` indices from `start` lie inside the buffer, in the part written since
    // the last discard.
    bool Defined(std::uint32_t start, std::uint32_t count) const {
        const std::uint64_t size = format == kFmtIndex32 ? 4 : 2;
        return count != 0 && start * size >= definedBegin &&
               (std::uint64_t{start} + count) * size <= definedEnd;
    }
    // Bounds of every defined index (at most as tight as the indices: a rewrite that removes
    // the highest one leaves the bound as it was). One check against them clears any draw.
    std::uint32_t LowestBound() const { return lowestBound_; }
    std::uint32_t HighestBound() const { return highestBound_; }

    // Lowest and highest index among `count` indices from `start`, remembered until the
    // buffer is written again; false when they are not all defined.
    bool Range(std::uint32_t start, std::uint32_t count, std::uint32_t* lowest, std::uint32_t* highest);

    Format format;

private:
    // Checked ranges in an open-addressing table (a power of two, at most half full):
    // one probe per draw, no allocation once the draws of a frame have been seen.
    struct CheckedRange {
        std::uint32_t start = 0;
        std::uint32_t count = 0;
        std::uint32_t lowest = 0;
        std::uint32_t highest = 0;
        std::uint32_t generation = 0;  // not generation_: an empty slot
    };
    void Remember(const CheckedRange& range);
    std::vector<CheckedRange> ranges_;
    std::size_t rangeCount_ = 0;  // entries of the current generation
    std::uint32_t generation_ = 1;
    std::uint32_t lowestBound_ = 0;  // a new buffer holds zeros
    std::uint32_t highestBound_ = 0;
};

// ---------------------------------------------------------------------------
// Textures: CPU copies of every level.
class TextureBase;

class SurfaceImpl final : public ISurface {
public:
    SurfaceImpl(TextureBase* texture, std::uint32_t level) : texture_(texture), level_(level) {}
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    Result GetDesc(SurfaceDesc* desc) override;
    Result LockRect(LockedRect* locked, const Rect* rect, std::uint32_t flags) override;
    Result UnlockRect() override;
    ITexture* GetContainer() override;

private:
    TextureBase* texture_;
    std::uint32_t level_;
};

class TextureBase : public RefCounted<ITexture> {
public:
    TextureBase(DeviceBase* device, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                std::uint32_t usage, Format format, Pool pool);
    ~TextureBase() override;

    std::uint32_t GetLevelCount() const override { return lockableLevels; }
    Result GetLevelDesc(std::uint32_t level, SurfaceDesc* desc) override;
    Result GetSurfaceLevel(std::uint32_t level, ISurface** surface) override;
    Result LockRect(std::uint32_t level, LockedRect* locked, const Rect* rect, std::uint32_t flags) override;
    Result UnlockRect(std::uint32_t level) override;

    // Makes the CPU copies of the lockable levels (zero-filled); an implementation that
    // keeps none overrides it and locks through MapRect.
    virtual Result Allocate();
    // Hands out a locked rectangle of a level when there is no CPU copy.
    virtual Result MapRect(std::uint32_t level, const Rect& rect, std::uint32_t flags, LockedRect* locked) {
        (void)level;
        (void)rect;
        (void)flags;
        (void)locked;
        return kErrInvalidCall;
    }
    // Copies a locked rectangle of a level to the GPU.
    virtual void Upload(std::uint32_t level, const Rect& rect) {
        (void)level;
        (void)rect;
    }
    virtual void GenerateMips() {}

    std::uint32_t LevelWidth(std::uint32_t level) const { return std::max<std::uint32_t>(1, width >> level); }
    std::uint32_t LevelHeight(std::uint32_t level) const {
        return std::max<std::uint32_t>(1, height >> level);
    }
    std::uint32_t Pitch(std::uint32_t level) const { return LevelWidth(level) * FormatBytesPerPixel(format); }

    DeviceBase* device;
    std::uint32_t width, height;
    std::uint32_t chainLevels;     // levels the texture has
    std::uint32_t lockableLevels;  // levels that can be locked
    bool autoMips;
    std::uint32_t usage;
    Format format;
    Pool pool;
    std::vector<std::vector<std::uint8_t>>
        levels;  // CPU copies of the lockable levels, top row first (or none)
    struct LockState {
        bool locked = false;
        Rect rect;
        std::uint32_t flags = 0;
    };
    std::vector<LockState> locks;
    std::vector<std::unique_ptr<SurfaceImpl>> surfaces;

private:
    LiveCount live_;
};

class DeclarationBase : public RefCounted<IVertexDeclaration> {
public:
    DeclarationBase(DeviceBase* device, std::vector<VertexElement> elements);
    ~DeclarationBase() override;
    Result GetDeclaration(VertexElement* out, std::uint32_t* count) override;
    DeviceBase* device;
    std::vector<VertexElement> elements;  // without the end marker

private:
    LiveCount live_;
};

class ShaderCore {
public:
    ShaderCore(DeviceBase* device, ShaderStage stage, std::string source);
    virtual ~ShaderCore();
    ShaderCore(const ShaderCore&) = delete;
    ShaderCore& operator=(const ShaderCore&) = delete;
    DeviceBase* device;
    ShaderStage stage;
    std::string source;
    std::vector<std::string> uniforms;

private:
    LiveCount live_;
};

class VertexShaderBase : public RefCounted<IVertexShader>, public ShaderCore {
public:
    using ShaderCore::ShaderCore;
    ~VertexShaderBase() override;
};

class PixelShaderBase : public RefCounted<IPixelShader>, public ShaderCore {
public:
    using ShaderCore::ShaderCore;
    ~PixelShaderBase() override;
};

// ---------------------------------------------------------------------------
// The adapter's data and checks.
class AdapterBase : public RefCounted<IAdapter>, public ScriptHooks {
public:
    explicit AdapterBase(std::shared_ptr<NullScript> script)
        : ScriptHooks(std::move(script)), live_(Script()) {}

    std::uint32_t GetModeCount(Format format) override;
    Result EnumModes(Format format, std::uint32_t index, DisplayMode* mode) override;
    Result GetDisplayMode(DisplayMode* mode) override;
    Result GetIdentifier(AdapterIdentifier* identifier) override;
    Result CheckDeviceType(DeviceType type, Format displayFormat, Format backBufferFormat,
                           bool windowed) override;
    Result CheckDeviceFormat(DeviceType type, Format adapterFormat, std::uint32_t usage,
                             ResourceType resourceType, Format checkFormat) override;
    Result CheckDepthStencilMatch(DeviceType type, Format adapterFormat, Format renderTargetFormat,
                                  Format depthStencilFormat) override;
    Result GetDeviceCaps(DeviceType type, Caps* caps) override;
    Result CreateDevice(DeviceType type, void* window, std::uint32_t behaviourFlags, PresentParams* params,
                        IDevice** device) override;

    // Checks presentation parameters; lowers a back-buffer count above the limit.
    Result CheckParams(DeviceType type, PresentParams* params);
    bool TypeExists(DeviceType type) const { return type == kDeviceHal || (type == kDeviceRef && refDevice); }
    bool IsDepthFormat(Format f) const;
    bool IsTextureFormat(Format f) const;
    static bool IsDisplayFormat(Format f) {
        return f == kFmtX8R8G8B8 || f == kFmtR5G6B5 || f == kFmtX1R5G5B5;
    }

    // Data, filled by the implementation.
    std::vector<DisplayMode> modes;
    DisplayMode desktop;
    AdapterIdentifier identifier;
    Caps caps;
    bool refDevice = false;
    std::vector<Format> depthFormats;
    std::vector<Format> textureFormats;
    bool depthMatchBitDepth = false;
    std::uint32_t maxBackBuffers = 3;

protected:
    virtual Result NewDevice(DeviceType type, void* window, std::uint32_t behaviourFlags,
                             const PresentParams& params, IDevice** device) = 0;

private:
    LiveCount live_;
};

// ---------------------------------------------------------------------------
// The device's bound state and checks.

// Render states live in a fixed array; a state's slot is its place in kRenderStates.
inline constexpr RenderState kRenderStates[] = {
    kRsZEnable,   kRsFillMode,     kRsShadeMode,        kRsZWriteEnable, kRsAlphaTestEnable,
    kRsSrcBlend,  kRsDestBlend,    kRsCullMode,         kRsZFunc,        kRsAlphaRef,
    kRsAlphaFunc, kRsDitherEnable, kRsAlphaBlendEnable, kRsLighting};
inline constexpr unsigned kRenderStateCount = sizeof(kRenderStates) / sizeof(kRenderStates[0]);
// -1 for a state the device does not know.
constexpr int RenderStateSlot(std::uint32_t state) {
    for (unsigned i = 0; i < kRenderStateCount; ++i)
        if (kRenderStates[i] == state) return static_cast<int>(i);
    return -1;
}

// Sampler states per stage, likewise.
inline constexpr SamplerState kSamplerStates[] = {kSampAddressU, kSampAddressV, kSampMagFilter,
                                                  kSampMinFilter, kSampMipFilter};
inline constexpr unsigned kSamplerStateCount = sizeof(kSamplerStates) / sizeof(kSamplerStates[0]);
constexpr int SamplerStateSlot(std::uint32_t state) {  // -1 for an unknown state
    for (unsigned i = 0; i < kSamplerStateCount; ++i)
        if (kSamplerStates[i] == state) return static_cast<int>(i);
    return -1;
}

// What changed since the implementation last drew: set by the setters only when a value
// really changes, cleared by the implementation once it has sent the change.
enum DirtyBits : std::uint32_t {
    kDirtyProgram = 1u << 0,    // vertex or pixel shader
    kDirtyLayout = 1u << 1,     // declaration, streams or indices
    kDirtyRaster = 1u << 2,     // cull and fill mode
    kDirtyDepth = 1u << 3,      // z enable, z write, z function
    kDirtyBlend = 1u << 4,      // blend enable and factors
    kDirtyDither = 1u << 5,     // dither
    kDirtyAlphaTest = 1u << 6,  // alpha test enable, function, reference
    kDirtyViewport = 1u << 7,   // viewport and depth range
    kDirtyConstants = 1u << 8,  // a constant value
    kDirtyTarget = 1u << 9,     // framebuffer, scissor, stencil, colour mask
    kDirtyTexture0 = 1u << 16,  // texture of stage n: kDirtyTexture0 << n
    kDirtySampler0 = 1u << 24,  // sampler states of stage n: kDirtySampler0 << n
    kDirtyAll = 0xFFFFFFFFu,
};
static_assert(kMaxTextureStages <= 8, "one dirty bit per stage in each byte");

// Dirty bit of each render-state slot.
std::uint32_t RenderStateDirtyBit(unsigned slot);

struct StreamBinding {
    VertexBufferBase* buffer = nullptr;
    std::uint32_t offset = 0;
    std::uint32_t stride = 0;
    bool operator==(const StreamBinding&) const = default;
};

struct DrawCall {
    bool indexed = false;
    PrimitiveType type = kPtTriangleList;
    std::int32_t baseVertex = 0;  // start vertex of non-indexed draws
    std::uint32_t minIndex = 0;
    std::uint32_t numVertices = 0;
    std::uint32_t startIndex = 0;
    std::uint32_t primitiveCount = 0;
    std::uint32_t vertexCount = 0;  // vertices (non-indexed) or indices (indexed) read
};

// A constant's value on the device; version 0: never set. The version changes with the
// value, so a program knows whether it holds the latest one.
struct ConstantValue {
    std::array<float, 16> value{};
    std::uint32_t version = 0;
};

class DeviceBase : public RefCounted<IDevice>, public ScriptHooks, public IConstantSink {
public:
    DeviceBase(AdapterBase* adapter, DeviceType type, const PresentParams& params);
    ~DeviceBase() override;

    Result TestCooperativeLevel() override;
    Result Reset(PresentParams* params) override;
    Result GetDeviceCaps(Caps* caps) override;
    Result SetRenderState(RenderState state, std::uint32_t value) override;
    Result SetSamplerState(std::uint32_t stage, SamplerState state, std::uint32_t value) override;
    bool ShowCursor(bool show) override;
    Result SetViewport(const Viewport* viewport) override;
    Result GetViewport(Viewport* viewport) override;
    Result BeginScene() override;
    Result EndScene() override;
    Result Clear(std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil) override;
    Result Present() override;
    Result CreateVertexBuffer(std::uint32_t length, std::uint32_t usage, std::uint32_t fvf, Pool pool,
                              IVertexBuffer** buffer) override;
    Result CreateIndexBuffer(std::uint32_t length, std::uint32_t usage, Format format, Pool pool,
                             IIndexBuffer** buffer) override;
    Result CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
                         Format format, Pool pool, ITexture** texture) override;
    Result CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** decl) override;
    Result CompileShaderFromFile(const char* file, const char* entry, const char* profile, IBlob** code,
                                 IBlob** errors, IConstantTable** constants) override;
    Result CreateVertexShader(const IBlob* code, IVertexShader** shader) override;
    Result CreatePixelShader(const IBlob* code, IPixelShader** shader) override;
    Result LinkShaders(IVertexShader* vertexShader, IPixelShader* pixelShader, IBlob** errors) override;
    Result SetVertexDeclaration(IVertexDeclaration* decl) override;
    Result SetVertexShader(IVertexShader* shader) override;
    Result SetPixelShader(IPixelShader* shader) override;
    Result SetStreamSource(std::uint32_t stream, IVertexBuffer* buffer, std::uint32_t offset,
                           std::uint32_t stride) override;
    Result SetIndices(IIndexBuffer* buffer) override;
    Result SetTexture(std::uint32_t stage, ITexture* texture) override;
    Result DrawPrimitive(PrimitiveType type, std::uint32_t startVertex,
                         std::uint32_t primitiveCount) override;
    Result DrawIndexedPrimitive(PrimitiveType type, std::int32_t baseVertex, std::uint32_t minIndex,
                                std::uint32_t numVertices, std::uint32_t startIndex,
                                std::uint32_t primitiveCount) override;
    Result ReadBackBuffer(std::vector<std::uint8_t>* rgba, std::uint32_t* width,
                          std::uint32_t* height) override;

    Result SetConstantMatrix(std::uint32_t id, const float* matrix16) override;
    void ForgetTable(ConstantTable* table) override;

    // Makes the back buffer after construction; on failure the caller releases the device.
    Result Init();

    // Called by dying resources: drop every binding to them.
    void Forget(const void* object);

    // Value of a sampler state as last set (the defaults before that).
    std::uint32_t SamplerValue(std::uint32_t stage, SamplerState state) const {
        return samplerStates_[stage][static_cast<unsigned>(SamplerStateSlot(state))];
    }

    Caps caps;

protected:
    // GPU work of the implementation. Each is called after the checks passed.
    virtual Result ApplyParams(const PresentParams& params) = 0;  // (re)make the back buffer
    virtual Result DoClear(std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil) = 0;
    virtual Result DoPresent() = 0;
    virtual Result DoDraw(const DrawCall& draw) = 0;
    virtual Result DoReadBack(std::vector<std::uint8_t>* rgba) = 0;  // bottom-up not allowed: top row first
    virtual void DoShowCursor(bool show) = 0;
    virtual VertexBufferBase* NewVertexBuffer(std::uint32_t length, std::uint32_t usage, std::uint32_t fvf,
                                              Pool pool) = 0;
    virtual IndexBufferBase* NewIndexBuffer(std::uint32_t length, std::uint32_t usage, Format format,
                                            Pool pool) = 0;
    virtual TextureBase* NewTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                    std::uint32_t usage, Format format, Pool pool) = 0;
    virtual Result CompileCheck(ShaderStage stage, const std::string& source, const std::string& file,
                                std::string* log) = 0;
    virtual VertexShaderBase* NewVertexShader(const std::string& source) = 0;
    virtual PixelShaderBase* NewPixelShader(const std::string& source) = 0;
    // Links the pair (both of this device); kErrFail with the linker's text in *log.
    virtual Result DoLinkShaders(VertexShaderBase* vertexShader, PixelShaderBase* pixelShader,
                                 std::string* log) = 0;
    virtual void OnForget(const void* object) { (void)object; }

    // Value of a render state as last set (the defaults before that), by slot.
    std::uint32_t RenderStateAt(unsigned slot) const { return renderStates_[slot]; }

    AdapterBase* adapter_;
    DeviceType type_;
    PresentParams params_;
    bool hasDepth_ = false;
    bool hasStencil_ = false;
    bool inScene_ = false;
    bool cursorShown_ = true;
    Viewport viewport_;
    std::array<std::uint32_t, kRenderStateCount> renderStates_{};
    std::array<std::array<std::uint32_t, kSamplerStateCount>, kMaxTextureStages> samplerStates_{};
    DeclarationBase* declaration_ = nullptr;
    VertexShaderBase* vertexShader_ = nullptr;
    PixelShaderBase* pixelShader_ = nullptr;
    std::array<StreamBinding, kMaxStreams> streams_{};
    IndexBufferBase* indices_ = nullptr;
    std::array<TextureBase*, kMaxTextureStages> textures_{};
    std::vector<ConstantValue> constants_;  // indexed by constant id
    std::uint32_t dirty_ = kDirtyAll;

private:
    Result Draw(const DrawCall& draw);
    void RecordDraw(const DrawCall& draw);
    void StoreParams(const PresentParams& params);
    void StoreRenderState(unsigned slot, std::uint32_t value);
    // Binds `object` (an object of this device, or null) into `slot` and marks `dirtyBit`
    // on a change. The object's type is looked at only when it is not the one bound already.
    template <class Base, class Interface>
    Result Bind(Interface* object, Base*& slot, std::uint32_t dirtyBit) {
        if (object == static_cast<Interface*>(slot)) return kOk;
        auto* b = dynamic_cast<Base*>(object);
        if (object != nullptr && (b == nullptr || b->device != this)) return kErrInvalidCall;
        slot = b;
        dirty_ |= dirtyBit;
        return kOk;
    }
    // Clears `slot` and marks `dirtyBit` when it holds the dying `object`.
    template <class Interface, class Base>
    void Unbind(Base*& slot, const void* object, std::uint32_t dirtyBit) {
        if (slot != nullptr && static_cast<const Interface*>(slot) == object) {
            slot = nullptr;
            dirty_ |= dirtyBit;
        }
    }
    std::vector<ConstantTable*> tables_;  // tables made here, told when the device dies
    LiveCount live_;
};

}  // namespace plat::gfx::detail
