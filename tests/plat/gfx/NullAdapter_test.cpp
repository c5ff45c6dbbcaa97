// The null graphics device: what it reports, its argument checks, lock rules,
// scripted failures, lost states, reference counts and the call record.

#include "plat/gfx/NullAdapter.h"
#include "NullGraphics.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace plat::gfx;

namespace {

// Returns a fresh copy each call, so a test can change any field before making a device. The
// default is a windowed 64 x 32 back buffer in X8R8G8B8 with an automatic D24X8 depth buffer.
// D24X8 has no stencil, which the stencil-clear checks depend on.
PresentParams Windowed(std::uint32_t w = 64, std::uint32_t h = 32) {
    PresentParams p;
    p.backBufferWidth = w;
    p.backBufferHeight = h;
    p.backBufferFormat = kFmtX8R8G8B8;
    p.backBufferCount = 1;
    p.windowed = true;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = kFmtD24X8;
    p.presentationInterval = kPresentIntervalImmediate;
    return p;
}

// KOVE_GAME_DIR is a macro that must be defined when the tests are built. The shader tests load
// real game shader files through this path, so a wrong directory shows up as compile failures
// rather than as a build error.
std::string GameFile(const char* name) {
    return std::string(KOVE_GAME_DIR) + "/" + name;
}

// The suite's null graphics on a test's own present parameters; the adapter is made
// first, the device when a test asks for it.
class NullDeviceTest : public ::testing::Test, protected NullGraphics {
protected:
    NullDeviceTest() : NullGraphics(kLater) {}
    // ASSERT_NO_FATAL_FAILURE returns from SetUp when MakeAdapter hits a fatal assertion, and
    // gtest then skips the test body, so no test runs without an adapter.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(MakeAdapter()); }
    // Tests that drop the device's last reference themselves set device to nullptr before this
    // runs.
    void TearDown() override { Release(); }
    // Hides the base overload only to supply Windowed() as the default parameters.
    void MakeDevice(PresentParams p = Windowed()) { NullGraphics::MakeDevice(p); }
    // A position-only declaration with both game shaders of the untextured pair.
    void BindPipeline() {
        // One float3 position at stream 0, offset 0, closed by the kDeclEnd terminator; this
        // matches the 12-byte stride the draw tests bind.
        const VertexElement decl[] = {{0, 0, kDeclFloat3, 0, kDeclUsagePosition, 0}, kDeclEnd};
        ASSERT_EQ(device->CreateVertexDeclaration(decl, &declaration), kOk);
        // The vertex shader's constant table goes into vsConstants so tests can set WorldMatrix
        // and later find it in the recorded draws. Each code blob is released as soon as its
        // shader is made; only the shaders and the table are kept.
        IBlob* code = nullptr;
        ASSERT_EQ(device->CompileShaderFromFile(GameFile("Diffuse.vsh").c_str(), "main", "vs_2_0", &code,
                                                nullptr, &vsConstants),
                  kOk);
        ASSERT_EQ(device->CreateVertexShader(code, &vs), kOk);
        code->Release();
        // The pixel shader's constant table is not requested.
        ASSERT_EQ(device->CompileShaderFromFile(GameFile("Col.psh").c_str(), "main", "ps_2_0", &code, nullptr,
                                                nullptr),
                  kOk);
        ASSERT_EQ(device->CreatePixelShader(code, &ps), kOk);
        code->Release();
        // All three are bound here, so a later draw only needs streams and, for indexed draws,
        // indices.
        device->SetVertexDeclaration(declaration);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
    }
    // Drops the four references BindPipeline took. It does not unbind anything; callers that reuse
    // the device unbind by hand.
    void ReleasePipeline() {
        declaration->Release();
        vs->Release();
        ps->Release();
        vsConstants->Release();
    }

