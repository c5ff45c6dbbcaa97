#pragma once
// Values and records of the graphics stand-in. The numbers are the ones the
// renderer stores, compares and passes through, so they keep their historic values.

#include <cstdint>
#include <string>

namespace plat::gfx {

// ---------------------------------------------------------------------------
// Results: 0 is success, failures are negative 32-bit values.
using Result = std::int32_t;

inline constexpr Result kOk = 0;
inline constexpr Result kErrFail = static_cast<Result>(0x80004005u);         // generic failure
inline constexpr Result kErrOutOfMemory = static_cast<Result>(0x8007000Eu);  // system memory
inline constexpr Result kErrFileNotFound = static_cast<Result>(0x80070002u);
inline constexpr Result kErrOutOfVideoMemory = static_cast<Result>(0x8876017Cu);
inline constexpr Result kErrDriverInternal = static_cast<Result>(0x88760827u);
inline constexpr Result kErrDeviceLost = static_cast<Result>(0x88760868u);
inline constexpr Result kErrDeviceNotReset = static_cast<Result>(0x88760869u);
inline constexpr Result kErrNotAvailable = static_cast<Result>(0x8876086Au);
inline constexpr Result kErrInvalidCall = static_cast<Result>(0x8876086Cu);

inline constexpr bool Failed(Result r) {
    return r < 0;
}
inline constexpr bool Succeeded(Result r) {
    return r >= 0;
}

// ---------------------------------------------------------------------------
// Surface, depth and index formats.
enum Format : std::uint32_t {
    kFmtUnknown = 0,
    kFmtR8G8B8 = 20,
    kFmtA8R8G8B8 = 21,
    kFmtX8R8G8B8 = 22,
    kFmtR5G6B5 = 23,
    kFmtX1R5G5B5 = 24,
    kFmtA1R5G5B5 = 25,
    kFmtA8P8 = 40,
    kFmtP8 = 41,
    kFmtD16Lockable = 70,
    kFmtD32 = 71,
    kFmtD15S1 = 73,
    kFmtD24S8 = 75,
    kFmtD24X8 = 77,
    kFmtD24X4S4 = 79,
    kFmtD16 = 80,
    kFmtD32FLockable = 82,
    kFmtD24FS8 = 83,
    kFmtIndex16 = 101,
    kFmtIndex32 = 102,
};

// Bytes per pixel of a colour format (0 for formats without a plain layout).
// Memory layouts are little-endian words: A8R8G8B8 is the 32-bit word 0xAARRGGBB,
// R5G6B5 the 16-bit word rrrrrggggggbbbbb, A1R5G5B5 arrrrrgggggbbbbb, R8G8B8 bytes B, G, R.
unsigned FormatBytesPerPixel(Format format);

enum DeviceType : std::uint32_t {
    kDeviceHal = 1,
    kDeviceRef = 2,
    kDeviceSw = 3,
};

enum ResourceType : std::uint32_t {
    kResSurface = 1,
    kResVolume = 2,
    kResTexture = 3,
    kResVolumeTexture = 4,
    kResCubeTexture = 5,
    kResVertexBuffer = 6,
    kResIndexBuffer = 7,
};

// Usage bits of buffers, textures and format checks.
enum Usage : std::uint32_t {
    kUsageRenderTarget = 0x1,
    kUsageDepthStencil = 0x2,
    kUsageWriteOnly = 0x8,
    kUsageDynamic = 0x200,
    kUsageAutoGenMipmap = 0x400,
};

enum Pool : std::uint32_t {
    kPoolDefault = 0,
    kPoolManaged = 1,
    kPoolSystemMem = 2,
    kPoolScratch = 3,
};

// Lock flags of buffers and texture levels.
enum LockFlags : std::uint32_t {
    kLockReadOnly = 0x10,
    kLockNoSysLock = 0x800,
    kLockNoOverwrite = 0x1000,
    kLockDiscard = 0x2000,
};

// Clear flags.
enum ClearFlags : std::uint32_t {
    kClearTarget = 0x1,
    kClearZBuffer = 0x2,
    kClearStencil = 0x4,
};

// Device creation behaviour.
enum CreateFlags : std::uint32_t {
    kCreateSoftwareVertexProcessing = 0x20,
    kCreateHardwareVertexProcessing = 0x40,
};

enum SwapEffect : std::uint32_t {
    kSwapDiscard = 1,
    kSwapFlip = 2,
    kSwapCopy = 3,
};

inline constexpr std::uint32_t kPresentFlagDiscardDepthStencil = 0x2;

// Presentation intervals (also the caps bits of `Caps::presentationIntervals`).
inline constexpr std::uint32_t kPresentIntervalDefault = 0x0;
inline constexpr std::uint32_t kPresentIntervalOne = 0x1;
inline constexpr std::uint32_t kPresentIntervalImmediate = 0x80000000u;

// ---------------------------------------------------------------------------
// Render states the renderer sets, with their values.
enum RenderState : std::uint32_t {
    kRsZEnable = 7,
    kRsFillMode = 8,
    kRsShadeMode = 9,
    kRsZWriteEnable = 14,
    kRsAlphaTestEnable = 15,
    kRsSrcBlend = 19,
    kRsDestBlend = 20,
    kRsCullMode = 22,
    kRsZFunc = 23,
    kRsAlphaRef = 24,
    kRsAlphaFunc = 25,
    kRsDitherEnable = 26,
    kRsAlphaBlendEnable = 27,
    kRsLighting = 137,
};

enum FillMode : std::uint32_t { kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3 };
enum ShadeMode : std::uint32_t { kShadeFlat = 1, kShadeGouraud = 2 };
enum CullMode : std::uint32_t { kCullNone = 1, kCullCw = 2, kCullCcw = 3 };

enum CompareFunc : std::uint32_t {
    kCmpNever = 1,
    kCmpLess = 2,
    kCmpEqual = 3,
    kCmpLessEqual = 4,
    kCmpGreater = 5,
    kCmpNotEqual = 6,
    kCmpGreaterEqual = 7,
    kCmpAlways = 8,
};

enum Blend : std::uint32_t {
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSrcColor = 3,
    kBlendInvSrcColor = 4,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
    kBlendDestAlpha = 7,
    kBlendInvDestAlpha = 8,
    kBlendDestColor = 9,
    kBlendInvDestColor = 10,
};

// Sampler states and texture filters.
enum SamplerState : std::uint32_t {
    kSampAddressU = 1,
    kSampAddressV = 2,
    kSampMagFilter = 5,
    kSampMinFilter = 6,
    kSampMipFilter = 7,
};

enum TextureFilter : std::uint32_t { kTexfNone = 0, kTexfPoint = 1, kTexfLinear = 2 };
enum TextureAddress : std::uint32_t { kTaddressWrap = 1, kTaddressMirror = 2, kTaddressClamp = 3 };

inline constexpr unsigned kMaxTextureStages = 8;
inline constexpr unsigned kMaxStreams = 4;

enum PrimitiveType : std::uint32_t {
    kPtPointList = 1,
    kPtLineList = 2,
    kPtLineStrip = 3,
    kPtTriangleList = 4,
    kPtTriangleStrip = 5,
    kPtTriangleFan = 6,
};

// ---------------------------------------------------------------------------
// Vertex declarations.
enum DeclType : std::uint8_t {
    kDeclFloat1 = 0,
    kDeclFloat2 = 1,
    kDeclFloat3 = 2,
    kDeclFloat4 = 3,
    kDeclColor = 4,  // packed 32-bit colour: bytes blue, green, red, alpha
    kDeclUByte4 = 5,
    kDeclShort2 = 6,
    kDeclShort4 = 7,
    kDeclUByte4N = 8,
    kDeclShort2N = 9,
    kDeclShort4N = 10,
    kDeclUShort2N = 11,
    kDeclUShort4N = 12,
    kDeclUDec3 = 13,
    kDeclDec3N = 14,
    kDeclFloat16x2 = 15,
    kDeclFloat16x4 = 16,
    kDeclUnused = 17,
};

enum DeclMethod : std::uint8_t { kDeclMethodDefault = 0 };

enum DeclUsage : std::uint8_t {
    kDeclUsagePosition = 0,
    kDeclUsageBlendWeight = 1,
    kDeclUsageBlendIndices = 2,
    kDeclUsageNormal = 3,
    kDeclUsagePSize = 4,
    kDeclUsageTexCoord = 5,
    kDeclUsageTangent = 6,
    kDeclUsageBinormal = 7,
    kDeclUsageTessFactor = 8,
    kDeclUsagePositionT = 9,
    kDeclUsageColor = 10,
    kDeclUsageFog = 11,
    kDeclUsageDepth = 12,
    kDeclUsageSample = 13,
};

// One element of a vertex declaration; an array of them ends with `kDeclEnd`.
struct VertexElement {
    std::uint16_t stream;
    std::uint16_t offset;
    std::uint8_t type;    // DeclType
    std::uint8_t method;  // DeclMethod
    std::uint8_t usage;   // DeclUsage
    std::uint8_t usageIndex;
};
static_assert(sizeof(VertexElement) == 8, "VertexElement keeps its 8-byte layout");

inline constexpr VertexElement kDeclEnd = {0xFF, 0, kDeclUnused, 0, 0, 0};
inline constexpr unsigned kMaxDeclElements = 64;  // plus the end marker

// Fixed attribute locations of the shader inputs, chosen by usage:
//   0 position (position and transformed position), 1 blend weights, 2 blend indices,
//   3 normal, 4 colour 0 (diffuse), 5 colour 1 (specular), 6 tangent, 7 binormal,
//   8 + n texture coordinates n (n = 0..7).
// An input missing from the declaration reads (0, 0, 0, 1), except colour 0 which
// reads white (1, 1, 1, 1). Point size, fog, depth, sample and tessellation factor
// elements are accepted and not fed to the shaders.
// Shaders read texture stage n through a `sampler2D` uniform named "Texture<n>".
inline constexpr int kAttribPosition = 0;
inline constexpr int kAttribBlendWeight = 1;
inline constexpr int kAttribBlendIndices = 2;
inline constexpr int kAttribNormal = 3;
inline constexpr int kAttribColor0 = 4;
inline constexpr int kAttribColor1 = 5;
inline constexpr int kAttribTangent = 6;
inline constexpr int kAttribBinormal = 7;
inline constexpr int kAttribTexCoord0 = 8;

// Attribute location of an element's usage and usage index, or -1 when not fed.
int AttributeLocation(std::uint8_t usage, std::uint8_t usageIndex);

// Size in bytes of a declaration type, 0 for unknown types.
unsigned DeclTypeSize(std::uint8_t type);

// ---------------------------------------------------------------------------
// Records.

struct DisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refreshRate = 0;  // hertz
    Format format = kFmtUnknown;
};

