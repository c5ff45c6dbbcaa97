/*
 * Unit tests for texture surfaces and the textures placed on them. The first tests check size
 * rounding and capacity on CTextureSurfaceDX objects built without a device, so only the caps and
 * formats passed in matter. The fixture tests run surfaces on a null graphics device whose script
 * records every device call, so allocation, release and binding are checked through the logged
 * call names and arguments. The packing tests hand a surface several areas: PackingSurface scripts
 * the size search, and MultiAreaSurfaceDX uses the Direct3D one. Textures and surfaces point at
 * each other, so the tests also check that each side forgets the other on deletion or removal.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "BufferTestUtil.h"
#include "TextureTestKit.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/CTexture.h"
#include "vrn/render/dx/CTextureSurfaceDX.h"

namespace {

namespace gfx = plat::gfx;
using vrn::CTexture;
using vrn::CTextureSurfaceDX;
using vrn::STextureFormat;
namespace result = vrn::result;

// Short names for the device cap bits and the wildcard size, used throughout the case tables
// below.
constexpr std::uint32_t kPow2 = gfx::kTextureCapsPow2;
constexpr std::uint32_t kSquare = gfx::kTextureCapsSquareOnly;
// As a width or height in an STextureFormat, kAny gives a surface with no fixed size. The packing
// tests also expect it back from GetWidth and GetHeight when packing fails.
constexpr unsigned kAny = vrn::kAnyTextureSize;

// A texture resource made as the resource manager makes it.
std::unique_ptr<CTexture> MakeTexture(const std::string& file = "", int caps = 0) {
    // Every texture in these tests is made with a null first constructor argument and group 1.
    // Only the file name and caps vary.
    vrn::SResourceSpec spec;
    spec.type = "Texture";
    spec.fileName = file;
    spec.caps = caps;
    spec.group = 1;
    return std::make_unique<CTexture>(nullptr, &spec);
}

// ---------------------------------------------------------------------------
// Size checks over device caps, surface caps and rounding.

struct DimensionCase {
    // Passed to SCOPED_TRACE, so a failing row is reported by this name.
    const char* name;
    std::uint32_t textureCaps;  // device: power of two, square only
    std::uint32_t maxSide;      // device maximum width and height
    // Surface caps. kSingleLevel switches off the rounding to multiples of 16 that the rows
    // without it show.
    unsigned surfaceCaps;
    unsigned width, height;
    vrn::ERoundingMethod rounding;
    // The code CheckDimensions must return: 0 on success, and 18 in every refused row of this
    // table.
    int code;
    unsigned outWidth, outHeight;  // when code is 0
};

// Worked rows: 200 x 180 rounded up to multiples of 16 gives 208 x 192, and rounded down gives 192
// x 176. Nearest gives 208 (12.5 sixteens, half rounds up) and 176 (11.25). With powers of two,
// 200 and 180 lie between 128 and 256. Up gives 256 each, down gives 128 each, and nearest splits
// them at 192: 200 goes to 256 and 180 to 128.
const DimensionCase kDimensionCases[] = {
    {"multiple of 16 up", 0, 2048, 0, 200, 180, vrn::kRoundUp, 0, 208, 192},
    {"multiple of 16 down", 0, 2048, 0, 200, 180, vrn::kRoundDown, 0, 192, 176},
    {"multiple of 16 nearest, halves up", 0, 2048, 0, 200, 180, vrn::kRoundNearest, 0, 208, 176},
    {"single level keeps the size", 0, 2048, vrn::kSingleLevel, 200, 180, vrn::kRoundUp, 0, 200, 180},
    {"power of two grows up", kPow2, 2048, 0, 200, 180, vrn::kRoundUp, 0, 256, 256},
    {"power of two down", kPow2, 2048, 0, 200, 180, vrn::kRoundDown, 0, 128, 128},
    {"power of two nearest", kPow2, 2048, 0, 200, 180, vrn::kRoundNearest, 0, 256, 128},
    {"power of two single level", kPow2, 2048, vrn::kSingleLevel, 3, 1, vrn::kRoundUp, 0, 4, 1},
    {"exact of a non-multiple refused", 0, 2048, 0, 100, 100, vrn::kRoundExact, 18, 0, 0},
    {"exact single level accepted", 0, 2048, vrn::kSingleLevel, 100, 100, vrn::kRoundExact, 0, 100, 100},
    {"exact non power of two refused", kPow2, 2048, vrn::kSingleLevel, 100, 100, vrn::kRoundExact, 18, 0, 0},
    {"exact power of two accepted", kPow2, 2048, 0, 64, 128, vrn::kRoundExact, 0, 64, 128},
    {"exact zero refused", 0, 2048, 0, 0, 16, vrn::kRoundExact, 18, 0, 0},
    {"down zero refused", 0, 2048, 0, 16, 0, vrn::kRoundDown, 18, 0, 0},
    {"up zero becomes the smallest size", 0, 2048, 0, 0, 0, vrn::kRoundUp, 0, 16, 16},
    {"down below the multiple keeps the multiple", 0, 2048, 0, 5, 40, vrn::kRoundDown, 0, 16, 32},
    {"nearest below half the multiple keeps it", 0, 2048, 0, 7, 7, vrn::kRoundNearest, 0, 16, 16},
    {"up above 2048 refused", 0, 4096, 0, 3000, 16, vrn::kRoundUp, 18, 0, 0},
    {"exact above 2048 refused", 0, 4096, 0, 16, 4096, vrn::kRoundExact, 18, 0, 0},
    {"down clamps at 2048", 0, 4096, 0, 3000, 3000, vrn::kRoundDown, 0, 2048, 2048},
    {"nearest clamps at 2048", 0, 4096, 0, 3000, 10, vrn::kRoundNearest, 0, 2048, 16},
    {"square only up takes the larger", kSquare, 2048, 0, 64, 256, vrn::kRoundUp, 0, 256, 256},
    {"square only down takes the smaller", kSquare, 2048, 0, 64, 256, vrn::kRoundDown, 0, 64, 64},
    {"square only nearest takes the smaller", kSquare, 2048, 0, 256, 64, vrn::kRoundNearest, 0, 64, 64},
    {"square only exact refused", kSquare, 2048, 0, 64, 256, vrn::kRoundExact, 18, 0, 0},
    {"square power of two", kPow2 | kSquare, 2048, 0, 200, 100, vrn::kRoundUp, 0, 256, 256},
    {"up above the device maximum refused", 0, 1024, 0, 2000, 16, vrn::kRoundUp, 18, 0, 0},
    {"down clamps at the device maximum", 0, 1024, 0, 2000, 16, vrn::kRoundDown, 0, 1024, 16},
    {"nearest clamps at the device maximum", kPow2, 512, 0, 1000, 1000, vrn::kRoundNearest, 0, 512, 512},
    {"the maximum itself is exact", kPow2 | kSquare, 2048, 0, 2048, 2048, vrn::kRoundExact, 0, 2048, 2048},
};

// No device is needed. CheckDimensions works only from the caps struct and the surface's caps and
// format.
TEST(TextureSurfaceDimensions, TableOfCapsAndRoundings) {
    for (const DimensionCase& c : kDimensionCases) {
        SCOPED_TRACE(c.name);
        gfx::Caps caps;
        caps.textureCaps = c.textureCaps;
        caps.maxTextureWidth = c.maxSide;
        caps.maxTextureHeight = c.maxSide;
        const STextureFormat format{kAny, kAny, vrn::kFormatA8R8G8B8};
        CTextureSurfaceDX surface(nullptr, &caps, c.surfaceCaps, &format);
        unsigned w = c.width;
        unsigned h = c.height;
        // CheckDimensions writes the rounded size back through the two pointers. The else branch
        // checks that a refusal writes nothing.
        EXPECT_EQ(surface.CheckDimensions(&w, &h, c.rounding), c.code);
        if (c.code == 0) {
            EXPECT_EQ(w, c.outWidth);
            EXPECT_EQ(h, c.outHeight);
        } else {
            EXPECT_EQ(w, c.width) << "a refused size is left as it was";
            EXPECT_EQ(h, c.height);
        }
    }
}

// DimensionsFromArea picks a surface size for a total pixel area. It writes only on success, so
// the sizes are compared only for code 0.
TEST(TextureSurfaceDimensions, FromAreaIsAboutSquareAndHalvedOnPowerOfTwoDevices) {
    struct Case {
        std::uint32_t textureCaps;
        unsigned area;
        int code;
        unsigned width, height;
    } cases[] = {
        {0, 200 * 180, 0, 192, 192},            // side 190, up to 192
        {kPow2, 200 * 180, 0, 256, 256},        // 256 x 256 is below twice the area
        {kPow2, 20000, 0, 256, 128},            // side 142 -> 256; 65536 >= 40000: halved
        {kPow2 | kSquare, 20000, 0, 256, 256},  // square devices are never halved
        {0, 5000 * 5000, 26, 0, 0},             // no size holds it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        gfx::Caps caps;
        caps.textureCaps = c.textureCaps;
        caps.maxTextureWidth = caps.maxTextureHeight = 2048;
        const STextureFormat format{kAny, kAny, vrn::kFormatA8R8G8B8};
        // Surface caps 0, so the multiple-of-16 rounding applies on devices without the
        // power-of-two cap.
        CTextureSurfaceDX surface(nullptr, &caps, 0, &format);
        unsigned w = 0, h = 0;
        EXPECT_EQ(surface.DimensionsFromArea(c.area, &w, &h), c.code);
        if (c.code == 0) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
        }
    }
}

// CanHoldTexture compares caps, format and size. The sized surface holds 200 x 180 but not 300
// (wider than 256), not X8R8G8B8 (another format), and not kSingleLevel (other caps). The unsized
// surface holds 300 x 100 but not 3000 x 3000, which is past the device's 2048.
TEST(TextureSurfaceDX, CanHoldTextureOnlyOfItsCapsFormatAndSize) {
    gfx::Caps caps;
    caps.maxTextureWidth = caps.maxTextureHeight = 2048;
    const STextureFormat sized{256, 256, vrn::kFormatA8R8G8B8};
    const STextureFormat unsized{kAny, kAny, vrn::kFormatA8R8G8B8};
    CTextureSurfaceDX sizedSurface(nullptr, &caps, 0, &sized);
    CTextureSurfaceDX unsizedSurface(nullptr, &caps, 0, &unsized);
    // A render-target surface of no fixed size. The test expects it to refuse even a texture
    // asking for kRenderTarget.
    CTextureSurfaceDX target(nullptr, &caps, vrn::kRenderTarget, &unsized);

    const STextureFormat fits{200, 180, vrn::kFormatA8R8G8B8};
    const STextureFormat wide{300, 100, vrn::kFormatA8R8G8B8};
    const STextureFormat noAlpha{200, 180, vrn::kFormatX8R8G8B8};
    const STextureFormat huge{3000, 3000, vrn::kFormatA8R8G8B8};

    EXPECT_TRUE(sizedSurface.CanHoldTexture(0, &fits));
    EXPECT_FALSE(sizedSurface.CanHoldTexture(0, &wide));
    EXPECT_FALSE(sizedSurface.CanHoldTexture(0, &noAlpha));
    EXPECT_FALSE(sizedSurface.CanHoldTexture(vrn::kSingleLevel, &fits));
    EXPECT_TRUE(unsizedSurface.CanHoldTexture(0, &wide));
    EXPECT_FALSE(unsizedSurface.CanHoldTexture(0, &huge));
    EXPECT_FALSE(target.CanHoldTexture(vrn::kRenderTarget, &fits));
    // The packing alignment follows the surface caps: 16 by default, 1 with kSingleLevel, matching
    // the two rounding rules above.
    EXPECT_EQ(sizedSurface.GetPackingAlignment(), 16u);
    CTextureSurfaceDX single(nullptr, &caps, vrn::kSingleLevel, &sized);
    EXPECT_EQ(single.GetPackingAlignment(), 1u);
}

// ---------------------------------------------------------------------------
// Surfaces on the null device.

class TextureSurfaceTest : public ::testing::Test {
protected:
    // graphics is constructed with kLater, and the device is created here in SetUp for each test.
    void SetUp() override { graphics.Create(); }

    // Surfaces of no fixed size on the fixture's device and caps. Caps and format vary per test.
    std::unique_ptr<CTextureSurfaceDX> MakeSurface(unsigned caps = 0, int format = vrn::kFormatA8R8G8B8) {
        const STextureFormat f{kAny, kAny, format};
        return std::make_unique<CTextureSurfaceDX>(graphics.device, &graphics.caps, caps, &f);
    }

    NullGraphics graphics{NullGraphics::kLater};
};

TEST_F(TextureSurfaceTest, AllocationChoosesUsagePoolAndLevelsFromTheCaps) {
    struct Case {
        unsigned caps;
        std::int64_t levels, usage, pool;
    } cases[] = {
        {0, 0, gfx::kUsageAutoGenMipmap, gfx::kPoolManaged},
        {vrn::kDynamic, 1, gfx::kUsageDynamic, gfx::kPoolDefault},
        {vrn::kRenderTarget, 1, gfx::kUsageRenderTarget, gfx::kPoolDefault},
        {vrn::kDynamic | vrn::kRenderTarget, 1, gfx::kUsageDynamic, gfx::kPoolDefault},
        {vrn::kSingleLevel, 1, 0, gfx::kPoolManaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        auto surface = MakeSurface(c.caps);
        auto texture = MakeTexture();
        const STextureFormat area{100, 60, vrn::kFormatA8R8G8B8};
        // The texture is added before allocation. The recorded calls are cleared afterwards, so
        // the one CreateTexture counted is the one AllocateResources makes.
        ASSERT_EQ(surface->AddTexture(c.caps, &area, texture.get()), 0);
        graphics.script->calls.clear();
        ASSERT_EQ(surface->AllocateResources(), 0);
        ASSERT_EQ(graphics.script->Count("CreateTexture"), 1u);
        const auto& args = graphics.script->calls.back().args;
        // The 100 x 60 area rounds up to multiples of 16, giving 112 x 64. kSingleLevel keeps 100
        // x 60 exactly.
        const std::int64_t side16 = (c.caps & vrn::kSingleLevel) ? 100 : 112;
        const std::int64_t height16 = (c.caps & vrn::kSingleLevel) ? 60 : 64;
        // The recorded arguments are, in order, width, height, levels, usage, format and pool.
        EXPECT_EQ(args[0], side16);
        EXPECT_EQ(args[1], height16);
        EXPECT_EQ(args[2], c.levels);
        EXPECT_EQ(args[3], c.usage);
        EXPECT_EQ(args[4], gfx::kFmtA8R8G8B8);
        EXPECT_EQ(args[5], c.pool);
        // The surface reports the pool it chose, matching argument 5.
        EXPECT_EQ(surface->GetPool(), static_cast<gfx::Pool>(c.pool));
        EXPECT_TRUE(surface->IsAllocated());
        // A single texture is placed at the surface's corner.
        int x = -1, y = -1;
        texture->GetSurfacePosition(&x, &y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
    }
}

TEST_F(TextureSurfaceTest, DeviceCreationFailuresGiveCodesOrRaise) {
    struct Case {
        gfx::Result failure;
        int code;
        const char* message;
    } cases[] = {
        {gfx::kErrOutOfMemory, result::kOutOfMemory, "(nothing raised)"},
        {gfx::kErrOutOfVideoMemory, result::kOutOfVideoMemory, "(nothing raised)"},
        {gfx::kErrInvalidCall, 0, "Invalid call to DirectX CreateTexture"},
    };
    for (const Case& c : cases) {
        auto surface = MakeSurface();
        auto texture = MakeTexture();
        const STextureFormat area{16, 16, vrn::kFormatA8R8G8B8};
        ASSERT_EQ(surface->AddTexture(0, &area, texture.get()), 0);
        // Scripts CreateTexture to fail with this case's device result.
        graphics.script->Fail(gfx::NullOp::CreateTexture, c.failure);
        // code keeps -1 if AllocateResources raises before returning, which is why it is compared
        // only in the rows that expect a code.
        int code = -1;
        EXPECT_EQ(RaisedMessage([&] { code = surface->AllocateResources(); }), c.message);
        if (c.code != 0) {
            EXPECT_EQ(code, c.code);
        }
        // In every failure row the surface ends unallocated and holds no device texture.
        EXPECT_FALSE(surface->IsAllocated());
        EXPECT_EQ(surface->GetD3DTexture(), nullptr);
    }
}

// State order: release before allocate raises, allocating twice raises, and a released surface can
// allocate again.
TEST_F(TextureSurfaceTest, AllocateAndReleaseRefuseTheWrongState) {
    auto surface = MakeSurface();
    EXPECT_EQ(RaisedMessage([&] { surface->ReleaseResources(); }), "Texture surface is not allocated");
    // Even with no textures, allocation picks a real size, so GetWidth is no longer kAny.
    ASSERT_EQ(surface->AllocateResources(), 0) << "an empty surface allocates a small texture";
    EXPECT_NE(surface->GetWidth(), kAny);
    EXPECT_EQ(RaisedMessage([&] { surface->AllocateResources(); }), "Buffer is already allocated");
    EXPECT_EQ(surface->ReleaseResources(), 0);
    EXPECT_FALSE(surface->IsAllocated());
    EXPECT_EQ(surface->GetD3DTexture(), nullptr);
    EXPECT_EQ(surface->AllocateResources(), 0) << "a released surface can be allocated again";
}

// The extra AddRef leaves a second reference when the surface releases its texture.
// ReleaseResources raises but has already cleared its pointer. held->Release() returning 0 shows
// the surface's own reference was dropped, so the test's reference was the last.
TEST_F(TextureSurfaceTest, ReleaseRaisesWhenTheDeviceTextureIsStillReferenced) {
    auto surface = MakeSurface();
    ASSERT_EQ(surface->AllocateResources(), 0);
    gfx::ITexture* held = surface->GetD3DTexture();
    held->AddRef();
    EXPECT_EQ(RaisedMessage([&] { surface->ReleaseResources(); }),
              "D3D texture has reference on destruction");
    EXPECT_EQ(surface->GetD3DTexture(), nullptr);
    EXPECT_EQ(held->Release(), 0u);
}

// A surface holds at most one texture through AddTexture. A null texture or null format raises,
// and a second texture gets kSurfaceFull without being marked as placed.
TEST_F(TextureSurfaceTest, OneTexturePerSurfaceAndNoneWhileAllocated) {
    auto surface = MakeSurface();
    auto first = MakeTexture();
    auto second = MakeTexture();
    const STextureFormat area{32, 32, vrn::kFormatA8R8G8B8};
    EXPECT_EQ(RaisedMessage([&] { surface->AddTexture(0, &area, nullptr); }), "Invalid parameter");
    EXPECT_EQ(RaisedMessage([&] { surface->AddTexture(0, nullptr, first.get()); }), "Invalid parameter");
    EXPECT_EQ(surface->GetTotalArea(), 0u);
    EXPECT_EQ(surface->AddTexture(0, &area, first.get()), 0);
    EXPECT_EQ(surface->AddTexture(0, &area, second.get()), result::kSurfaceFull);
    EXPECT_FALSE(second->IsOnSurface());
    // The total area counts only the accepted texture: 32 x 32.
    EXPECT_EQ(surface->GetTotalArea(), 32u * 32u);
    ASSERT_EQ(surface->AllocateResources(), 0);

    // An allocated surface refuses textures even when empty.
    auto empty = MakeSurface();
    ASSERT_EQ(empty->AllocateResources(), 0);
    EXPECT_EQ(empty->AddTexture(0, &area, second.get()), result::kSurfaceFull);
}

// DeleteTexture checks whether it holds the texture before it checks the allocation state. Only a
// held texture on an allocated surface raises.
TEST_F(TextureSurfaceTest, DeleteTextureLooksForItsAreaBeforeRefusing) {
    auto surface = MakeSurface();
    auto held = MakeTexture();
    auto other = MakeTexture();
    const STextureFormat area{48, 20, vrn::kFormatA8R8G8B8};
    ASSERT_EQ(surface->AddTexture(0, &area, held.get()), 0);
    ASSERT_EQ(surface->AllocateResources(), 0);

    // Not held: not found, even though the surface is allocated.
    EXPECT_EQ(surface->DeleteTexture(other.get()), result::kNotFound);
    EXPECT_EQ(RaisedMessage([&] { surface->DeleteTexture(held.get()); }),
              "Deletion of textures from allocated surfaces is not supported");
    EXPECT_TRUE(held->IsOnSurface());

    ASSERT_EQ(surface->ReleaseResources(), 0);
    // After release, deletion succeeds and resets the count, the total area and the largest width
    // to zero.
    EXPECT_EQ(surface->DeleteTexture(held.get()), 0);
    EXPECT_FALSE(held->IsOnSurface()) << "a deleted texture is no longer placed";
    EXPECT_EQ(surface->GetNumTextures(), 0u);
    EXPECT_EQ(surface->GetTotalArea(), 0u);
    EXPECT_EQ(surface->GetLargestAreaWidth(), 0u);
    EXPECT_EQ(surface->AddTexture(0, &area, other.get()), 0) << "the emptied surface takes another";
}

// Each side detaches from the other. Destroying the surface unplaces the texture, and destroying
// the texture removes it from the surface.
TEST_F(TextureSurfaceTest, SurfaceAndTextureForgetEachOtherWhicheverGoesFirst) {
    auto texture = MakeTexture();
    {
        auto surface = MakeSurface();
        const STextureFormat area{16, 16, vrn::kFormatA8R8G8B8};
        ASSERT_EQ(surface->AddTexture(0, &area, texture.get()), 0);
    }
    EXPECT_FALSE(texture->IsOnSurface()) << "a deleted surface leaves no pointers behind";

    auto surface = MakeSurface();
    const STextureFormat area{16, 16, vrn::kFormatA8R8G8B8};
    ASSERT_EQ(surface->AddTexture(0, &area, texture.get()), 0);
    texture.reset();
    EXPECT_EQ(surface->GetNumTextures(), 0u);
    // Allocation after the texture's destruction still succeeds, with no texture left on the
    // surface.
    EXPECT_EQ(surface->AllocateResources(), 0);
}

// A texture without a surface raises on GetWidth. Setting a null surface raises too. A file name
// and caps given at creation are kept unchanged.
TEST_F(TextureSurfaceTest, TextureNeedsAPlaceAndAFile) {
    auto texture = MakeTexture();
    EXPECT_FALSE(texture->HasFileSource());
    EXPECT_EQ(texture->LoadFileSource(), result::kNoSourceFile);
    EXPECT_EQ(RaisedMessage([&] { texture->GetWidth(); }), "Texture is not on a surface");
    EXPECT_EQ(RaisedMessage([&] { texture->SetSurface(nullptr, nullptr, nullptr, nullptr); }),
              "Invalid texture surface");
    auto named = MakeTexture("C:\\media\\wall.png", vrn::kSingleLevel);
    EXPECT_TRUE(named->HasFileSource());
    EXPECT_EQ(named->GetFileSource(), "C:\\media\\wall.png");
    EXPECT_EQ(named->GetCaps(), vrn::kSingleLevel);
}

// UseAsTextureSource issues exactly one SetTexture, with the texture stage it was given as the
// first argument.
TEST_F(TextureSurfaceTest, UseAsTextureSourceBindsTheDeviceTexture) {
    auto surface = MakeSurface();
    ASSERT_EQ(surface->AllocateResources(), 0);
    graphics.script->calls.clear();
    surface->UseAsTextureSource(3);
    ASSERT_EQ(graphics.script->Count("SetTexture"), 1u);
    EXPECT_EQ(graphics.script->calls.back().args[0], 3);
}

// ---------------------------------------------------------------------------
// Texture coordinates into the area.

struct Vertex {
    // Position, texture coordinates and colour, so the uv pairs are not adjacent. AdjustUVData
    // must step by the vertex size and leave the other fields untouched.
    float position[3];
    float uv[2];
    std::uint32_t colour;
};

TEST_F(TextureSurfaceTest, AdjustUVDataMapsOntoTexelCentresHonouringTheStride) {
    // A separate device whose script reports power-of-two caps. They are set before Create so that
    // the surface built from pow2.caps rounds 200 x 180 up to 256 x 256.
    NullGraphics pow2{NullGraphics::kLater};
    pow2.script->caps.textureCaps = gfx::kTextureCapsPow2;
    pow2.Create();
    const STextureFormat unsized{kAny, kAny, vrn::kFormatA8R8G8B8};
    CTextureSurfaceDX surface(pow2.device, &pow2.caps, 0, &unsized);
    auto texture = MakeTexture();
    const STextureFormat area{200, 180, vrn::kFormatA8R8G8B8};
    ASSERT_EQ(surface.AddTexture(0, &area, texture.get()), 0);
    ASSERT_EQ(surface.AllocateResources(), 0);
    ASSERT_EQ(surface.GetWidth(), 256u);
    ASSERT_EQ(surface.GetHeight(), 256u);

    // Four vertices; only the first three are adjusted.
    Vertex vertices[4] = {
        {{1, 2, 3}, {0.0f, 0.0f}, 0xA1B2C3D4u},
        {{4, 5, 6}, {1.0f, 1.0f}, 0x01020304u},
        {{7, 8, 9}, {0.5f, 0.25f}, 0xFFFFFFFFu},
        {{10, 11, 12}, {1.0f, 1.0f}, 0x55555555u},
    };
    Vertex original[4];
    std::memcpy(original, vertices, sizeof vertices);
    // Arguments: the first pair, the byte stride between pairs, and the number of pairs.
    texture->AdjustUVData(vertices[0].uv, sizeof(Vertex), 3);

    // Each coordinate becomes (u * (w - 1) + 0.5) / surface size, with w the texture's own side.
    // For example, u = 1 on width 200 gives 199.5 / 256, the centre of the last texel. The texture
    // sits at (0, 0), so no offset appears.
    EXPECT_FLOAT_EQ(vertices[0].uv[0], 0.5f / 256);
    EXPECT_FLOAT_EQ(vertices[0].uv[1], 0.5f / 256);
    EXPECT_FLOAT_EQ(vertices[1].uv[0], 199.5f / 256);
    EXPECT_FLOAT_EQ(vertices[1].uv[1], 179.5f / 256);
    EXPECT_FLOAT_EQ(vertices[2].uv[0], (0.5f * 199 + 0.5f) / 256);
    EXPECT_FLOAT_EQ(vertices[2].uv[1], (0.25f * 179 + 0.5f) / 256);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::memcmp(vertices[i].position, original[i].position, sizeof original[i].position), 0);
        EXPECT_EQ(vertices[i].colour, original[i].colour);
    }
    EXPECT_EQ(std::memcmp(&vertices[3], &original[3], sizeof(Vertex)), 0) << "past the count";

    float untouched[2] = {0.25f, 0.75f};
    // A count of 0 writes nothing.
    texture->AdjustUVData(untouched, 8, 0);
    EXPECT_EQ(untouched[0], 0.25f);

    // Strides that would map a pair again, or walk backwards, are refused untouched.
    float pairs[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // A pair is 8 bytes, so strides of 0 and 4 overlap pairs and -8 walks backwards. Each is
    // refused before any write, since pairs[0] stays 0.
    for (int stride : {0, 4, -8}) {
        SCOPED_TRACE(stride);
        EXPECT_EQ(RaisedMessage([&] { texture->AdjustUVData(pairs, stride, 2); }), "Invalid parameter");
        EXPECT_EQ(pairs[0], 0.0f);
    }
    // With one pair the stride is never used. Only the first pair changes; the second keeps 1.0.
    texture->AdjustUVData(pairs, 0, 1);  // a single pair needs no stride
    EXPECT_FLOAT_EQ(pairs[0], 0.5f / 256);
    EXPECT_EQ(pairs[2], 1.0f);

    // Pairs at any byte stride and any byte offset, as packed vertex data has them:
    // each pair is mapped, the bytes between pairs are left alone.
    for (int stride : {9, 10, 11, 13, 17}) {
        for (int offset : {1, 2, 3}) {
            SCOPED_TRACE("stride " + std::to_string(stride) + " offset " + std::to_string(offset));
            constexpr unsigned kCount = 3;
            // 80 bytes covers the farthest case: offset 3 + 2 x 17 + 8 = 45 bytes.
            unsigned char bytes[80];
            // 0xAB marks every byte that must survive, so any write between pairs shows up.
            std::memset(bytes, 0xAB, sizeof bytes);
            const float in[kCount][2] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.5f, 0.25f}};
            for (unsigned i = 0; i < kCount; ++i)
                std::memcpy(bytes + offset + i * stride, in[i], sizeof in[i]);
            texture->AdjustUVData(reinterpret_cast<float*>(bytes + offset), stride, kCount);
            const float want[kCount][2] = {{0.5f / 256, 0.5f / 256},
                                           {199.5f / 256, 179.5f / 256},
                                           {(0.5f * 199 + 0.5f) / 256, (0.25f * 179 + 0.5f) / 256}};
            for (unsigned i = 0; i < kCount; ++i) {
                float got[2];
                std::memcpy(got, bytes + offset + i * stride, sizeof got);
                EXPECT_FLOAT_EQ(got[0], want[i][0]) << "pair " << i;
                EXPECT_FLOAT_EQ(got[1], want[i][1]) << "pair " << i;
            }
            for (int b = 0; b < static_cast<int>(sizeof bytes); ++b) {
                const int rel = b - offset;
                // A byte is in pair rel / stride at position rel % stride. With stride 9 and
                // offset 1, byte 10 (rel 9) is the first byte of pair 1. Byte 9 (rel 8, 8 % 9 = 8)
                // is the gap byte after pair 0.
                const bool inPair = rel >= 0 && rel % stride < 8 && rel / stride < static_cast<int>(kCount);
                if (!inPair) {
                    EXPECT_EQ(bytes[b], 0xAB) << "byte " << b;
                }
            }
        }
    }
}

}  // namespace

namespace {

// A texture of exactly the surface's size, or of exactly the device's largest size on
// a surface of any size, fits; one texel more on either side does not.
TEST(TextureSurfaceDX, ATextureOfExactlyTheSurfacesSizeFits) {
    gfx::Caps caps;
    // Different device limits for width and height, so each side's limit is checked on its own.
    caps.maxTextureWidth = 2048;
    caps.maxTextureHeight = 1024;
    const STextureFormat sized{256, 128, vrn::kFormatA8R8G8B8};
    const STextureFormat unsized{kAny, kAny, vrn::kFormatA8R8G8B8};
    CTextureSurfaceDX sizedSurface(nullptr, &caps, 0, &sized);
    CTextureSurfaceDX unsizedSurface(nullptr, &caps, 0, &unsized);
    const struct {
        const CTextureSurfaceDX* surface;
        unsigned width, height;
        bool fits;
    } cases[] = {
        {&sizedSurface, 256, 128, true},      {&sizedSurface, 257, 128, false},
        {&sizedSurface, 256, 129, false},     {&sizedSurface, 1, 1, true},
        {&unsizedSurface, 2048, 1024, true},  {&unsizedSurface, 2049, 1024, false},
        {&unsizedSurface, 2048, 1025, false},
    };
    // Each row names its surface, so the trace states which size is being tested.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                     (c.surface == &sizedSurface ? " on 256 x 128" : " on any size"));
        const STextureFormat f{c.width, c.height, vrn::kFormatA8R8G8B8};
        EXPECT_EQ(c.surface->CanHoldTexture(0, &f), c.fits);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Packing several areas. AddTexture gives a surface one texture only; these
// surfaces expose AddArea to hand it several.

namespace {

// A texture area to add. The format defaults to A8R8G8B8 and decides sort order among equal sizes.
struct PlannedArea {
    unsigned width, height;
    int format = vrn::kFormatA8R8G8B8;
};

struct Position {
    int x, y;
    // The defaulted == and the operator<< below let EXPECT_EQ compare positions and print them on
    // failure.
    bool operator==(const Position&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Position& p) {
    return out << "(" << p.x << ", " << p.y << ")";
}

struct SurfaceSize {
    unsigned width, height;
};

// A surface whose size search and alignment the test sets. DimensionsFromArea
// records each estimate and answers with the scripted sizes in order, then with
// the fallback when there is one, else 26.
class PackingSurface : public vrn::CTextureSurface {
public:
    // The base gets caps 0 and the static kUnsized format, so the surface has no fixed size and
    // packing decides it.
    PackingSurface(unsigned alignment, std::vector<SurfaceSize> sizes,
                   std::optional<SurfaceSize> fallback = std::nullopt)
        : CTextureSurface(0, &kUnsized),
          alignment_(alignment),
          sizes_(std::move(sizes)),
          fallback_(fallback) {}

    using CTextureSurface::AddArea;

    // The device-facing overrides are stubs. Loading fails, binding does nothing, allocation and
    // release succeed without a device, CanHoldTexture always refuses, and CheckDimensions accepts
    // anything. Packing therefore depends only on alignment_ and the scripted sizes.
    int LoadFileSource(const std::string&, unsigned, unsigned, unsigned, unsigned) override {
        return result::kUnreadableFile;
    }
    void UseAsTextureSource(unsigned) override {}
    int AllocateDeviceResources() override { return result::kSuccess; }
    int ReleaseDeviceResources() override { return result::kSuccess; }
    bool CanHoldTexture(unsigned, const STextureFormat*) const override { return false; }
    unsigned GetPackingAlignment() const override { return alignment_; }
    int CheckDimensions(unsigned*, unsigned*, vrn::ERoundingMethod) const override {
        return result::kSuccess;
    }
    // The call index is the number of estimates recorded so far, so the nth call gets sizes_[n].
    // When there is no answer, the width and height are left unwritten.
    int DimensionsFromArea(unsigned area, unsigned* width, unsigned* height) const override {
        const std::size_t call = estimates.size();
        estimates.push_back(area);
        SurfaceSize size{};
        if (call < sizes_.size()) {
            size = sizes_[call];
        } else if (fallback_) {
            size = *fallback_;
        } else {
            return result::kNoSurfaceSize;
        }
        *width = size.width;
        *height = size.height;
        return result::kSuccess;
    }

    // Mutable because DimensionsFromArea is const. Tests compare it with the expected estimate
    // sequence.
    mutable std::vector<unsigned> estimates;

private:
    // A static, because the base constructor runs before this class's members exist and needs a
    // format that is already in place.
    static constexpr STextureFormat kUnsized{kAny, kAny, vrn::kFormatA8R8G8B8};
    unsigned alignment_;
    std::vector<SurfaceSize> sizes_;
    std::optional<SurfaceSize> fallback_;
};

// A Direct3D surface that takes several areas.
class MultiAreaSurfaceDX : public CTextureSurfaceDX {
public:
    using CTextureSurface::AddArea;
    using CTextureSurfaceDX::CTextureSurfaceDX;
};

// Adds an area for each entry, in order; returns their textures in the same order.
template <class Surface>
std::vector<std::unique_ptr<CTexture>> AddAreas(Surface& surface, const std::vector<PlannedArea>& areas) {
    // The vector owns the textures while the surface keeps pointers to them. AddArea's result is
    // not checked.
    std::vector<std::unique_ptr<CTexture>> textures;
    for (const PlannedArea& a : areas) {
        textures.push_back(MakeTexture());
        surface.AddArea(STextureFormat{a.width, a.height, a.format}, textures.back().get());
    }
    return textures;
}

// Unplaced textures report kUnplaced for both coordinates.
Position PositionOf(const CTexture& texture) {
    Position p{};
    texture.GetSurfacePosition(&p.x, &p.y);
    return p;
}

constexpr int kX8 = vrn::kFormatX8R8G8B8;  // 16: sorts after A8R8G8B8 (32)

struct PackingCase {
    const char* name;
    unsigned alignment;
    std::vector<SurfaceSize> sizes;   // what the size search answers, in order
    std::vector<PlannedArea> areas;   // in the order added
    std::vector<unsigned> estimates;  // the areas the size search is asked for
    SurfaceSize packed;               // the surface's size after packing
    std::vector<Position> positions;  // of each area, in the order added
};

// Each first estimate is the plain sum of the areas, padding excluded. For example, the first row
// gives 32 + 64 + 48 + 64 + 48 = 256, and the alignment-16 row asks for 1300, just as alignment 1
// does. Growth is half the unplaced area, rounded up. In the dropped-strip row, the 8x8 left out
// (64) adds 32: 336 becomes 368.
const PackingCase kPackingCases[] = {
    // Sorted: 8x8 A8R8G8B8, 8x8 X8R8G8B8, 6x8, 4x8, 8x6; one row, left to right.
    {"sorted by height, then width, then format, largest first",
     1,
     {{64, 8}},
     {{4, 8}, {8, 8, kX8}, {8, 6}, {8, 8}, {6, 8}},
     {256},
     {64, 8},
     {{22, 0}, {8, 0}, {26, 0}, {0, 0}, {16, 0}}},
    // 8x8 at the corner; its right strip (8 x 8) takes 4x8, whose right strip
    // (4 x 8) skips 14x4 for 4x4; the strip below 8x8 spans the whole width, so
    // 14x4 reaches under 4x8.
    {"each rectangle takes the first area that fits; the strip below spans the whole width",
     1,
     {{16, 16}},
     {{4, 4}, {14, 4}, {4, 8}, {8, 8}},
     {168},
     {16, 16},
     {{12, 0}, {0, 8}, {8, 0}, {0, 0}}},
    {"alignment 1: areas side by side, no padding",
     1,
     {{64, 64}},
     {{10, 10}, {40, 20}, {20, 20}},
     {1300},
     {64, 64},
     {{0, 20}, {0, 0}, {40, 0}}},
    // 40x20 is padded to 48x32: its right strip is 16 x 32, too narrow for 20x20
    // but taking 10x10; the strip below starts at y 32.
    {"alignment 16: areas padded so the strips are multiples of 16",
     16,
     {{64, 64}},
     {{10, 10}, {40, 20}, {20, 20}},
     {1300},
     {64, 64},
     {{48, 0}, {0, 0}, {0, 32}}},
    {"alignment 1: an 8-pixel strip beside an area is used",
     1,
     {{48, 32}},
     {{40, 16}, {8, 8}},
     {704},
     {48, 32},
     {{0, 0}, {40, 0}}},
    {"alignment 16: an 8-pixel strip beside an area is dropped",
     16,
     {{48, 32}},
     {{40, 16}, {8, 8}},
     {704},
     {48, 32},
     {{0, 0}, {0, 16}}},
    // 8x8 holds two 5x5 side by side only from 10x10 on. Each time one 5x5 (25)
    // is left out: the estimate grows by 13, not 12.
    {"the estimate grows by half the unplaced area, rounded up, until all fit",
     1,
     {{8, 8}, {9, 9}, {10, 10}},
     {{5, 5, kX8}, {3, 3}, {5, 5}},
     {59, 72, 85},
     {10, 10},
     {{5, 0}, {0, 5}, {0, 0}}},
    // On 32x16 the 15 pixels beside 17x16 are dropped; on 48x16 17x16 is padded
    // to 32 and 8x8 goes beside it.
    {"an area left out by a dropped strip grows the estimate",
     16,
     {{32, 16}, {48, 16}},
     {{8, 8}, {17, 16}},
     {336, 368},
     {48, 16},
     {{32, 0}, {0, 0}}},
    // An area of no pixels adds nothing to the unplaced area; the estimate still grows.
    {"an empty area left out still grows the estimate",
     1,
     {{16, 16}, {17, 17}},
     {{0, 0}, {16, 16}},
     {256, 257},
     {17, 17},
     {{16, 0}, {0, 0}}},
};

// The surface size after packing is the last size the scripted search answered. Positions are
// compared in the order the areas were added, not the order they were sorted into.
TEST(TextureSurfacePacking, PlacesAreasByGuillotineCutsAndGrowsTheEstimate) {
    for (const PackingCase& c : kPackingCases) {
        SCOPED_TRACE(c.name);
        PackingSurface surface(c.alignment, c.sizes);
        const auto textures = AddAreas(surface, c.areas);
        ASSERT_EQ(surface.PackTextures(), 0);
        EXPECT_EQ(surface.estimates, c.estimates);
        EXPECT_EQ(surface.GetWidth(), c.packed.width);
        EXPECT_EQ(surface.GetHeight(), c.packed.height);
        for (std::size_t i = 0; i < textures.size(); ++i) {
            SCOPED_TRACE("area " + std::to_string(i));
            EXPECT_EQ(PositionOf(*textures[i]), c.positions[i]);
            // After packing, a texture's width is still its own area's width, not the surface's.
            EXPECT_EQ(textures[i]->GetWidth(), c.areas[i].width) << "the texture still reads its own area";
            EXPECT_EQ(textures[i]->GetFormat(), c.areas[i].format);
        }
    }
}

// On failure PackTextures returns kNoSurfaceSize. The surface keeps no size and every texture
// stays unplaced.
TEST(TextureSurfacePacking, NoSizeHoldingTheAreasGives26AndLeavesThemUnplaced) {
    const struct {
        const char* name;
        std::vector<SurfaceSize> sizes;
        std::optional<SurfaceSize> fallback;
        std::vector<PlannedArea> areas;
        std::vector<unsigned> estimates;
    } cases[] = {
        {"no size for the first estimate", {}, std::nullopt, {{16, 16}, {16, 16, kX8}}, {512}},
        // The first 16x16 is placed on the first try, then the sizes run out.
        {"sizes run out before all fit", {{16, 16}}, std::nullopt, {{16, 16}, {16, 16, kX8}}, {512, 640}},
        // A search that never refuses: the estimate passes 32 bits and stops there.
        {"the estimate outgrows 32 bits", {}, SurfaceSize{16, 16}, {{60000, 60000}, {1, 1}}, {3600000001u}},
    };
    // Second row: 512 fits only one 16x16 on 16 x 16, so 256 stays unplaced and the estimate grows
    // by 128 to 640, which gets no answer. Third row: 3600000001 plus half of it, rounded up,
    // would pass 4294967295, so no second estimate is made.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackingSurface surface(1, c.sizes, c.fallback);
        const auto textures = AddAreas(surface, c.areas);
        EXPECT_EQ(surface.PackTextures(), result::kNoSurfaceSize);
        EXPECT_EQ(surface.estimates, c.estimates);
        EXPECT_EQ(surface.GetWidth(), kAny);
        EXPECT_EQ(surface.GetHeight(), kAny);
        for (const auto& texture : textures) {
            EXPECT_EQ(PositionOf(*texture),
                      (Position{CTextureSurfaceDX::kUnplaced, CTextureSurfaceDX::kUnplaced}));
        }
    }
}

TEST(TextureSurfacePacking, ZeroAlignmentRaises) {
    PackingSurface surface(0, {{64, 64}});
    const auto textures = AddAreas(surface, {{8, 8}, {8, 8}});
    // With alignment 0, packing raises instead of returning a code.
    EXPECT_EQ(RaisedMessage([&] { surface.PackTextures(); }), "Invalid packing alignment");
}

// Pseudo-random areas with sides 1..maxSide, the same on every run.
std::vector<PlannedArea> VariedAreas(unsigned seed, unsigned count, unsigned maxSide) {
    // std::mt19937's sequence for a seed is fixed by the standard. Taking values with % rather
    // than a distribution keeps the areas the same across standard libraries.
    std::mt19937 random(seed);
    const int formats[] = {vrn::kFormatA8R8G8B8, vrn::kFormatX8R8G8B8, vrn::kFormatR5G6B5};
    std::vector<PlannedArea> areas;
    for (unsigned i = 0; i < count; ++i) {
        // Sides run from 1 to maxSide, never 0.
        const unsigned w = 1 + random() % maxSide;
        const unsigned h = 1 + random() % maxSide;
        areas.push_back({w, h, formats[random() % 3]});
    }
    return areas;
}

std::vector<PlannedArea> Copies(unsigned count, PlannedArea area) {
    return std::vector<PlannedArea>(count, area);
}

std::vector<PlannedArea> Joined(std::vector<PlannedArea> a, const std::vector<PlannedArea>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The real Direct3D size search, with no scripted answers. Every area must lie inside the packed
// surface, start on a multiple of the surface's alignment, and overlap no earlier area.
TEST(TextureSurfacePacking, VariedAreaSetsPackInsideTheSurfaceWithoutOverlap) {
    const struct {
        const char* name;
        unsigned surfaceCaps;
        std::uint32_t textureCaps;
        std::vector<PlannedArea> areas;
    } cases[] = {
        {"equal squares of 16", 0, 0, Copies(50, {16, 16})},
        {"equal squares, single level", vrn::kSingleLevel, 0, Copies(37, {10, 10})},
        {"single pixels, each padded to 16", 0, 0, Copies(100, {1, 1})},
        {"one large, many small, powers of two", 0, kPow2, Joined({{512, 512}}, Copies(40, {8, 8}))},
        {"long thin strips, single level", vrn::kSingleLevel, 0,
         Joined(Copies(10, {300, 4}), Copies(10, {4, 300}))},
        {"two areas of the smallest size, powers of two", 0, kPow2, {{8, 8}, {8, 8, kX8}}},
        {"odd sizes", 0, 0, VariedAreas(1, 60, 100)},
        {"odd sizes, single level, powers of two", vrn::kSingleLevel, kPow2, VariedAreas(2, 60, 100)},
        {"many small, square only", 0, kPow2 | kSquare, VariedAreas(3, 200, 64)},
        {"few large", 0, 0, VariedAreas(4, 6, 700)},
        {"few large, single level", vrn::kSingleLevel, kPow2, VariedAreas(5, 9, 500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gfx::Caps caps;
        caps.textureCaps = c.textureCaps;
        caps.maxTextureWidth = caps.maxTextureHeight = 2048;
        const STextureFormat unsized{kAny, kAny, vrn::kFormatA8R8G8B8};
        MultiAreaSurfaceDX surface(nullptr, &caps, c.surfaceCaps, &unsized);
        const auto textures = AddAreas(surface, c.areas);
        ASSERT_EQ(surface.PackTextures(), 0);
        // Bounds are compared as long long, so position plus size cannot overflow an int.
        const long long surfaceW = surface.GetWidth();
        const long long surfaceH = surface.GetHeight();
        // 16 for plain surfaces and 1 for kSingleLevel surfaces, as GetPackingAlignment showed
        // above.
        const int alignment = static_cast<int>(surface.GetPackingAlignment());
        for (std::size_t i = 0; i < textures.size(); ++i) {
            const Position p = PositionOf(*textures[i]);
            const long long w = c.areas[i].width;
            const long long h = c.areas[i].height;
            ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x + w <= surfaceW && p.y + h <= surfaceH)
                << "area " << i << " (" << w << " x " << h << ") at " << p << " on " << surfaceW << " x "
                << surfaceH;
            EXPECT_EQ(p.x % alignment, 0) << "area " << i;
            EXPECT_EQ(p.y % alignment, 0) << "area " << i;
            for (std::size_t j = 0; j < i; ++j) {
                const Position q = PositionOf(*textures[j]);
                const long long qw = c.areas[j].width;
                const long long qh = c.areas[j].height;
                // Two areas are apart when one lies fully to one side of the other on either axis.
                // Edges that touch count as apart.
                const bool apart = p.x + w <= q.x || q.x + qw <= p.x || p.y + h <= q.y || q.y + qh <= p.y;
                ASSERT_TRUE(apart) << "areas " << j << " at " << q << " and " << i << " at " << p
                                   << " overlap";
            }
        }
    }
}

// Through AllocateResources, packing feeds the packed size to CreateTexture.
TEST_F(TextureSurfaceTest, AllocatingSeveralAreasCreatesTheTextureOfThePackedSize) {
    const STextureFormat unsized{kAny, kAny, vrn::kFormatA8R8G8B8};
    MultiAreaSurfaceDX surface(graphics.device, &graphics.caps, 0, &unsized);
    // 10200 pixels: 112 x 112 leaves 60x60 out; the estimate grows to 128 x 128.
    const auto textures = AddAreas(surface, {{30, 20}, {100, 60}, {60, 60}});
    graphics.script->calls.clear();
    ASSERT_EQ(surface.AllocateResources(), 0);
    ASSERT_EQ(graphics.script->Count("CreateTexture"), 1u);
    // On 128 x 128: 100x60 is at the corner and padded to 112 x 64. The 16-wide strip beside it is
    // too narrow for 30x20. The strip below, at y 64, spans the full width: 60x60 goes at (0, 64),
    // padded to 64, and 30x20 fits beside it at (64, 64).
    EXPECT_EQ(graphics.script->calls.back().args[0], 128);
    EXPECT_EQ(graphics.script->calls.back().args[1], 128);
    EXPECT_EQ(PositionOf(*textures[0]), (Position{64, 64}));
    EXPECT_EQ(PositionOf(*textures[1]), (Position{0, 0}));
    EXPECT_EQ(PositionOf(*textures[2]), (Position{0, 64}));

    // An area wider than any texture: no size, and no texture created.
    MultiAreaSurfaceDX tooWide(graphics.device, &graphics.caps, 0, &unsized);
    const auto wide = AddAreas(tooWide, {{3000, 8}, {8, 8}});
    graphics.script->calls.clear();
    // Packing fails first, so allocation returns kNoSurfaceSize without calling CreateTexture and
    // the surface stays unallocated.
    EXPECT_EQ(tooWide.AllocateResources(), result::kNoSurfaceSize);
    EXPECT_EQ(graphics.script->Count("CreateTexture"), 0u);
    EXPECT_FALSE(tooWide.IsAllocated());
}

}  // namespace