    // Null until BindPipeline fills them.
    IVertexDeclaration* declaration = nullptr;
    IVertexShader* vs = nullptr;
    IPixelShader* ps = nullptr;
    IConstantTable* vsConstants = nullptr;
};

TEST_F(NullDeviceTest, ReportsScriptedModesAndFormats) {
    // With the fixture's script the adapter lists four X8R8G8B8 modes and two R5G6B5 modes.
    EXPECT_EQ(adapter->GetModeCount(kFmtX8R8G8B8), 4u);
    EXPECT_EQ(adapter->GetModeCount(kFmtR5G6B5), 2u);
    EXPECT_EQ(adapter->GetModeCount(kFmtA8R8G8B8), 0u);  // alpha formats are not display formats
    DisplayMode m;
    // Index 2 is the 800-wide mode at 75 Hz. Index 4 equals the count of four, so it is out of
    // range and refused.
    ASSERT_EQ(adapter->EnumModes(kFmtX8R8G8B8, 2, &m), kOk);
    EXPECT_EQ(m.width, 800u);
    EXPECT_EQ(m.refreshRate, 75u);
    EXPECT_EQ(adapter->EnumModes(kFmtX8R8G8B8, 4, &m), kErrInvalidCall);
    // The desktop mode reported here is 1024 wide.
    ASSERT_EQ(adapter->GetDisplayMode(&m), kOk);
    EXPECT_EQ(m.width, 1024u);
    AdapterIdentifier id;
    ASSERT_EQ(adapter->GetIdentifier(&id), kOk);
    EXPECT_EQ(id.description, "Null graphics adapter");

    // Each case is checked against an X8R8G8B8 adapter format. Depth: D16, D24X8 and D24S8 are
    // available; D32 and D15S1 are not. Textures: the 16-bit and 32-bit RGB and ARGB formats are
    // available; 24-bit R8G8B8 and palettized P8 are not.
    struct Case {
        std::uint32_t usage;
        ResourceType type;
        Format format;
        Result expected;
    } cases[] = {
        {kUsageDepthStencil, kResSurface, kFmtD16, kOk},
        {kUsageDepthStencil, kResSurface, kFmtD24X8, kOk},
        {kUsageDepthStencil, kResSurface, kFmtD24S8, kOk},
        {kUsageDepthStencil, kResSurface, kFmtD32, kErrNotAvailable},
        {kUsageDepthStencil, kResSurface, kFmtD15S1, kErrNotAvailable},
        {0, kResTexture, kFmtR5G6B5, kOk},
        {0, kResTexture, kFmtX1R5G5B5, kOk},
        {0, kResTexture, kFmtA1R5G5B5, kOk},
        {0, kResTexture, kFmtX8R8G8B8, kOk},
        {0, kResTexture, kFmtA8R8G8B8, kOk},
        {0, kResTexture, kFmtR8G8B8, kErrNotAvailable},
        {0, kResTexture, kFmtP8, kErrNotAvailable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(adapter->CheckDeviceFormat(kDeviceHal, kFmtX8R8G8B8, c.usage, c.type, c.format), c.expected)
            << "format " << c.format;
    // An alpha adapter format is an invalid call rather than merely not available, because it can
    // never be a display format.
    EXPECT_EQ(adapter->CheckDeviceFormat(kDeviceHal, kFmtA8R8G8B8, 0, kResTexture, kFmtA8R8G8B8),
              kErrInvalidCall);
    // A HAL device is available windowed only on the desktop format. R5G6B5 is refused windowed
    // but accepted full screen. The software device type is not available at all.
    EXPECT_EQ(adapter->CheckDeviceType(kDeviceHal, kFmtX8R8G8B8, kFmtX8R8G8B8, true), kOk);
    EXPECT_EQ(adapter->CheckDeviceType(kDeviceHal, kFmtR5G6B5, kFmtR5G6B5, true),
              kErrNotAvailable);  // not desktop
    EXPECT_EQ(adapter->CheckDeviceType(kDeviceHal, kFmtR5G6B5, kFmtR5G6B5, false), kOk);
    EXPECT_EQ(adapter->CheckDeviceType(kDeviceSw, kFmtX8R8G8B8, kFmtX8R8G8B8, true), kErrNotAvailable);
    Caps caps;
    // The caps report the device type that was asked for, and they include an interval of one
    // alongside immediate presentation.
    ASSERT_EQ(adapter->GetDeviceCaps(kDeviceRef, &caps), kOk);
    EXPECT_EQ(caps.deviceType, kDeviceRef);
    EXPECT_NE(caps.presentationIntervals & kPresentIntervalOne, 0u);
}

TEST(NullAdapterCreate, ScriptedFailureGivesNull) {
    auto script = std::make_shared<NullScript>();
    // failCreate makes CreateNullAdapter give null instead of an adapter.
    script->failCreate = true;
    EXPECT_EQ(CreateNullAdapter(script), nullptr);
}

TEST_F(NullDeviceTest, LowersBackBufferCountAndSucceedsOnRetry) {
    // The limit is set first, then the fixture's adapter is released and a new one is made from
    // the same script.
    script->maxBackBuffers = 2;
    adapter->Release();
    adapter = CreateNullAdapter(script);
    PresentParams p = Windowed();
    p.backBufferCount = 3;
    // Asking for three back buffers fails, leaves device null and writes the allowed count, 2,
    // back into p. Repeating the call with the same p therefore succeeds.
    EXPECT_EQ(adapter->CreateDevice(kDeviceHal, nullptr, kCreateHardwareVertexProcessing, &p, &device),
              kErrInvalidCall);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(p.backBufferCount, 2u);
    EXPECT_EQ(adapter->CreateDevice(kDeviceHal, nullptr, kCreateHardwareVertexProcessing, &p, &device), kOk);
}

TEST_F(NullDeviceTest, ReferenceCountsTellLeaks) {
    MakeDevice();
    IVertexBuffer* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, kPoolManaged, &vb), kOk);
    // A live resource keeps the device; a live device keeps the adapter.
    EXPECT_EQ(adapter->AddRef(), 3u);  // the test's, the device's and this one
    EXPECT_EQ(adapter->Release(), 2u);
    // The count stays at 1 because the vertex buffer still holds the device, and liveObjects
    // confirms it is alive.
    EXPECT_EQ(device->Release(), 1u);
    EXPECT_GT(script->liveObjects, 0u);
    EXPECT_EQ(vb->Release(), 0u);  // the last reference on the device goes with it
    // The device died with the buffer, so the pointer is cleared before TearDown.
    device = nullptr;
}

TEST_F(NullDeviceTest, ScriptedFailuresReachTheCaller) {
    MakeDevice();
    struct Case {
        NullOp op;
        Result code;
    } cases[] = {
        {NullOp::CreateVertexBuffer, kErrOutOfMemory}, {NullOp::CreateIndexBuffer, kErrOutOfVideoMemory},
        {NullOp::CreateTexture, kErrOutOfVideoMemory}, {NullOp::CreateTexture, kErrNotAvailable},
        {NullOp::Present, kErrDriverInternal},
    };
    // For each case, one failure is armed for one operation and that operation is called. The
    // scripted code must come back both as the result and in the last recorded call, and no object
    // may be handed out. The two CreateTexture cases show that each Fail call sets a new code.
    for (const Case& c : cases) {
        script->Fail(c.op, c.code);
        Result r = kOk;
        IVertexBuffer* vb = nullptr;
        IIndexBuffer* ib = nullptr;
        ITexture* tex = nullptr;
        switch (c.op) {
        case NullOp::CreateVertexBuffer:
            r = device->CreateVertexBuffer(16, 0, 0, kPoolManaged, &vb);
            break;
        case NullOp::CreateIndexBuffer:
            r = device->CreateIndexBuffer(16, 0, kFmtIndex16, kPoolManaged, &ib);
            break;
        case NullOp::CreateTexture:
            r = device->CreateTexture(8, 8, 1, 0, kFmtA8R8G8B8, kPoolManaged, &tex);
            break;
        case NullOp::Present:
            r = device->Present();
            break;
        default:
            break;
        }
        EXPECT_EQ(r, c.code);
        EXPECT_EQ(vb, nullptr);
        EXPECT_EQ(ib, nullptr);
        EXPECT_EQ(tex, nullptr);
        EXPECT_EQ(script->calls.back().result, c.code);
    }
    // A failure fires once, and only for the argument it is given.
    script->Fail(NullOp::SetRenderState, kErrInvalidCall, 1, kRsDitherEnable);
    EXPECT_EQ(device->SetRenderState(kRsLighting, 0), kOk);
    EXPECT_EQ(device->SetRenderState(kRsDitherEnable, 1), kErrInvalidCall);
    EXPECT_EQ(device->SetRenderState(kRsDitherEnable, 1), kOk);
    // Repeating failures.
    script->Fail(NullOp::CreateDevice, kErrNotAvailable, -1);
    PresentParams p = Windowed();
    IDevice* other = nullptr;
    EXPECT_EQ(adapter->CreateDevice(kDeviceHal, nullptr, kCreateHardwareVertexProcessing, &p, &other),
              kErrNotAvailable);
    EXPECT_EQ(adapter->CreateDevice(kDeviceHal, nullptr, kCreateHardwareVertexProcessing, &p, &other),
              kErrNotAvailable);
    EXPECT_EQ(other, nullptr);
}

TEST_F(NullDeviceTest, LostAndNotResetStates) {
    MakeDevice();
    // While lost, Present, TestCooperativeLevel and Reset all report the device as lost; Reset
    // cannot recover it yet.
    script->lost = NullLostState::Lost;
    EXPECT_EQ(device->Present(), kErrDeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), kErrDeviceLost);
    PresentParams p = Windowed(80, 40);
    EXPECT_EQ(device->Reset(&p), kErrDeviceLost);
    script->lost = NullLostState::NotReset;
    EXPECT_EQ(device->Present(), kErrDeviceNotReset);
    EXPECT_EQ(device->TestCooperativeLevel(), kErrDeviceNotReset);
    // Only in the not-reset state does Reset succeed. It clears script->lost, so Present works
    // again.
    EXPECT_EQ(device->Reset(&p), kOk);
    EXPECT_EQ(script->lost, NullLostState::None);
    EXPECT_EQ(device->Present(), kOk);
    std::vector<std::uint8_t> rgba;
    std::uint32_t w = 0, h = 0;
    // The back buffer now has the 80 x 40 size from the reset parameters, not the fixture's 64 x
    // 32.
    ASSERT_EQ(device->ReadBackBuffer(&rgba, &w, &h), kOk);
    EXPECT_EQ(w, 80u);
    EXPECT_EQ(h, 40u);
    Viewport v;
    device->GetViewport(&v);
    EXPECT_EQ(v.width, 80u);  // a reset restores the full viewport
}