struct AdapterIdentifier {
    std::string driver;
    std::string description;
    std::uint8_t deviceIdentifier[16] = {};  // stable for one adapter and driver
};

// Capability bits.
inline constexpr std::uint32_t kDevCapsHwTransformAndLight = 0x10000;
inline constexpr std::uint32_t kRasterCapsDither = 0x1;
inline constexpr std::uint32_t kTextureCapsPow2 = 0x2;
inline constexpr std::uint32_t kTextureCapsSquareOnly = 0x20;

struct Caps {
    DeviceType deviceType = kDeviceHal;
    std::uint32_t devCaps = 0;
    std::uint32_t presentationIntervals = 0;
    std::uint32_t rasterCaps = 0;
    std::uint32_t textureCaps = 0;
    std::uint32_t maxTextureWidth = 0;
    std::uint32_t maxTextureHeight = 0;
};

struct PresentParams {
    std::uint32_t backBufferWidth = 0;
    std::uint32_t backBufferHeight = 0;
    Format backBufferFormat = kFmtUnknown;
    std::uint32_t backBufferCount = 1;  // 1 to 3; a device may lower it
    std::uint32_t multiSampleType = 0;
    std::uint32_t multiSampleQuality = 0;
    SwapEffect swapEffect = kSwapDiscard;
    void* deviceWindow = nullptr;  // the SDL window (made with SDL_WINDOW_OPENGL)
    bool windowed = true;
    bool enableAutoDepthStencil = false;
    Format autoDepthStencilFormat = kFmtUnknown;
    std::uint32_t flags = 0;
    std::uint32_t fullScreenRefreshRate = 0;
    std::uint32_t presentationInterval = kPresentIntervalDefault;
};

struct Viewport {
    std::uint32_t x = 0;  // left, pixels from the back buffer's left edge
    std::uint32_t y = 0;  // top, pixels from the back buffer's top edge
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct LockedRect {
    std::int32_t pitch = 0;  // bytes from one row to the next
    void* bits = nullptr;    // first byte of the locked rectangle's top row
};

struct SurfaceDesc {
    Format format = kFmtUnknown;
    ResourceType type = kResSurface;
    std::uint32_t usage = 0;
    Pool pool = kPoolDefault;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace plat::gfx
