// Image files loaded into textures of the GL device, drawn and read back.
#include <gtest/gtest.h>

#include "../gfx/GLFixture.h"
#include "TestImages.h"
#include "plat/gfxutil/SurfaceFromFile.h"

namespace gfxtest {
namespace {

namespace gu = plat::gfxutil;

using SurfaceFromFileDisplayTest = GLFixture;

// An 8 x 8 texture drawn into one pixel samples its last level, 1 x 1: that level
// shows each image loaded into level 0 only when the chain is made again after each load.
TEST_F(SurfaceFromFileDisplayTest, RegeneratesTheChainOfAutoMipmappedTextures) {
    ImageFolder temp;
    ITexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 0, kUsageAutoGenMipmap, kFmtX8R8G8B8, kPoolManaged, &tex), kOk);
    ISurface* level0 = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &level0), kOk);
    const struct {
        const char* file;
        std::uint8_t r, g, b;
    } loads[] = {{"red.png", 200, 0, 0}, {"green.png", 0, 180, 0}, {"blue.png", 0, 0, 160}};
    for (const auto& load : loads) {
        SCOPED_TRACE(load.file);
        ASSERT_EQ(gu::LoadSurfaceFromFile(
                      level0, nullptr, temp.Png(load.file, 8, 8, 3, ::Fill(8, 8, {load.r, load.g, load.b}))),
                  gu::kOk);
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000u, 1.0f, 0), kOk);
        Viewport one{0, 0, 1, 1, 0.0f, 1.0f};
        ASSERT_EQ(device->SetViewport(&one), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        device->SetSamplerState(0, kSampMagFilter, kTexfPoint);
        device->SetSamplerState(0, kSampMinFilter, kTexfPoint);
        device->SetSamplerState(0, kSampMipFilter, kTexfPoint);
        UsePair(true);
        device->SetTexture(0, tex);
        DrawStrip(Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF));
        device->SetTexture(0, nullptr);
        ASSERT_EQ(device->EndScene(), kOk);
        Read();
        EXPECT_TRUE(Near(At(0, 0), load.r, load.g, load.b)) << "the last level is not the image";
    }
    level0->Release();
    tex->Release();
}

}  // namespace
}  // namespace gfxtest