TEST_F(NullDeviceTest, ScenesPairAndClearsHonourTheViewport) {
    MakeDevice(Windowed(8, 4));
    // Scenes must pair: EndScene without BeginScene, a nested BeginScene, and Present inside a
    // scene are each refused.
    EXPECT_EQ(device->EndScene(), kErrInvalidCall);
    EXPECT_EQ(device->BeginScene(), kOk);
    EXPECT_EQ(device->BeginScene(), kErrInvalidCall);
    EXPECT_EQ(device->Present(), kErrInvalidCall);
    EXPECT_EQ(device->EndScene(), kOk);

    // A grey clear fills the whole 8 x 4 target. The 4 x 2 viewport set next limits the red clear
    // to the top-left quarter.
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xC0C0C0, 1.0f, 0), kOk);
    Viewport v{0, 0, 4, 2, 0.0f, 1.0f};  // the top-left quarter
    ASSERT_EQ(device->SetViewport(&v), kOk);
    ASSERT_EQ(device->Clear(kClearTarget, 0x00FF0000, 1.0f, 0), kOk);
    std::vector<std::uint8_t> rgba;
    ASSERT_EQ(device->ReadBackBuffer(&rgba, nullptr, nullptr), kOk);
    // The readback is RGBA at 4 bytes a pixel: 8 x 4 pixels gives 128 bytes. The clear colour
    // 0x00FF0000 reads back as R 255, G 0.
    ASSERT_EQ(rgba.size(), 8u * 4u * 4u);
    EXPECT_EQ(rgba[0], 255);  // top-left pixel is red
    EXPECT_EQ(rgba[1], 0);
    EXPECT_EQ(rgba[3], 255);  // X8R8G8B8 reads opaque
    // Row 3, column 7 gives (24 + 7) x 4 = 124. That pixel lies outside the viewport, so it keeps
    // the grey 0xC0, which is 192.
    const std::size_t bottomRight = (3 * 8 + 7) * 4;
    EXPECT_EQ(rgba[bottomRight], 192);
    EXPECT_EQ(rgba[bottomRight + 1], 192);

    // Depth values outside 0..1 are refused, and so is NaN.
    EXPECT_EQ(device->Clear(kClearZBuffer, 0, 1.5f, 0), kErrInvalidCall);
    EXPECT_EQ(device->Clear(kClearZBuffer, 0, std::nanf(""), 0), kErrInvalidCall);
    EXPECT_EQ(device->Clear(kClearStencil, 0, 1.0f, 0), kErrInvalidCall);  // D24X8 has no stencil
    // Starting at x 6 with width 4 reaches x 10, past the 8-pixel width.
    Viewport outside{6, 0, 4, 2, 0.0f, 1.0f};
    EXPECT_EQ(device->SetViewport(&outside), kErrInvalidCall);
}

TEST_F(NullDeviceTest, StencilClearNeedsAStencilFormat) {
    PresentParams p = Windowed();
    // With D24S8 the same device accepts a stencil clear, so the refusal above depends on the
    // format only.
    p.autoDepthStencilFormat = kFmtD24S8;
    MakeDevice(p);
    EXPECT_EQ(device->Clear(kClearTarget | kClearZBuffer | kClearStencil, 0, 1.0f, 0), kOk);
}

