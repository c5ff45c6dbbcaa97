#pragma once
// The graphics device stand-in: an adapter, the device made on it and the device's
// resource objects. Two implementations share this interface: OpenGL 3.3 core
// (CreateGLAdapter) and a null device in CPU memory (NullAdapter.h).
//
// Conventions kept from the interface the renderer was written for:
// - Every object is reference counted. Create functions hand out one reference;
//   Release returns the references left, so a non-zero count after the owner's last
//   Release tells of a leak. Each resource holds a reference on its device and the
//   device one on its adapter. Binding (stream source, indices, texture, shaders,
//   declaration) adds no reference; releasing a bound object unbinds it.
// - Matrices are 16 floats, column after column, for column vectors (p' = M p);
//   they reach the shaders unchanged. Clip-space depth runs from 0 to 1.
// - Viewports, rectangles and read-backs count rows from the top; texture row 0 is
//   the image top and is sampled at v = 0.
// - "Cull counter-clockwise" culls the triangles that appear counter-clockwise on screen.
// - A clear ignores the write masks and clears the viewport rectangle.
// - Alpha test runs in the fragment stage on the shader's output alpha.
//
// Shader files are GLSL 3.30. Vertex inputs use `layout(location = N)` with the
// locations of GfxTypes.h (kAttribPosition ...); the fragment stage writes one
// `out vec4` colour; matrix constants are `uniform mat4` set by name through the
// constant table; stage n is read through `uniform sampler2D Texture<n>`. Constant
// values belong to the device, by name, and reach every shader pair that declares them.
//
// What calls cost: setting a state to the value it has, binding the object already
// bound or setting a constant to the value it has sends nothing; a draw sends GL only
// what changed since the previous draw. A constant name is resolved once, when its
// table is made; an index range is checked once, until its buffer is written again.
// Code that changes GL state on the GL device's context says so (GLInternal.h).
//
// The GL device renders on the window given to CreateDevice; release the device
// before destroying that window. Present shows the back buffer scaled to the window,
// keeping its aspect, centred between black bars. Full screen never changes the
// display's mode: the window covers the desktop, and leaving full screen gives the
// window back its place.

#include "plat/gfx/GfxTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat::gfx {

class IRefCounted {
public:
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;  // references left; the object is gone at 0

protected:
    virtual ~IRefCounted() = default;
};

// A block of bytes: compiled shader code or compiler messages (NUL-terminated text).
class IBlob : public IRefCounted {
public:
    virtual const void* GetBufferPointer() const = 0;
    virtual std::size_t GetBufferSize() const = 0;
};

class IDevice;

// Constants of a compiled shader, set by name, or by a handle resolved once from the
// name so per-draw code compares no names.
class IConstantTable : public IRefCounted {
public:
    // Sets the matrix constant `name` (16 floats as stated above) on the device.
    // A name the shader does not declare changes nothing and returns kErrInvalidCall;
    // a declared constant that the compiled code does not use is accepted and ignored.
    virtual Result SetMatrix(IDevice* device, const char* name, const float* matrix16) = 0;
    // The handle of the constant `name`, or -1 when the shader does not declare it.
    virtual int GetConstantHandle(const char* name) const = 0;
    // SetMatrix through a handle of this table; -1 or any other handle it did not give
    // changes nothing and returns kErrInvalidCall.
    virtual Result SetMatrixByHandle(IDevice* device, int handle, const float* matrix16) = 0;
};

class IVertexBuffer : public IRefCounted {
public:
    // Locks `size` bytes at `offset` (size 0: to the end). kLockReadOnly does not upload
    // at unlock; kLockDiscard (dynamic buffers) drops the old contents first, so only what
    // is written from then on is defined; kLockNoOverwrite promises not to touch data in
    // use and never waits for the GPU. One lock at a time.
    virtual Result Lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags) = 0;
    virtual Result Unlock() = 0;  // uploads the locked range unless read-only
    virtual std::uint32_t GetLength() const = 0;
};

