/*
 * Checks that a CVRNSprite wrapped around a sprite from FakeTextureManager reads its position from
 * that RecordingSprite and passes each placement call through to it, and that destroying the
 * wrapper removes the sprite from the manager.
 */
#include <gtest/gtest.h>

#include "FakeTextureManager.h"
#include "kove/vantro/CVRNSprite.h"

namespace {

using kove::test::FakeTextureManager;
using kove::test::RecordingSprite;

TEST(VRNSprite, ForwardsPlacementToTheRendererSprite) {
    FakeTextureManager manager;
    // The cast holds because the fake manager's CreateSprite always makes a RecordingSprite, whose
    // fields start at the given position.
    auto* renderer = static_cast<RecordingSprite*>(manager.CreateSprite("logo.png", vrn::CVector3(1, 2, 3)));
    kove::CVRNSprite sprite(&manager, renderer);
    EXPECT_EQ(sprite.GetX(), 1.0f);
    EXPECT_EQ(sprite.GetY(), 2.0f);

    sprite.SetPosition(5, 6);
    EXPECT_EQ(sprite.GetX(), 5.0f);
    EXPECT_EQ(sprite.GetY(), 6.0f);
    sprite.Move(1, -2);
    // From (5, 6), Move(1, -2) gives (6, 4).
    EXPECT_EQ(sprite.GetX(), 6.0f);
    EXPECT_EQ(sprite.GetY(), 4.0f);
    sprite.MoveX(0.5f);
    sprite.MoveY(0.25f);
    sprite.SetZ(0.75f);
    EXPECT_EQ(renderer->x, 6.5f);
    EXPECT_EQ(renderer->y, 4.25f);
    EXPECT_EQ(renderer->z, 0.75f);
    sprite.SetX(-3);
    sprite.SetY(-4);
    EXPECT_EQ(renderer->x, -3.0f);
    EXPECT_EQ(renderer->y, -4.0f);
}

TEST(VRNSprite, DestructionGivesTheRendererSpriteBack) {
    FakeTextureManager manager;
    {
        kove::CVRNSprite sprite(&manager, manager.CreateSprite("logo.png", vrn::CVector3(0, 0, 0)));
        EXPECT_EQ(manager.sprites.size(), 1u);
    }
    EXPECT_EQ(manager.spritesRemoved, 1);
    EXPECT_TRUE(manager.sprites.empty());
}

}  // namespace