TEST_F(NullDeviceTest, BufferLockRules) {
    MakeDevice();
    IVertexBuffer* vb = nullptr;
    // A 100-byte dynamic, write-only buffer in the default pool.
    ASSERT_EQ(device->CreateVertexBuffer(100, kUsageDynamic | kUsageWriteOnly, 0, kPoolDefault, &vb), kOk);
    void* p = nullptr;

    // Size 0 locks to the end; a plain lock uploads its range at unlock.
    ASSERT_EQ(vb->Lock(40, 0, &p, kLockNoSysLock), kOk);
    std::memset(p, 0x11, 60);
    EXPECT_EQ(vb->Lock(0, 10, &p, 0), kErrInvalidCall);  // one lock at a time
    ASSERT_EQ(vb->Unlock(), kOk);
    // The single upload records the locked range, offset 40 and size 60, rather than the whole
    // buffer.
    ASSERT_EQ(script->uploads.size(), 1u);
    EXPECT_EQ(script->uploads[0].offset, 40u);
    EXPECT_EQ(script->uploads[0].size, 60u);
    EXPECT_EQ(vb->Unlock(), kErrInvalidCall);

    // Read-only does not upload and sees the data.
    ASSERT_EQ(vb->Lock(40, 4, &p, kLockReadOnly | kLockNoSysLock), kOk);
    EXPECT_EQ(static_cast<std::uint8_t*>(p)[0], 0x11);
    ASSERT_EQ(vb->Unlock(), kOk);
    EXPECT_EQ(script->uploads.size(), 1u);

    // No-overwrite keeps the rest; discard drops it.
    ASSERT_EQ(vb->Lock(0, 40, &p, kLockNoOverwrite | kLockNoSysLock), kOk);
    // The no-overwrite lock writes bytes 0 to 39. Byte 40 still reads 0x11 afterwards.
    std::memset(p, 0x22, 40);
    ASSERT_EQ(vb->Unlock(), kOk);
    ASSERT_EQ(vb->Lock(40, 4, &p, kLockReadOnly), kOk);
    EXPECT_EQ(static_cast<std::uint8_t*>(p)[0], 0x11);
    vb->Unlock();
    // The discard's upload carries its flags. A full read afterwards shows 0x33 at byte 0, while
    // byte 40 no longer holds the 0x11 written earlier.
    ASSERT_EQ(vb->Lock(0, 40, &p, kLockDiscard | kLockNoSysLock), kOk);
    std::memset(p, 0x33, 40);
    ASSERT_EQ(vb->Unlock(), kOk);
    EXPECT_EQ(script->uploads.back().flags, kLockDiscard | kLockNoSysLock);
    ASSERT_EQ(vb->Lock(0, 0, &p, kLockReadOnly), kOk);
    EXPECT_EQ(static_cast<std::uint8_t*>(p)[0], 0x33);
    EXPECT_NE(static_cast<std::uint8_t*>(p)[40], 0x11);  // discarded
    vb->Unlock();

    // Each of these is refused and must leave p null. Offset 100 with size 0 leaves nothing to
    // lock. 90 + 11 = 101 runs past the end. Read-only and discard are contradictory. 0xFFFFFFF0 +
    // 0x20 wraps in 32 bits to 0x10, which a check on the wrapped end alone would accept.
    struct Bad {
        std::uint32_t offset, size, flags;
    } bad[] = {{100, 0, 0}, {90, 11, 0}, {0, 0, kLockReadOnly | kLockDiscard}, {0xFFFFFFF0u, 0x20, 0}};
    for (const Bad& b : bad) {
        EXPECT_EQ(vb->Lock(b.offset, b.size, &p, b.flags), kErrInvalidCall) << b.offset << " " << b.size;
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(vb->Release(), 0u);
}

TEST_F(NullDeviceTest, CreateChecksArguments) {
    MakeDevice();
    IVertexBuffer* vb = nullptr;
    // A zero length is refused. Dynamic usage is refused in the managed pool. An index buffer with
    // a colour format is refused.
    EXPECT_EQ(device->CreateVertexBuffer(0, 0, 0, kPoolManaged, &vb), kErrInvalidCall);
    EXPECT_EQ(device->CreateVertexBuffer(16, kUsageDynamic, 0, kPoolManaged, &vb), kErrInvalidCall);
    IIndexBuffer* ib = nullptr;
    EXPECT_EQ(device->CreateIndexBuffer(16, 0, kFmtX8R8G8B8, kPoolManaged, &ib), kErrInvalidCall);
    ITexture* t = nullptr;
    // lockable is the expected GetLevelCount. Levels 0 on 256 x 256 gives the full chain 256 down
    // to 1, which is 9 levels. Automatic mipmaps report 1 level. 64 x 64 has 7 possible levels, so
    // asking for 8 is refused. Render targets need the default pool. Width 0 and width 4096 are
    // refused, as are the R8G8B8 and A8P8 formats.
    struct Case {
        std::uint32_t w, h, levels, usage;
        Format format;
        Pool pool;
        Result expected;
        std::uint32_t lockable;
    } cases[] = {
        {200, 180, 0, kUsageAutoGenMipmap, kFmtA8R8G8B8, kPoolManaged, kOk, 1},
        {256, 256, 0, 0, kFmtX8R8G8B8, kPoolManaged, kOk, 9},
        {64, 16, 1, kUsageDynamic, kFmtR5G6B5, kPoolDefault, kOk, 1},
        {64, 64, 1, kUsageRenderTarget, kFmtX8R8G8B8, kPoolDefault, kOk, 1},
        {64, 64, 1, kUsageRenderTarget, kFmtX8R8G8B8, kPoolManaged, kErrInvalidCall, 0},
        {0, 64, 1, 0, kFmtX8R8G8B8, kPoolManaged, kErrInvalidCall, 0},
        {4096, 64, 1, 0, kFmtX8R8G8B8, kPoolManaged, kErrInvalidCall, 0},
        {64, 64, 8, 0, kFmtX8R8G8B8, kPoolManaged, kErrInvalidCall, 0},
        {64, 64, 1, 0, kFmtR8G8B8, kPoolManaged, kErrInvalidCall, 0},
        {64, 64, 1, 0, kFmtA8P8, kPoolManaged, kErrInvalidCall, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device->CreateTexture(c.w, c.h, c.levels, c.usage, c.format, c.pool, &t), c.expected)
            << c.w << "x" << c.h << " levels " << c.levels;
        // Only successful cases hand back a texture, and releasing it must bring the count
        // straight to 0.
        if (t != nullptr) {
            EXPECT_EQ(t->GetLevelCount(), c.lockable);
            EXPECT_EQ(t->Release(), 0u);
            t = nullptr;
        }
    }
}

TEST_F(NullDeviceTest, TextureLevelLocks) {
    MakeDevice();
    ITexture* t = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 1, 0, kFmtA8R8G8B8, kPoolManaged, &t), kOk);
    ISurface* s = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &s), kOk);
    SurfaceDesc d;
    ASSERT_EQ(s->GetDesc(&d), kOk);
    EXPECT_EQ(d.width, 16u);
    EXPECT_EQ(d.height, 8u);
    EXPECT_EQ(d.format, kFmtA8R8G8B8);
    EXPECT_EQ(s->GetContainer(), t);
    // The rect spans x 4 to 8 and y 2 to 6. The pitch of 64 is the full 16-pixel row at 4 bytes,
    // not the rect's width.
    Rect r{4, 2, 8, 6};
    LockedRect lr;
    ASSERT_EQ(s->LockRect(&lr, &r, 0), kOk);
    EXPECT_EQ(lr.pitch, 64);
    static_cast<std::uint32_t*>(lr.bits)[0] = 0xFF00FF00u;
    ASSERT_EQ(s->UnlockRect(), kOk);
    // Only the 4 x 4 locked rect is uploaded: 4 x 4 x 4 = 64 bytes.
    EXPECT_EQ(script->uploads.back().size, 4u * 4u * 4u);
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, kLockReadOnly), kOk);
    // The rect's first pixel is row 2, column 4 of the level, so index 2 x 16 + 4 = 36.
    EXPECT_EQ(static_cast<std::uint32_t*>(lr.bits)[2 * 16 + 4], 0xFF00FF00u);
    ASSERT_EQ(t->UnlockRect(0), kOk);
    // A right edge of 17 is past the 16-pixel width.
    Rect outside{8, 0, 17, 1};
    EXPECT_EQ(t->LockRect(0, &lr, &outside, 0), kErrInvalidCall);
    // Releasing the surface leaves 1 reference, and the texture's own release then reaches 0.
    EXPECT_EQ(s->Release(), 1u);
    EXPECT_EQ(t->Release(), 0u);

    ASSERT_EQ(device->CreateTexture(16, 16, 1, kUsageRenderTarget, kFmtX8R8G8B8, kPoolDefault, &t), kOk);
    // Render-target textures refuse locks.
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), kErrInvalidCall);  // lives on the GPU only
    t->Release();
}