class IIndexBuffer : public IRefCounted {
public:
    virtual Result Lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags) = 0;
    virtual Result Unlock() = 0;
    virtual std::uint32_t GetLength() const = 0;
    virtual Format GetFormat() const = 0;  // kFmtIndex16 or kFmtIndex32
};

class ITexture;

// One mip level of a texture. Shares the texture's reference count.
class ISurface : public IRefCounted {
public:
    virtual Result GetDesc(SurfaceDesc* desc) = 0;
    virtual Result LockRect(LockedRect* locked, const Rect* rect, std::uint32_t flags) = 0;
    virtual Result UnlockRect() = 0;
    virtual ITexture* GetContainer() = 0;  // adds no reference
};

class ITexture : public IRefCounted {
public:
    // Levels that can be locked: 1 for an automatically mipmapped texture.
    virtual std::uint32_t GetLevelCount() const = 0;
    virtual Result GetLevelDesc(std::uint32_t level, SurfaceDesc* desc) = 0;
    virtual Result GetSurfaceLevel(std::uint32_t level, ISurface** surface) = 0;
    // Locks a rectangle of a level (null: the whole level). Unlock uploads it, and
    // unlocking level 0 of an automatically mipmapped texture regenerates the chain.
    // A default-pool texture that is not dynamic cannot be locked.
    virtual Result LockRect(std::uint32_t level, LockedRect* locked, const Rect* rect,
                            std::uint32_t flags) = 0;
    virtual Result UnlockRect(std::uint32_t level) = 0;
};

class IVertexDeclaration : public IRefCounted {
public:
    // Copies the elements including the end marker; *count gets their number.
    virtual Result GetDeclaration(VertexElement* elements, std::uint32_t* count) = 0;
};

class IVertexShader : public IRefCounted {};
class IPixelShader : public IRefCounted {};

class IDevice : public IRefCounted {
public:
    // kOk, kErrDeviceLost (cannot be reset yet) or kErrDeviceNotReset (reset now).
    virtual Result TestCooperativeLevel() = 0;
    // New presentation parameters; a back-buffer count above what the device offers is
    // lowered in `params` and the call fails with kErrInvalidCall.
    virtual Result Reset(PresentParams* params) = 0;
    virtual Result GetDeviceCaps(Caps* caps) = 0;

    virtual Result SetRenderState(RenderState state, std::uint32_t value) = 0;
    virtual Result SetSamplerState(std::uint32_t stage, SamplerState state, std::uint32_t value) = 0;
    virtual bool ShowCursor(bool show) = 0;  // the previous setting

    virtual Result SetViewport(const Viewport* viewport) = 0;
    virtual Result GetViewport(Viewport* viewport) = 0;
    virtual Result BeginScene() = 0;  // fails inside a scene
    virtual Result EndScene() = 0;    // fails outside a scene
    // Clears the viewport rectangle; colour is 0xAARRGGBB. kClearZBuffer needs a depth
    // buffer, kClearStencil a stencil part, and z must lie in [0, 1].
    virtual Result Clear(std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil) = 0;
    virtual Result Present() = 0;  // fails inside a scene

