#pragma once
// The null graphics adapter: everything in CPU memory, nothing drawn. It reports what
// its script says (modes, caps, formats, back-buffer limit, lost state), fails the
// calls it is told to fail with the code it is given, and records the calls made,
// so the renderer's logic can be tested without a display.

#include "plat/gfx/GfxDevice.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat::gfx {

// Calls that a script can make fail.
enum class NullOp {
    EnumModes,
    GetDisplayMode,
    GetIdentifier,
    CheckDeviceType,
    CheckDeviceFormat,
    CheckDepthStencilMatch,
    AdapterGetDeviceCaps,
    CreateDevice,
    TestCooperativeLevel,
    Reset,
    GetDeviceCaps,
    SetRenderState,
    SetSamplerState,
    SetViewport,
    BeginScene,
    EndScene,
    Clear,
    Present,
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateTexture,
    CreateVertexDeclaration,
    CompileShaderFromFile,
    CreateVertexShader,
    CreatePixelShader,
    LinkShaders,
    LockBuffer,
    UnlockBuffer,
    LockRect,
    UnlockRect,
    GetSurfaceLevel,
    SetMatrix,
    DrawPrimitive,
    DrawIndexedPrimitive,
};

// The lost state the null device reports.
enum class NullLostState {
    None,      // working
    Lost,      // Present, TestCooperativeLevel and Reset give kErrDeviceLost
    NotReset,  // Present and TestCooperativeLevel give kErrDeviceNotReset; Reset recovers
};

// One recorded call: the operation's name, its integer arguments in order, its result.
struct NullCall {
    std::string op;
    std::vector<std::int64_t> args;
    std::string text;  // a name or file the call was given, if any
    Result result = kOk;
};

// One draw as the device saw it.
struct NullDraw {
    bool indexed = false;
    PrimitiveType type = kPtTriangleList;
    std::int32_t baseVertex = 0;  // start vertex for non-indexed draws
    std::uint32_t minIndex = 0;
    std::uint32_t numVertices = 0;
    std::uint32_t startIndex = 0;
    std::uint32_t primitiveCount = 0;
    std::map<std::string, std::array<float, 16>> constants;  // matrices set at the draw
    std::map<std::uint32_t, std::uint32_t> renderStates;     // render states at the draw
    const void* declaration = nullptr;                       // bound objects at the draw
    const void* vertexShader = nullptr;
    const void* pixelShader = nullptr;
    std::array<const void*, kMaxStreams> streams = {};
    std::array<std::uint32_t, kMaxStreams> strides = {};
    const void* indices = nullptr;
    std::array<const void*, kMaxTextureStages> textures = {};
};

// One buffer upload (an unlock that was not read-only).
struct NullUpload {
    const void* buffer = nullptr;  // the IVertexBuffer / IIndexBuffer / ITexture
    std::uint32_t offset = 0;      // bytes (texture: level)
    std::uint32_t size = 0;        // bytes
    std::uint32_t flags = 0;       // the lock flags
};

// Script and record shared by a null adapter, its devices and the test. What the
// adapter reports is read when the adapter is made; the lost state and the failures
// are read at each call.
struct NullScript {
    // --- What the adapter reports -------------------------------------------------
    bool failCreate = false;  // CreateNullAdapter gives null
    std::vector<DisplayMode> modes = {
        {640, 480, 60, kFmtX8R8G8B8},  {800, 600, 60, kFmtX8R8G8B8}, {800, 600, 75, kFmtX8R8G8B8},
        {1024, 768, 60, kFmtX8R8G8B8}, {640, 480, 60, kFmtR5G6B5},   {800, 600, 60, kFmtR5G6B5},
    };
    DisplayMode desktop = {1024, 768, 60, kFmtX8R8G8B8};
    AdapterIdentifier identifier = {
        "null", "Null graphics adapter", {0x6E, 0x75, 0x6C, 0x6C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    Caps caps = {kDeviceHal,
                 kDevCapsHwTransformAndLight,
                 kPresentIntervalOne | kPresentIntervalImmediate,
                 kRasterCapsDither,
                 0,
                 2048,
                 2048};
    bool refDevice = true;  // the reference device type exists too
    std::vector<Format> depthFormats = {kFmtD16, kFmtD24X8, kFmtD24S8};
    std::vector<Format> textureFormats = {kFmtR5G6B5, kFmtX1R5G5B5, kFmtA1R5G5B5, kFmtX8R8G8B8, kFmtA8R8G8B8};
    bool depthMatchBitDepth = false;   // 16-bit colour takes only 16-bit depth and back
    std::uint32_t maxBackBuffers = 3;  // more are lowered to this, with kErrInvalidCall
    NullLostState lost = NullLostState::None;

    // --- Failures -----------------------------------------------------------------
    struct Failure {
        NullOp op;
        Result code;
        int times;                              // calls still to fail; negative: always
        std::optional<std::uint32_t> firstArg;  // only calls whose first argument is this
    };
    std::vector<Failure> failures;
    // Fails the next `times` calls of op (whose first integer argument is firstArg, when given).
    void Fail(NullOp op, Result code, int times = 1, std::optional<std::uint32_t> firstArg = std::nullopt) {
        failures.push_back({op, code, times, firstArg});
    }

    // --- Record -----------------------------------------------------------------------
    std::vector<NullCall> calls;  // every device call, in order
    std::vector<NullDraw> draws;
    std::vector<NullUpload> uploads;
    std::map<std::uint32_t, std::uint32_t> renderStates;                             // current values
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> samplerStates;  // (stage, state)
    std::map<std::string, std::array<float, 16>> constants;                          // matrices set by name
    bool cursorShown = true;
    std::uint32_t presents = 0;
    std::uint32_t liveObjects = 0;  // adapters, devices and resources not yet destroyed

    // Number of recorded calls of op.
    std::size_t Count(const std::string& op) const {
        std::size_t n = 0;
        for (const NullCall& c : calls)
            if (c.op == op) ++n;
        return n;
    }
};

// A null adapter driven by `script`; null when the script says creation fails.
IAdapter* CreateNullAdapter(std::shared_ptr<NullScript> script);

}  // namespace plat::gfx