TEST_F(NullDeviceTest, DeclarationsAreChecked) {
    MakeDevice();
    IVertexDeclaration* d = nullptr;
    const VertexElement good[] = {{0, 0, kDeclFloat3, 0, kDeclUsagePosition, 0},
                                  {0, 12, kDeclColor, 0, kDeclUsageColor, 0},
                                  {0, 16, kDeclFloat2, 0, kDeclUsageTexCoord, 0},
                                  {0, 24, kDeclFloat2, 0, kDeclUsageTexCoord, 1},
                                  kDeclEnd};
    ASSERT_EQ(device->CreateVertexDeclaration(good, &d), kOk);
    VertexElement back[8];
    std::uint32_t n = 0;
    // The count read back includes the terminator: four elements plus kDeclEnd is 5, and the
    // terminator's stream is 0xFF.
    ASSERT_EQ(d->GetDeclaration(back, &n), kOk);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(back[3].usageIndex, 1);
    EXPECT_EQ(back[4].stream, 0xFF);
    d->Release();

    const VertexElement twice[] = {{0, 0, kDeclFloat3, 0, kDeclUsagePosition, 0},
                                   {0, 12, kDeclFloat3, 0, kDeclUsagePosition, 0},
                                   kDeclEnd};
    // Two position elements with the same usage index are refused. So is type 17.
    EXPECT_EQ(device->CreateVertexDeclaration(twice, &d), kErrInvalidCall);
    const VertexElement badType[] = {{0, 0, 17, 0, kDeclUsagePosition, 0}, kDeclEnd};
    EXPECT_EQ(device->CreateVertexDeclaration(badType, &d), kErrInvalidCall);
    std::vector<VertexElement> many;
    // Sixty-five elements plus the terminator are refused. Erasing the 65th element leaves 64,
    // which are accepted.
    for (int i = 0; i < 65; ++i)
        many.push_back({0, static_cast<std::uint16_t>(i * 4), kDeclFloat1, 0, kDeclUsageTexCoord,
                        static_cast<std::uint8_t>(i)});
    many.push_back(kDeclEnd);
    EXPECT_EQ(device->CreateVertexDeclaration(many.data(), &d), kErrInvalidCall);
    many.erase(many.begin() + 64);  // exactly 64 elements
    EXPECT_EQ(device->CreateVertexDeclaration(many.data(), &d), kOk);
    d->Release();
    EXPECT_EQ(d == nullptr, false);
}

TEST_F(NullDeviceTest, ShaderCompilationAndConstants) {
    MakeDevice();
    IBlob* code = nullptr;
    IBlob* errors = nullptr;
    IConstantTable* constants = nullptr;
    ASSERT_EQ(device->CompileShaderFromFile(GameFile("DiffuseTex.vsh").c_str(), "main", "vs_2_0", &code,
                                            &errors, &constants),
              kOk);
    // A clean compile gives no error blob.
    EXPECT_EQ(errors, nullptr);
    const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // SetMatrix by name writes into script->constants unchanged, so element 4 of the first matrix
    // is 5. An unknown name is refused and stores nothing.
    EXPECT_EQ(constants->SetMatrix(device, "WorldMatrix", m), kOk);
    EXPECT_EQ(constants->SetMatrix(device, "ViewProjMatrix", m), kOk);
    EXPECT_EQ(constants->SetMatrix(device, "NoSuchMatrix", m), kErrInvalidCall);
    EXPECT_EQ(script->constants.count("WorldMatrix"), 1u);
    EXPECT_EQ(script->constants.count("NoSuchMatrix"), 0u);
    EXPECT_EQ(script->constants["WorldMatrix"][4], 5.0f);  // stored unchanged
    // A handle resolved once sets the same constant; unknown names give -1, which sets nothing.
    const int world = constants->GetConstantHandle("WorldMatrix");
    EXPECT_GE(world, 0);
    EXPECT_NE(world, constants->GetConstantHandle("ViewProjMatrix"));
    EXPECT_EQ(constants->GetConstantHandle("NoSuchMatrix"), -1);
    const float n[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(constants->SetMatrixByHandle(device, world, n), kOk);
    EXPECT_EQ(script->constants["WorldMatrix"][4], 12.0f);
    // Each bad handle is refused and leaves the stored matrix untouched.
    for (int bad : {-1, 2, 1000})
        EXPECT_EQ(constants->SetMatrixByHandle(device, bad, m), kErrInvalidCall) << bad;
    EXPECT_EQ(script->constants["WorldMatrix"][4], 12.0f);
    IPixelShader* ps = nullptr;
    // Vertex-shader code is refused by CreatePixelShader, and ps stays null.
    EXPECT_EQ(device->CreatePixelShader(code, &ps), kErrInvalidCall);  // vertex code
    EXPECT_EQ(ps, nullptr);
    code->Release();
    constants->Release();

    // A missing file, a wrong profile and a broken file give errors with text.
    struct Case {
        std::string file;
        const char* profile;
        Result expected;
        const char* text;
    } cases[] = {
        {GameFile("NoSuchShader.vsh"), "vs_2_0", kErrFileNotFound, "cannot open"},
        {GameFile("Col.psh"), "ps_3_0", kErrInvalidCall, "unsupported profile"},
    };
    // The broken file has an unclosed parenthesis. It lives in a temporary folder that lasts until
    // the test ends.
    TempFolder folder;
    const std::string broken = folder.Path() + "/broken.psh";
    { std::ofstream(broken) << "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0; }\n"; }
    for (const Case& c : cases) {
        EXPECT_EQ(
            device->CompileShaderFromFile(c.file.c_str(), "main", c.profile, &code, &errors, &constants),
            c.expected);
        EXPECT_EQ(code, nullptr);
        EXPECT_EQ(constants, nullptr);
        ASSERT_NE(errors, nullptr);
        EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find(c.text),
                  std::string::npos);
        errors->Release();
    }
    // A broken source gives kErrFail with an error blob. It still gives kErrFail when no output
    // pointers are passed.
    EXPECT_EQ(device->CompileShaderFromFile(broken.c_str(), "main", "ps_2_0", &code, &errors, nullptr),
              kErrFail);
    ASSERT_NE(errors, nullptr);
    errors->Release();
    EXPECT_EQ(device->CompileShaderFromFile(broken.c_str(), "main", "ps_2_0", nullptr, nullptr, nullptr),
              kErrFail);
}

