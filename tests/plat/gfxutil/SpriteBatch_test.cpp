// Sprite batches on the null device: the batch's rules and the texture references.
#include <gtest/gtest.h>

#include "NullGraphics.h"
#include "plat/gfxutil/SpriteBatch.h"

namespace gu = plat::gfxutil;
namespace gfx = plat::gfx;

namespace {

// Owns one sprite batch for a test; the destructor fails the test if anything still holds the
// batch when it is released.
struct Batch {
    explicit Batch(gfx::IDevice* device) { EXPECT_EQ(gu::CreateSprite(device, &sprite), gu::kOk); }
    ~Batch() {
        if (sprite != nullptr) {
            EXPECT_EQ(sprite->Release(), 0u);
        }
    }
    gu::SpriteBatch* operator->() const { return sprite; }
    gu::SpriteBatch* sprite = nullptr;
};

// Reads a reference count: Release returns the count left, and the AddRef before it makes that the
// count as it was, for example 3 for a texture held by its creator and two queued sprites.
std::uint32_t RefsOf(gfx::IRefCounted* object) {
    object->AddRef();
    return object->Release();
}

constexpr std::uint32_t kFlags =
    gu::kSpriteAlphaBlend | gu::kSpriteSortTexture | gu::kSpriteSortDepthFrontToBack;

TEST(SpriteBatch, FollowsBeginDrawEnd) {
    NullGraphics device;
    Batch batch(device.get());
    gfx::ITexture* texture = nullptr;
    ASSERT_EQ(device.get()->CreateTexture(8, 8, 1, 0, gfx::kFmtA8R8G8B8, gfx::kPoolManaged, &texture),
              gfx::kOk);
    const gu::SpriteVector pos{1, 2, 0};

    // Before Begin, Draw and End are both refused.
    EXPECT_EQ(batch->Draw(texture, nullptr, nullptr, &pos, 0xFFFFFFFF), gu::kErrInvalidCall) << "not open";
    EXPECT_EQ(batch->End(), gu::kErrInvalidCall) << "not open";
    // 0x1 is not an accepted flag, so Begin fails and the batch stays closed.
    EXPECT_EQ(batch->Begin(0x1), gu::kErrInvalidCall) << "unknown flag";
    ASSERT_EQ(batch->Begin(kFlags), gu::kOk);
    EXPECT_EQ(batch->Begin(kFlags), gu::kErrInvalidCall) << "already open";
    EXPECT_EQ(batch->SetWorldViewLH(nullptr, nullptr), gu::kOk);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(batch->SetWorldViewLH(identity, nullptr), gu::kErrInvalidCall);

    EXPECT_EQ(batch->Draw(nullptr, nullptr, nullptr, &pos, 0xFFFFFFFF), gu::kErrInvalidCall)
        << "null texture";
    // Right edge 9 lies past the 8-pixel-wide texture; the inside rectangle, columns 0 to 3 over
    // all 8 rows, fits.
    const gfx::Rect outside{4, 4, 9, 8};
    EXPECT_EQ(batch->Draw(texture, &outside, nullptr, &pos, 0xFFFFFFFF), gu::kErrInvalidCall);
    const gfx::Rect inside{0, 0, 4, 8};
    EXPECT_EQ(batch->Draw(texture, &inside, nullptr, &pos, 0xFFFFFFFF), gu::kOk);
    EXPECT_EQ(batch->Draw(texture, nullptr, nullptr, nullptr, 0xFFFFFFFF), gu::kOk);
    // Each of the two accepted draws added a reference: 1 + 2 = 3.
    EXPECT_EQ(RefsOf(texture), 3u) << "queued sprites hold their texture";
    EXPECT_EQ(batch->End(), gu::kOk);
    EXPECT_EQ(RefsOf(texture), 1u) << "End lets go of them";
    EXPECT_TRUE(device.script->draws.empty()) << "the null device draws nothing";

    // The batch can be opened again, and an empty batch ends fine.
    EXPECT_EQ(batch->Begin(kFlags), gu::kOk);
    EXPECT_EQ(batch->End(), gu::kOk);
    // Releasing the test's own reference returns 0, so neither End nor the second batch kept one.
    EXPECT_EQ(texture->Release(), 0u);
}

TEST(SpriteBatch, ReleasingAnOpenBatchLetsGoOfItsTextures) {
    NullGraphics device;
    gfx::ITexture* texture = nullptr;
    ASSERT_EQ(device.get()->CreateTexture(4, 4, 1, 0, gfx::kFmtX8R8G8B8, gfx::kPoolManaged, &texture),
              gfx::kOk);
    {
        // The batch is released while still open, with one sprite queued.
        Batch batch(device.get());
        ASSERT_EQ(batch->Begin(kFlags), gu::kOk);
        ASSERT_EQ(batch->Draw(texture, nullptr, nullptr, nullptr, 0xFFFFFFFF), gu::kOk);
    }
    // The queued sprite's reference must have been dropped when the open batch was released, so
    // this is the last one.
    EXPECT_EQ(texture->Release(), 0u);
}

TEST(SpriteBatch, CreationNeedsADevice) {
    // A non-null start value shows that a failed CreateSprite writes null to its output.
    gu::SpriteBatch* sprite = reinterpret_cast<gu::SpriteBatch*>(0x1);
    EXPECT_EQ(gu::CreateSprite(nullptr, &sprite), gu::kErrInvalidCall);
    EXPECT_EQ(sprite, nullptr);
    NullGraphics device;
    // A null output pointer is refused even with a valid device.
    EXPECT_EQ(gu::CreateSprite(device.get(), nullptr), gu::kErrInvalidCall);
}

}  // namespace