    virtual Result CreateVertexBuffer(std::uint32_t length, std::uint32_t usage, std::uint32_t fvf, Pool pool,
                                      IVertexBuffer** buffer) = 0;
    virtual Result CreateIndexBuffer(std::uint32_t length, std::uint32_t usage, Format format, Pool pool,
                                     IIndexBuffer** buffer) = 0;
    // levels 0: the whole chain. Formats R5G6B5, X1R5G5B5, A1R5G5B5, X8R8G8B8, A8R8G8B8.
    virtual Result CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                 std::uint32_t usage, Format format, Pool pool, ITexture** texture) = 0;
    // Elements up to the end marker (at most kMaxDeclElements).
    virtual Result CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** decl) = 0;

    // Compiles a GLSL 3.30 file with entry "main" for profile "vs_2_0" (vertex) or
    // "ps_2_0" (fragment). On success *code gets the code for Create*Shader and
    // *constants its constant table; on failure *errors (when asked for) gets the
    // compiler's text. Any out pointer may be null.
    virtual Result CompileShaderFromFile(const char* file, const char* entry, const char* profile,
                                         IBlob** code, IBlob** errors, IConstantTable** constants) = 0;
    virtual Result CreateVertexShader(const IBlob* code, IVertexShader** shader) = 0;
    virtual Result CreatePixelShader(const IBlob* code, IPixelShader** shader) = 0;
    // Links a vertex and a pixel shader of this device into the program that draws with
    // both, as a draw with them bound would: kErrFail when they do not link (then
    // *errors, when asked for, gets the linker's text), kErrInvalidCall for a missing
    // shader or one of another device. A pair is linked once: draws use the program
    // made here, and a pair that does not link is not tried again.
    virtual Result LinkShaders(IVertexShader* vertexShader, IPixelShader* pixelShader, IBlob** errors) = 0;

    virtual Result SetVertexDeclaration(IVertexDeclaration* decl) = 0;
    virtual Result SetVertexShader(IVertexShader* shader) = 0;
    virtual Result SetPixelShader(IPixelShader* shader) = 0;
    virtual Result SetStreamSource(std::uint32_t stream, IVertexBuffer* buffer, std::uint32_t offset,
                                   std::uint32_t stride) = 0;
    virtual Result SetIndices(IIndexBuffer* buffer) = 0;
    virtual Result SetTexture(std::uint32_t stage, ITexture* texture) = 0;

    // Draws inside a scene with the bound declaration, shaders, streams and textures.
    // Non-indexed: vertices from startVertex. Indexed: index i of the index buffer from
    // startIndex reads vertex baseVertex + i; minIndex and numVertices give the range
    // used. A range outside the bound buffers, or indices left undefined by a discard,
    // fail with kErrInvalidCall.
    virtual Result DrawPrimitive(PrimitiveType type, std::uint32_t startVertex,
                                 std::uint32_t primitiveCount) = 0;
    virtual Result DrawIndexedPrimitive(PrimitiveType type, std::int32_t baseVertex, std::uint32_t minIndex,
                                        std::uint32_t numVertices, std::uint32_t startIndex,
                                        std::uint32_t primitiveCount) = 0;

    // For tests: the back buffer as RGBA bytes, top row first.
    virtual Result ReadBackBuffer(std::vector<std::uint8_t>* rgba, std::uint32_t* width,
                                  std::uint32_t* height) = 0;
};

class IAdapter : public IRefCounted {
public:
    // Display modes of one format (X8R8G8B8, R5G6B5 or X1R5G5B5; formats with alpha
    // are not display formats and have none).
    virtual std::uint32_t GetModeCount(Format format) = 0;
    virtual Result EnumModes(Format format, std::uint32_t index, DisplayMode* mode) = 0;
    virtual Result GetDisplayMode(DisplayMode* mode) = 0;  // the desktop
    virtual Result GetIdentifier(AdapterIdentifier* identifier) = 0;
    virtual Result CheckDeviceType(DeviceType type, Format displayFormat, Format backBufferFormat,
                                   bool windowed) = 0;
    // Depth formats (usage kUsageDepthStencil, kResSurface) and texture formats (kResTexture).
    virtual Result CheckDeviceFormat(DeviceType type, Format adapterFormat, std::uint32_t usage,
                                     ResourceType resourceType, Format checkFormat) = 0;
    virtual Result CheckDepthStencilMatch(DeviceType type, Format adapterFormat, Format renderTargetFormat,
                                          Format depthStencilFormat) = 0;
    virtual Result GetDeviceCaps(DeviceType type, Caps* caps) = 0;
    // window: an SDL_Window* made with SDL_WINDOW_OPENGL (the null device ignores it).
    virtual Result CreateDevice(DeviceType type, void* window, std::uint32_t behaviourFlags,
                                PresentParams* params, IDevice** device) = 0;
};

// The OpenGL adapter of the default display; null when video or OpenGL 3.3 core is
// not available.
IAdapter* CreateGLAdapter();

}  // namespace plat::gfx