TEST_F(NullDeviceTest, DrawsAreCheckedAndRecorded) {
    MakeDevice();
    BindPipeline();
    IVertexBuffer* vb = nullptr;
    // 72 bytes at the 12-byte stride is 6 vertices. The index buffer holds six 16-bit indices.
    ASSERT_EQ(device->CreateVertexBuffer(12 * 6, 0, 0, kPoolManaged, &vb), kOk);
    IIndexBuffer* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, kFmtIndex16, kPoolManaged, &ib), kOk);
    void* p = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), kOk);
    const std::uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(p, idx, sizeof idx);
    ib->Unlock();
    device->SetStreamSource(0, vb, 0, 12);
    device->SetIndices(ib);

    // Draws are refused outside a scene.
    EXPECT_EQ(device->DrawPrimitive(kPtTriangleList, 0, 1), kErrInvalidCall);  // outside a scene
    ASSERT_EQ(device->BeginScene(), kOk);
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
    ASSERT_EQ(vsConstants->SetMatrix(device, "WorldMatrix", world), kOk);
    // Two list triangles from vertex 0 use vertices 0 to 5. Starting at 1 needs vertex 6, which is
    // past the buffer. The strip from vertex 2 uses 2 + 2 + 2 = 4 vertices, 2 to 5.
    EXPECT_EQ(device->DrawPrimitive(kPtTriangleList, 0, 2), kOk);
    EXPECT_EQ(device->DrawPrimitive(kPtTriangleList, 1, 2), kErrInvalidCall);  // runs past the buffer
    EXPECT_EQ(device->DrawPrimitive(kPtTriangleStrip, 2, 2), kOk);
    EXPECT_EQ(device->DrawIndexedPrimitive(kPtTriangleList, 2, 0, 4, 0, 2), kOk);  // vertices 2..5
    EXPECT_EQ(device->DrawIndexedPrimitive(kPtTriangleList, 3, 0, 4, 0, 2), kErrInvalidCall);  // 3..6
    // A negative base vertex is refused. Start index 1 with two triangles needs indices 1 to 6,
    // but only 0 to 5 exist.
    EXPECT_EQ(device->DrawIndexedPrimitive(kPtTriangleList, -1, 0, 4, 0, 2), kErrInvalidCall);
    EXPECT_EQ(device->DrawIndexedPrimitive(kPtTriangleList, 0, 0, 4, 1, 2),
              kErrInvalidCall);  // past the indices
    // Only successful draws are recorded: the two DrawPrimitive calls and the first indexed draw.
    // Each record snapshots streams, strides, indices and constants; element 12 of the world
    // matrix is the translation 7.
    ASSERT_EQ(script->draws.size(), 3u);
    const NullDraw& d = script->draws[2];
    EXPECT_TRUE(d.indexed);
    EXPECT_EQ(d.baseVertex, 2);
    EXPECT_EQ(d.primitiveCount, 2u);
    EXPECT_EQ(d.streams[0], vb);
    EXPECT_EQ(d.strides[0], 12u);
    EXPECT_EQ(d.indices, ib);
    EXPECT_EQ(d.constants.at("WorldMatrix")[12], 7.0f);

    // Releasing a bound buffer unbinds it: the next draw fails instead of reading freed memory.
    EXPECT_EQ(vb->Release(), 0u);
    // The release leaves stream 0 empty, so the draw is refused.
    EXPECT_EQ(device->DrawPrimitive(kPtTriangleList, 0, 1), kErrInvalidCall);
    EXPECT_EQ(device->EndScene(), kOk);
    ib->Release();
    ReleasePipeline();
}

