/*
 * Tests the texture bookkeeping of CTextureManagerDX over the null graphics device. CreateTexture
 * reads an image file and places the texture on a surface of its group. Requests for the same
 * file, caps and group share one texture object. Surfaces get their device size and texels only in
 * AllocateGroupResources. The tests follow the result codes for replaced, unsupported and
 * unreadable formats, the rules for deleting textures and surfaces, and how groups are allocated,
 * released and deleted together. They also check what the manager leaves on the device when it is
 * destroyed. Start rebuilds the whole stack with chosen texture caps and maximum side, and
 * TestTextureManager can force the format read from a file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BufferTestUtil.h"
#include "TextureTestKit.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/CResourceManager.h"
#include "vrn/render/CTexture.h"
#include "vrn/render/dx/CTextureManagerDX.h"
#include "vrn/render/dx/CTextureSurfaceDX.h"

namespace {

namespace gfx = plat::gfx;
using vrn::CTexture;
using vrn::CTextureManagerDX;
using vrn::CTextureSurfaceDX;
using vrn::ITexture;
using vrn::ITextureSurface;
using vrn::STextureFormat;
namespace result = vrn::result;

// Pixels for solid images. Three channels give opaque red. Four give green with alpha 128, which
// reads back from an alpha surface as 0x8000FF00.
const std::vector<std::uint8_t> kRed = {255, 0, 0};
const std::vector<std::uint8_t> kGreenHalfAlpha = {0, 255, 0, 128};

// The manager with the image information replaceable, for formats no file gives.
class TestTextureManager : public CTextureManagerDX {
public:
    using CTextureManagerDX::CTextureManagerDX;
    // The real reader runs first, and the format is replaced only when the read succeeded, so read
    // failures come back unchanged.
    int SurfaceFormatFromFile(const std::string& file, STextureFormat* format) override {
        const int code = CTextureManagerDX::SurfaceFormatFromFile(file, format);
        if (code == 0 && forcedFormat >= 0) format->format = forcedFormat;
        return code;
    }
    // -1 keeps the format read from the file; any value of 0 or more replaces it.
    int forcedFormat = -1;
};

class TextureManagerTest : public ::testing::Test {
protected:
    // The default stack has no texture caps and a maximum side of 2048.
    void SetUp() override { Start(0, 2048); }
    // The texture manager is destroyed before the resource manager it was given.
    void TearDown() override {
        manager.reset();
        resources.reset();
    }

    // (Re)makes the device with the texture caps and maximum, and the managers.
    void Start(std::uint32_t textureCaps, std::uint32_t maxSide) {
        // The old managers go first, while the device they were built with still exists.
        manager.reset();
        resources.reset();
        graphics = std::make_unique<NullGraphics>(NullGraphics::kLater);
        // The caps are written to the script before Create, so the device created next reports
        // them.
        graphics->script->caps.textureCaps = textureCaps;
        graphics->script->caps.maxTextureWidth = maxSide;
        graphics->script->caps.maxTextureHeight = maxSide;
        graphics->Create();
        resources = std::make_unique<vrn::CResourceManager>(nullptr);
        manager = std::make_unique<TestTextureManager>(resources.get(), graphics->device, &graphics->caps);
    }

    // Returns null if the texture's surface is not a CTextureSurfaceDX.
    CTextureSurfaceDX* SurfaceOf(ITexture* texture) {
        return dynamic_cast<CTextureSurfaceDX*>(texture->GetSurface());
    }

    // The top-left pixel of the texture's device level 0 as 0xAARRGGBB.
    std::uint32_t FirstTexel(CTextureSurfaceDX* surface) {
        gfx::LockedRect locked;
        // Locks level 0 read-only with no rectangle and copies the first four bytes as one 32-bit
        // value in the host's byte order.
        EXPECT_EQ(surface->GetD3DTexture()->LockRect(0, &locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
        std::uint32_t texel = 0;
        std::memcpy(&texel, locked.bits, sizeof texel);
        surface->GetD3DTexture()->UnlockRect(0);
        return texel;
    }

    ImageFolder images;
    std::unique_ptr<NullGraphics> graphics;
    std::unique_ptr<vrn::CResourceManager> resources;
    std::unique_ptr<TestTextureManager> manager;
};

TEST_F(TextureManagerTest, TexturesAreSharedByFileCapsAndGroup) {
    const std::string file = images.SolidPng("wall.png", 32, 16, 3, kRed);
    ITexture* a = nullptr;
    ITexture* b = nullptr;
    ITexture* c = nullptr;
    // A second request with the same file, caps and group returns the same object and adds no
    // surface.
    ASSERT_EQ(manager->CreateTexture(0, file, 1, &a), 0);
    ASSERT_EQ(manager->CreateTexture(0, file, 1, &b), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(manager->GetSurfaces().size(), 1u);

    // Only the group differs here, yet group 2 gets its own texture object and surface.
    ASSERT_EQ(manager->CreateTexture(0, file, 2, &c), 0);
    EXPECT_NE(a, c);
    EXPECT_NE(a->GetSurface(), c->GetSurface());
    EXPECT_EQ(manager->GetSurfaces().size(), 2u);
    EXPECT_EQ(a->GetFileSource(), file);
}

TEST_F(TextureManagerTest, EveryFileOfAGroupGetsItsOwnSurface) {
    ITexture* a = nullptr;
    ITexture* b = nullptr;
    ASSERT_EQ(manager->CreateTexture(0, images.SolidPng("a.png", 16, 16, 3, kRed), 5, &a), 0);
    ASSERT_EQ(manager->CreateTexture(0, images.SolidPng("b.png", 16, 16, 3, kRed), 5, &b), 0);
    EXPECT_NE(a->GetSurface(), b->GetSurface());
    auto* first = SurfaceOf(a);
    const STextureFormat format{16, 16, vrn::kFormatX8R8G8B8};
    // The surface of a is refused another 16 by 16 texture as full, so every file of a group gets
    // a surface of its own.
    EXPECT_EQ(first->AddTexture(0, &format, dynamic_cast<CTexture*>(b)), result::kSurfaceFull);
}

TEST_F(TextureManagerTest, SurfacesAreSizedToTheDeviceWhenAllocated) {
    // Worked cases. With power-of-two caps, 200 by 180 grows to 256 by 256. With no caps, it grows
    // to multiples of 16: 208 = 13 * 16 and 192 = 12 * 16. kSingleLevel keeps the exact 200 by
    // 180. Square-only caps take 256 for both sides.
    struct Case {
        const char* name;
        std::uint32_t textureCaps;
        unsigned caps;
        int w, h;
        unsigned surfaceW, surfaceH;
    } cases[] = {
        {"power of two", gfx::kTextureCapsPow2, 0, 200, 180, 256, 256},
        {"multiples of 16", 0, 0, 200, 180, 208, 192},
        {"single level", 0, vrn::kSingleLevel, 200, 180, 200, 180},
        {"square only", gfx::kTextureCapsSquareOnly, 0, 64, 256, 256, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the device with its own caps, so no surface of an earlier case
        // remains.
        Start(c.textureCaps, 2048);
        const std::string file = images.SolidPng(std::string(c.name) + ".png", c.w, c.h, 4, kGreenHalfAlpha);
        ITexture* texture = nullptr;
        ASSERT_EQ(manager->CreateTexture(c.caps, file, 1, &texture), 0);
        ASSERT_EQ(manager->AllocateGroupResources(1), 0);
        auto* surface = SurfaceOf(texture);
        EXPECT_EQ(surface->GetWidth(), c.surfaceW);
        EXPECT_EQ(surface->GetHeight(), c.surfaceH);
        // The texture keeps the image's size while its surface is rounded up.
        EXPECT_EQ(texture->GetWidth(), static_cast<unsigned>(c.w));
        EXPECT_EQ(texture->GetHeight(), static_cast<unsigned>(c.h));
        // A four-channel image gives a format with alpha.
        EXPECT_EQ(texture->GetFormat(), vrn::kFormatA8R8G8B8);
        int x = -1, y = -1;
        texture->GetSurfacePosition(&x, &y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(FirstTexel(surface), 0x8000FF00u) << "the image is loaded into its area";
    }
}

TEST_F(TextureManagerTest, ATooLargeImageShrinksToTheDeviceMaximum) {
    Start(gfx::kTextureCapsPow2, 256);
    ITexture* texture = nullptr;
    // On a power-of-two device limited to 256, both 300 and 270 become 256. The call reports the
    // changed size as kFormatReplaced, not 0.
    ASSERT_EQ(manager->CreateTexture(0, images.SolidPng("big.png", 300, 270, 3, kRed), 1, &texture),
              result::kFormatReplaced);
    EXPECT_EQ(texture->GetWidth(), 256u);
    EXPECT_EQ(texture->GetHeight(), 256u) << "270 rounds down to 256 on this device";
    ASSERT_EQ(manager->AllocateGroupResources(1), 0);
    EXPECT_EQ(texture->GetSurface()->GetWidth(), 256u);
    // A three-channel image reads back with alpha 0xFF.
    EXPECT_EQ(FirstTexel(SurfaceOf(texture)), 0xFFFF0000u);
}

TEST_F(TextureManagerTest, UnreadableFilesGive33AndKeepNoReference) {
    const std::string corrupt = images.Raw("corrupt.png", "\x89PNG not really an image");
    const std::string cut = images.Raw("empty.png", "");
    // Three ways a read fails: no file, non-image content and an empty file.
    for (const std::string& file : {images.Path("missing.png"), corrupt, cut}) {
        SCOPED_TRACE(file);
        // Preset to a non-null value so the test proves the call writes null on failure.
        ITexture* texture = reinterpret_cast<ITexture*>(1);
        EXPECT_EQ(manager->CreateTexture(0, file, 1, &texture), result::kUnreadableFile);
        EXPECT_EQ(texture, nullptr);
    }
    EXPECT_TRUE(manager->GetSurfaces().empty());
    // With no texture still referenced, the type can be removed without force.
    EXPECT_TRUE(resources->RemoveResourceType("Texture", false));
}

TEST_F(TextureManagerTest, AnUnsupportedFormatGives18AndKeepsNoReference) {
    // Every file read now reports an unknown format, although the file itself is a valid image.
    manager->forcedFormat = vrn::kFormatUnknown;
    ITexture* texture = nullptr;
    EXPECT_EQ(manager->CreateTexture(0, images.SolidPng("odd.png", 16, 16, 3, kRed), 1, &texture),
              result::kUnsupportedFormat);
    EXPECT_EQ(texture, nullptr);
    EXPECT_TRUE(manager->GetSurfaces().empty());
    EXPECT_TRUE(resources->RemoveResourceType("Texture", false));
}

TEST_F(TextureManagerTest, RefusedCallsRaise) {
    ITexture* texture = nullptr;
    const std::string file = images.SolidPng("a.png", 16, 16, 3, kRed);
    // A group ID of 0xFFFFFFFF is refused by raising, and creating a texture from a format instead
    // of a file raises as well.
    EXPECT_EQ(RaisedMessage([&] { manager->CreateTexture(0, file, 0xFFFFFFFFu, &texture); }),
              "A valid group ID must be specified for a texture");
    const STextureFormat format{16, 16, vrn::kFormatA8R8G8B8};
    EXPECT_EQ(RaisedMessage([&] { manager->CreateTexture(0, &format, 1, &texture); }),
              "Function unimplemented");
}

TEST_F(TextureManagerTest, DeletingATextureOnlyRaisesForItsOwnAllocatedSurface) {
    ITexture* allocated = nullptr;
    ITexture* pending = nullptr;
    ASSERT_EQ(manager->CreateTexture(0, images.SolidPng("a.png", 16, 16, 3, kRed), 1, &allocated), 0);
    ASSERT_EQ(manager->AllocateGroupResources(1), 0);
    // pending goes to group 2, which is never allocated.
    ASSERT_EQ(manager->CreateTexture(0, images.SolidPng("b.png", 16, 16, 3, kRed), 2, &pending), 0);

    // The first surface in the list is allocated and does not hold it: no raise.
    EXPECT_EQ(manager->DeleteTexture(pending), 0);
    // A second deletion, and a null texture, both give kNotFound.
    EXPECT_EQ(manager->DeleteTexture(pending), result::kNotFound);
    EXPECT_EQ(manager->DeleteTexture(nullptr), result::kNotFound);
    // The raise comes only for the texture whose own surface is allocated.
    EXPECT_EQ(RaisedMessage([&] { manager->DeleteTexture(allocated); }),
              "Deletion of textures from allocated surfaces is not supported");
}

TEST_F(TextureManagerTest, ADeletedTextureIsPlacedAgainWhenAskedForAgain) {
    const std::string file = images.SolidPng("a.png", 40, 24, 3, kRed);
    ITexture* texture = nullptr;
    ASSERT_EQ(manager->CreateTexture(0, file, 1, &texture), 0);
    ASSERT_EQ(manager->DeleteTexture(texture), 0);
    manager->DeleteGroupTextureSurfaces(1);  // the emptied surface is freed

    ITexture* again = nullptr;
    // The file's texture object is still shared after deletion, so the same pointer returns and is
    // placed on a new surface of group 1.
    ASSERT_EQ(manager->CreateTexture(0, file, 1, &again), 0);
    ASSERT_EQ(again, texture) << "the resource is still shared";
    ASSERT_NE(again->GetSurface(), nullptr);
    EXPECT_EQ(again->GetWidth(), 40u);
    ASSERT_EQ(manager->AllocateGroupResources(1), 0);
    // Allocating the group loads the file into that new surface.
    EXPECT_EQ(FirstTexel(SurfaceOf(again)), 0xFFFF0000u);
}

TEST_F(TextureManagerTest, AnEmptiedSurfaceTakesOnlyTexturesItCanHold) {
    ITexture* alpha = nullptr;
    ASSERT_EQ(manager->CreateTexture(0, images.SolidPng("alpha.png", 16, 16, 4, kGreenHalfAlpha), 1, &alpha),
              0);
    // Kept for comparison; the surface stays in the list after its only texture is deleted.
    ITextureSurface* emptied = alpha->GetSurface();
    ASSERT_EQ(manager->DeleteTexture(alpha), 0);

    ITexture* opaque = nullptr;
    // A three-channel image is not placed on the emptied alpha surface.
    ASSERT_EQ(manager->CreateTexture(0, images.SolidPng("opaque.png", 16, 16, 3, kRed), 1, &opaque), 0);
    EXPECT_NE(opaque->GetSurface(), emptied) << "an alpha surface does not take an opaque image";
    ITexture* withCaps = nullptr;
    ASSERT_EQ(manager->CreateTexture(vrn::kSingleLevel, images.SolidPng("c.png", 16, 16, 4, kGreenHalfAlpha),
                                     1, &withCaps),
              0);
    EXPECT_NE(withCaps->GetSurface(), emptied) << "nor one of other caps";

    ITexture* alpha2 = nullptr;
    // A 24 by 8 alpha image with no caps goes onto the emptied surface, although that surface's
    // first image was 16 by 16.
    ASSERT_EQ(manager->CreateTexture(0, images.SolidPng("alpha2.png", 24, 8, 4, kGreenHalfAlpha), 1, &alpha2),
              0);
    EXPECT_EQ(alpha2->GetSurface(), emptied) << "a texture it can hold reuses it";
    // The emptied surface plus the surfaces of opaque and withCaps make three.
    EXPECT_EQ(manager->GetSurfaces().size(), 3u);

    ASSERT_EQ(manager->AllocateGroupResources(1), 0);
    EXPECT_EQ(alpha2->GetFormat(), vrn::kFormatA8R8G8B8);
    EXPECT_EQ(FirstTexel(SurfaceOf(alpha2)), 0x8000FF00u);
}

TEST_F(TextureManagerTest, GroupsAreAllocatedReleasedAndDeletedTogether) {
    ITexture* a = nullptr;
    ITexture* b = nullptr;
    ITexture* other = nullptr;
    ASSERT_EQ(manager->CreateTexture(0, images.SolidPng("a.png", 16, 16, 3, kRed), 1, &a), 0);
    ASSERT_EQ(manager->CreateTexture(0, images.SolidPng("o.png", 16, 16, 3, kRed), 2, &other), 0);
    ASSERT_EQ(manager->CreateTexture(0, images.SolidPng("b.png", 32, 32, 3, kRed), 1, &b), 0);

    // The group's second surface (32 wide) fails: the first stays allocated.
    graphics->script->Fail(gfx::NullOp::CreateTexture, gfx::kErrOutOfVideoMemory, 1, 32u);
    // Allocation returns the failure code. a stays allocated, b does not, and group 2 is
    // untouched.
    EXPECT_EQ(manager->AllocateGroupResources(1), result::kOutOfVideoMemory);
    EXPECT_TRUE(a->GetSurface()->IsAllocated());
    EXPECT_FALSE(b->GetSurface()->IsAllocated());
    EXPECT_FALSE(other->GetSurface()->IsAllocated());
    // A second call allocates what is left, the surface of b.
    EXPECT_EQ(manager->AllocateGroupResources(1), 0);
    EXPECT_TRUE(b->GetSurface()->IsAllocated());

    // Releasing frees the device textures of group 1 but keeps its surfaces, which the next step
    // deletes.
    manager->ReleaseGroupResources(1);
    EXPECT_FALSE(a->GetSurface()->IsAllocated());
    EXPECT_FALSE(b->GetSurface()->IsAllocated());

    ITextureSurface* kept = other->GetSurface();
    manager->DeleteGroupTextureSurfaces(1);
    // Only the surface of group 2 is left.
    ASSERT_EQ(manager->GetSurfaces().size(), 1u);
    EXPECT_EQ(manager->GetSurfaces().front().first.get(), kept);
    EXPECT_EQ(manager->DeleteTextureSurface(kept), 0);
    // A surface deleted once is no longer found.
    EXPECT_EQ(manager->DeleteTextureSurface(kept), result::kNotFound);
}

TEST_F(TextureManagerTest, CreateTextureSurfaceFitsTheFormatToTheNearestSize) {
    ITextureSurface* surface = nullptr;
    const STextureFormat request{100, 100, vrn::kFormatA8R8G8B8};
    // 100 by 100 cannot be kept. 96 is the multiple of 16 nearest 100 (112 is 12 away), and
    // kFormatReplaced tells the caller that the size changed.
    EXPECT_EQ(manager->CreateTextureSurface(0, &request, 3, &surface), result::kFormatReplaced);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->GetWidth(), 96u);
    EXPECT_EQ(surface->GetHeight(), 96u);
    const STextureFormat exact{64, 32, vrn::kFormatR5G6B5};
    // An exact size in a supported format gives 0 and keeps the format.
    EXPECT_EQ(manager->CreateTextureSurface(0, &exact, 3, &surface), 0);
    EXPECT_EQ(surface->GetFormat(), vrn::kFormatR5G6B5);
    // 24-bit colour is kept by the device as 32-bit.
    const STextureFormat rgb{64, 32, vrn::kFormatR8G8B8};
    EXPECT_EQ(manager->CreateTextureSurface(0, &rgb, 3, &surface), result::kFormatReplaced);
    EXPECT_EQ(surface->GetFormat(), vrn::kFormatX8R8G8B8);
    ITextureSurface* none = nullptr;
    const STextureFormat unknown{64, 32, vrn::kFormatUnknown};
    // An unknown format makes no surface and leaves the output null.
    EXPECT_EQ(manager->CreateTextureSurface(0, &unknown, 3, &none), result::kUnsupportedFormat);
    EXPECT_EQ(none, nullptr);
    // The three surfaces made here all belong to group 3 and are allocated together.
    EXPECT_EQ(manager->GetSurfaces().size(), 3u);
    EXPECT_EQ(manager->AllocateGroupResources(3), 0);
}

TEST_F(TextureManagerTest, FilesAreReloadedAndFailedLoadsLeaveZeroedTexels) {
    const std::string file = images.SolidPng("a.png", 16, 16, 3, kRed);
    ITexture* texture = nullptr;
    ASSERT_EQ(manager->CreateTexture(0, file, 1, &texture), 0);
    // The file is removed after creation: the read in CreateTexture succeeded, so only the reload
    // at allocation fails.
    std::filesystem::remove(file);
    EXPECT_EQ(manager->AllocateGroupResources(1), result::kUnreadableFile);
    ASSERT_TRUE(texture->GetSurface()->IsAllocated()) << "the surface stays allocated";
    // The texels the failed load should have filled read back as zero.
    EXPECT_EQ(FirstTexel(SurfaceOf(texture)), 0u);

    // Reloaded into the surface's format: no alpha channel there.
    EXPECT_EQ(texture->SetFileSource(images.SolidPng("b.png", 16, 16, 4, kGreenHalfAlpha)), 0);
    // The half alpha of the new image is dropped, and the texel reads back as opaque green.
    EXPECT_EQ(FirstTexel(SurfaceOf(texture)), 0xFF00FF00u);
    // Reloading from a file that does not exist gives kUnreadableFile.
    EXPECT_EQ(texture->SetFileSource(images.Path("gone.png")), result::kUnreadableFile);
}

TEST_F(TextureManagerTest, TheManagerLeavesNothingBehind) {
    ITexture* texture = nullptr;
    ASSERT_EQ(manager->CreateTexture(0, images.SolidPng("a.png", 16, 16, 3, kRed), 1, &texture), 0);
    ASSERT_EQ(manager->AllocateGroupResources(1), 0);
    // A font and a sprite are added, so the manager's destruction covers textures, fonts and
    // sprites.
    ASSERT_NE(manager->CreateFont("Arial", 12), nullptr);
    ASSERT_NE(manager->CreateSprite(images.SolidPng("s.png", 8, 8, 3, kRed), vrn::CVector3(1, 2, 0)),
              nullptr);
    // Only the manager is destroyed; the resource manager and the device stay for the checks
    // below.
    manager.reset();
    // The texture type is gone with its textures.
    EXPECT_FALSE(resources->RemoveResourceType("Texture", true));
    EXPECT_EQ(graphics->script->liveObjects, 2u) << "only the adapter and the device are left";
}

}  // namespace