// The index range of a draw is checked once and remembered; any write to the index
// buffer (whatever the lock, and even while a draw came between lock and unlock)
// makes the next draw check again.
TEST_F(NullDeviceTest, OutOfRangeIndicesAreRefusedAgainAfterTheBufferChanges) {
    MakeDevice();
    BindPipeline();
    IVertexBuffer* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(12 * 6, 0, 0, kPoolManaged, &vb), kOk);
    IIndexBuffer* ib = nullptr;
    // A dynamic 12-index buffer in the default pool. write takes index positions and doubles them
    // into byte offsets and sizes; an empty list writes nothing.
    ASSERT_EQ(device->CreateIndexBuffer(12 * 2, kUsageDynamic, kFmtIndex16, kPoolDefault, &ib), kOk);
    const auto write = [&](std::uint32_t at, const std::vector<std::uint16_t>& values, std::uint32_t flags) {
        if (values.empty()) return;
        void* p = nullptr;
        ASSERT_EQ(ib->Lock(at * 2, static_cast<std::uint32_t>(values.size() * 2), &p, flags), kOk);
        std::memcpy(p, values.data(), values.size() * 2);
        ASSERT_EQ(ib->Unlock(), kOk);
    };
    write(0, {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}, 0);
    device->SetStreamSource(0, vb, 0, 12);
    device->SetIndices(ib);
    ASSERT_EQ(device->BeginScene(), kOk);
    // Two triangles from index 0 and from index 6: vertices 0..5 of 6.
    const auto first = [&] { return device->DrawIndexedPrimitive(kPtTriangleList, 0, 0, 6, 0, 2); };
    const auto second = [&] { return device->DrawIndexedPrimitive(kPtTriangleList, 0, 0, 6, 6, 2); };

    struct Step {
        const char* what;
        std::uint32_t at;
        std::vector<std::uint16_t> values;
        std::uint32_t flags;
        Result first, second;
    };
    // Index 5 set to 6 breaks only first. Writing 5 back mends it. Index 11 set to 9 breaks
    // second. After the discard, which rewrites only the first six, second is still expected to be
    // refused. The final plain lock rewrites 6 to 11 in range.
    const Step steps[] = {
        {"as written", 0, {}, 0, kOk, kOk},
        {"plain lock, vertex 6 in the first draw", 5, {6}, 0, kErrInvalidCall, kOk},
        {"no-overwrite lock mends it", 5, {5}, kLockNoOverwrite, kOk, kOk},
        {"no-overwrite lock spoils the second", 11, {9}, kLockNoOverwrite, kOk, kErrInvalidCall},
        {"discard keeps only what is rewritten", 0, {0, 1, 2, 3, 4, 5}, kLockDiscard, kOk, kErrInvalidCall},
        {"plain lock rewrites the rest", 6, {5, 4, 3, 2, 1, 0}, 0, kOk, kOk},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        write(step.at, step.values, step.flags);
        // Each draw runs twice, so a remembered answer must match the freshly checked one.
        for (int twice = 0; twice < 2; ++twice) {  // the remembered answer is the same answer
            EXPECT_EQ(first(), step.first);
            EXPECT_EQ(second(), step.second);
        }
    }

    // A draw between lock and unlock does not leave a stale answer behind.
    void* p = nullptr;
    // The draw made while the lock is open still sees index 0 in range. Index 0 is then set to
    // 100, and after the unlock the draw must be refused rather than reuse the answer taken during
    // the lock.
    ASSERT_EQ(ib->Lock(0, 2, &p, 0), kOk);
    EXPECT_EQ(first(), kOk);
    const std::uint16_t outside = 100;
    std::memcpy(p, &outside, 2);
    ASSERT_EQ(ib->Unlock(), kOk);
    EXPECT_EQ(first(), kErrInvalidCall);

    EXPECT_EQ(device->EndScene(), kOk);
    ib->Release();
    vb->Release();
    ReleasePipeline();
}

// A constant table reaches the device that made it directly, any other device of the
// layer by its type, and outlives its device without touching it.
// Many remembered ranges (the table grows) and many writes (each forgets them all).
TEST_F(NullDeviceTest, ManyRememberedRangesFollowEveryWrite) {
    MakeDevice();
    BindPipeline();
    constexpr std::uint32_t kDraws = 500;
    IVertexBuffer* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(12 * 3, 0, 0, kPoolManaged, &vb), kOk);
    IIndexBuffer* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(kDraws * 3 * 2, 0, kFmtIndex16, kPoolManaged, &ib), kOk);
    void* p = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), kOk);
    // Every triangle reads indices 0, 1 and 2 against a 3-vertex buffer, so all 500 draws start
    // out valid.
    for (std::uint32_t i = 0; i < kDraws * 3; ++i)
        static_cast<std::uint16_t*>(p)[i] = static_cast<std::uint16_t>(i % 3);
    ASSERT_EQ(ib->Unlock(), kOk);
    device->SetStreamSource(0, vb, 0, 12);
    device->SetIndices(ib);
    ASSERT_EQ(device->BeginScene(), kOk);
    for (std::uint32_t round = 0; round < 3; ++round) {
        // The spoilt draw is 7, 107, then 207. Its second index sits at position spoilt x 3 + 1;
        // in round 1 that is 322, byte 644. The value 3 equals the vertex count, so it is out of
        // range.
        const std::uint32_t spoilt = 100 * round + 7;  // its second index reads vertex 3 of 3
        const std::uint16_t bad = 3;
        ASSERT_EQ(ib->Lock((spoilt * 3 + 1) * 2, 2, &p, 0), kOk);
        std::memcpy(p, &bad, 2);
        ASSERT_EQ(ib->Unlock(), kOk);
        // Over two passes of all 500 draws, exactly one draw, the spoilt one, must be refused each
        // time.
        for (int pass = 0; pass < 2; ++pass) {
            std::uint32_t refused = 0;
            for (std::uint32_t i = 0; i < kDraws; ++i) {
                const Result r = device->DrawIndexedPrimitive(kPtTriangleList, 0, 0, 3, i * 3, 1);
                if (r != kOk) {
                    ++refused;
                    EXPECT_EQ(i, spoilt);
                }
            }
            EXPECT_EQ(refused, 1u) << "round " << round << " pass " << pass;
        }
        // Restoring 1 ensures the next round has only its own spoilt draw.
        const std::uint16_t good = 1;  // mended for the next round
        ASSERT_EQ(ib->Lock((spoilt * 3 + 1) * 2, 2, &p, 0), kOk);
        std::memcpy(p, &good, 2);
        ASSERT_EQ(ib->Unlock(), kOk);
    }
    EXPECT_EQ(device->EndScene(), kOk);
    ib->Release();
    vb->Release();
    ReleasePipeline();
}

TEST_F(NullDeviceTest, ConstantTablesOutliveTheirDeviceAndServeOthers) {
    MakeDevice();
    IConstantTable* constants = nullptr;
    IBlob* code = nullptr;
    ASSERT_EQ(device->CompileShaderFromFile(GameFile("Diffuse.vsh").c_str(), "main", "vs_2_0", &code, nullptr,
                                            &constants),
              kOk);
    code->Release();
    IDevice* other = nullptr;
    PresentParams p = Windowed();
    ASSERT_EQ(adapter->CreateDevice(kDeviceHal, nullptr, kCreateHardwareVertexProcessing, &p, &other), kOk);
    const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    // A table from one device sets constants on a second device. A null device is refused.
    EXPECT_EQ(constants->SetMatrix(other, "WorldMatrix", m), kOk);
    EXPECT_EQ(constants->SetMatrix(other, "NoSuchMatrix", m), kErrInvalidCall);
    EXPECT_EQ(constants->SetMatrix(nullptr, "WorldMatrix", m), kErrInvalidCall);
    EXPECT_EQ(other->Release(), 0u);
    // Both devices reach 0 while the table is still alive. The pointer is cleared before TearDown,
    // and the table's own release still reaches 0.
    EXPECT_EQ(device->Release(), 0u);  // the table holds no reference
    device = nullptr;
    EXPECT_EQ(constants->Release(), 0u);  // and does not reach the dead device
}

TEST_F(NullDeviceTest, RecordsStatesAndCursor) {
    MakeDevice();
    // Defaults are recorded when the device is made: counter-clockwise culling and Z enabled.
    EXPECT_EQ(script->renderStates[kRsCullMode], kCullCcw);  // the defaults
    EXPECT_EQ(script->renderStates[kRsZEnable], 1u);
    EXPECT_EQ(device->SetRenderState(kRsCullMode, kCullNone), kOk);
    // Cull value 4 is refused, and the record keeps kCullNone. Sampler 8 is refused.
    EXPECT_EQ(device->SetRenderState(kRsCullMode, 4), kErrInvalidCall);
    EXPECT_EQ(device->SetRenderState(kRsSrcBlend, kBlendDestColor), kOk);
    EXPECT_EQ(script->renderStates[kRsCullMode], kCullNone);
    EXPECT_EQ(device->SetSamplerState(0, kSampMinFilter, kTexfLinear), kOk);
    EXPECT_EQ(device->SetSamplerState(8, kSampMinFilter, kTexfLinear), kErrInvalidCall);
    EXPECT_EQ((script->samplerStates[{0u, kSampMinFilter}]), kTexfLinear);
    // ShowCursor returns the previous state: true the first time, then false once hidden.
    EXPECT_TRUE(device->ShowCursor(false));
    EXPECT_FALSE(script->cursorShown);
    EXPECT_FALSE(device->ShowCursor(false));
    // The refused cull call counts too, so three SetRenderState calls are recorded.
    EXPECT_EQ(script->Count("SetRenderState"), 3u);
}

}  // namespace

namespace {

// Releasing any bound object unbinds it: a draw after the release records the slot
// empty, or is refused when the object was needed, and never reaches the freed object.
// The draw is one that succeeds with everything else still bound.
TEST_F(NullDeviceTest, ReleasingABoundObjectUnbindsIt) {
    MakeDevice();
    struct Case {
        const char* name;
        Result drawResult;                                 // of a plain draw after the release
        // When set, the accessor reads the released object's slot from the recorded draw.
        std::function<const void*(const NullDraw&)> slot;  // null when the draw is refused
    };
    const Case cases[] = {
        {"vertex buffer on a second stream", kOk, [](const NullDraw& d) { return d.streams[1]; }},
        {"index buffer", kOk, [](const NullDraw& d) { return d.indices; }},
        {"texture at stage 0", kOk, [](const NullDraw& d) { return d.textures[0]; }},
        {"texture at the last stage", kOk,
         [](const NullDraw& d) { return d.textures[kMaxTextureStages - 1]; }},
        {"declaration", kErrInvalidCall, nullptr},
        {"vertex shader", kErrInvalidCall, nullptr},
        {"pixel shader", kErrInvalidCall, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds every object and binding, so one case's release does not affect the
        // next.
        BindPipeline();
        IVertexBuffer* vb = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(12 * 4, 0, 0, kPoolManaged, &vb), kOk);
        IVertexBuffer* second = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(12 * 4, 0, 0, kPoolManaged, &second), kOk);
        IIndexBuffer* ib = nullptr;
        ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, kFmtIndex16, kPoolManaged, &ib), kOk);
        void* p = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, &p, 0), kOk);
        const std::uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(p, idx, sizeof idx);
        ASSERT_EQ(ib->Unlock(), kOk);
        ITexture* first = nullptr;
        ITexture* last = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, kFmtA8R8G8B8, kPoolManaged, &first), kOk);
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, kFmtA8R8G8B8, kPoolManaged, &last), kOk);
        device->SetStreamSource(0, vb, 0, 12);
        device->SetStreamSource(1, second, 0, 12);
        device->SetIndices(ib);
        device->SetTexture(0, first);
        device->SetTexture(kMaxTextureStages - 1, last);

        ASSERT_EQ(device->BeginScene(), kOk);
        // Every object is bound and in use, so this draw succeeds before the release.
        ASSERT_EQ(device->DrawIndexedPrimitive(kPtTriangleList, 0, 0, 4, 0, 2), kOk);  // all bound
        // The case's position in cases picks the object to release, so this array must keep the
        // order of cases. vb, the eighth entry, is never released by a case, only during cleanup.
        IRefCounted* const objects[] = {second, ib, first, last, declaration, vs, ps, vb};
        IRefCounted* released = objects[&c - cases];
        EXPECT_EQ(released->Release(), 0u);
        // Only the draw made after the release is checked: it is recorded with the slot empty, or
        // refused with nothing recorded.
        script->draws.clear();
        EXPECT_EQ(device->DrawPrimitive(kPtTriangleList, 0, 1), c.drawResult);
        if (c.slot) {
            ASSERT_EQ(script->draws.size(), 1u);
            EXPECT_EQ(c.slot(script->draws[0]), nullptr);
        } else {
            EXPECT_TRUE(script->draws.empty());
        }
        // After the index buffer is released, a plain draw still works but an indexed draw is
        // refused.
        if (released == ib) {
            EXPECT_EQ(device->DrawIndexedPrimitive(kPtTriangleList, 0, 0, 4, 0, 2), kErrInvalidCall);
        }
        EXPECT_EQ(device->EndScene(), kOk);

        // The remaining references are dropped. The pipeline bindings are then cleared so the next
        // case's BindPipeline starts from empty slots.
        for (IRefCounted* o : objects)
            if (o != released) o->Release();
        vsConstants->Release();
        device->SetVertexDeclaration(nullptr);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }
}

}  // namespace
