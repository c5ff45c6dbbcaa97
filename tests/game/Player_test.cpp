#include "Player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "FakeSound.h"
#include "Level.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(PlayerCollision, SideTest) {
    struct SCase {
        const char* name;
        float x1, y1, x2, y2;
        int expected;
    };
    // The cube (0.99 x 0.99) against a 1 x 1 box.
    const SCase cases[] = {
        {"higher: on top", 0.0f, 0.9f, 0.0f, 0.0f, 3},
        {"into the left side", 0.0f, 0.0f, 0.9f, 0.0f, 0},
        {"into the right side", 0.9f, 0.0f, 0.0f, 0.0f, 1},
        {"inside, not higher", 0.0f, -0.001f, 0.0f, 0.0f, 2},
        {"apart", 0.0f, 0.0f, 3.0f, 0.0f, 2},
        {"edges touching side by side", 0.0f, 0.0f, 0.995f, 0.0f, 2},
        {"edges touching top and bottom", 0.0f, 0.995f, 0.0f, 0.0f, 2},
        {"NaN", kNaN, 0.0f, 0.0f, 0.0f, 2},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Player::CheckSideCollision(c.x1, c.y1, 0.99f, 0.99f, c.x2, c.y2, 1.0f, 1.0f), c.expected)
            << c.name;
    }
}

TEST(PlayerCollision, VerticalTest) {
    struct SCase {
        const char* name;
        float x1, y1, x2, y2;
        int expected;
    };
    const SCase cases[] = {
        {"standing on it", 0.0f, 0.9f, 0.3f, 0.0f, 0},
        {"bottom on its top edge", 0.0f, 0.995f, 0.0f, 0.0f, 0},
        {"head under it", 0.0f, -0.9f, 0.0f, 0.0f, 1},
        {"top on its bottom edge", 0.0f, -0.995f, 0.0f, 0.0f, 1},
        {"level with it", 0.0f, 0.0f, 0.5f, 0.0f, 2},
        {"beside it, edges touching", 0.995f, 0.5f, 0.0f, 0.0f, 2},
        {"above, apart", 0.0f, 1.5f, 0.0f, 0.0f, 2},
        {"NaN", 0.0f, kNaN, 0.0f, 0.0f, 2},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Player::CheckVerticalCollision(c.x1, c.y1, 0.99f, 0.99f, c.x2, c.y2, 1.0f, 1.0f),
                  c.expected)
            << c.name;
    }
}

// A level drawn as text, top row first: '#' block, 'H' solid block, 'S' spike,
// 'W' wheel, 'C' coin, anything else empty; the cube starts at (3, 3).
class World {
public:
    explicit World(const std::vector<std::string>& picture) {
        LevelGrid grid;
        size_t columns = 0;
        for (auto row = picture.rbegin(); row != picture.rend(); ++row) {
            LevelRow cells;
            for (char c : *row) {
                cells.push_back(c == '#'   ? Block
                                : c == 'H' ? SolidBlock
                                : c == 'S' ? Spike
                                : c == 'W' ? Wheel
                                : c == 'C' ? Coin
                                           : Empty);
            }
            columns = std::max(columns, cells.size());
            grid.push_back(cells);
        }
        testing::internal::CaptureStdout();
        level.Build(&engine, grid, static_cast<float>(columns));
        testing::internal::GetCapturedStdout();
        fake::SoundCalls().clear();
    }

    // Frames of dt until `seconds` have passed; before each frame `control` may press keys.
    void Run(float seconds, float dt, const std::function<void()>& control = {}) {
        const int frames = static_cast<int>(std::lround(seconds / dt));
        for (int i = 0; i < frames; ++i) {
            if (control) control();
            player.Update(&engine, dt, level, &camera);
        }
    }

    void PressJump() { engine.hits.insert(32); }

    // Presses the jump key once, on the first frame the cube is at or past x.
    std::function<void()> JumpAt(float x) {
        return [this, x, done = false]() mutable {
            if (!done && player.GetX() >= x) {
                PressJump();
                done = true;
            }
        };
    }

    fake::Model* Cube() { return engine.MeshesOf("Cube.x")[0]->models[0].get(); }

    fake::Engine engine;
    fake::Camera camera;
    Level level;
    Player player{&engine};
};

int Count(const std::string& sound) {
    int n = 0;
    for (const std::string& s : fake::SoundCalls())
        n += s == sound;
    return n;
}

const std::string kFloor(60, '#');
const float kFrameTimes[] = {1.0f / 240, 1.0f / 144, 1.0f / 60, 1.0f / 30, 0.1f, 0.25f};

TEST(PlayerRun, StartsAtThreeThreeWithItsSkin) {
    World world({kFloor});
    EXPECT_FLOAT_EQ(world.Cube()->x, 3.0f);
    EXPECT_FLOAT_EQ(world.Cube()->y, 3.0f);
    EXPECT_EQ(world.Cube()->skin, "playertexture.png");
    EXPECT_FLOAT_EQ(world.Cube()->scaleX, 0.1f);
}

TEST(PlayerRun, FallsWithoutRunningUntilItFirstLands) {
    World world({kFloor});
    world.Run(0.2f, 1.0f / 60);
    EXPECT_FLOAT_EQ(world.player.GetX(), 3.0f);
    EXPECT_LT(world.player.GetY(), 3.0f);
    EXPECT_FALSE(world.player.IsGrounded());
    world.Run(0.5f, 1.0f / 60);
    EXPECT_TRUE(world.player.IsGrounded());
    EXPECT_GT(world.player.GetX(), 3.0f);
    EXPECT_FLOAT_EQ(world.camera.GetX(), world.player.GetX());
}

// Landing and running along a floor at every frame time: the cube stays on the floor.
TEST(PlayerRun, LandsAndRunsAtEveryFrameTime) {
    for (float dt : kFrameTimes) {
        SCOPED_TRACE(dt);
        World world({kFloor});
        world.Run(3.0f, dt);
        EXPECT_EQ(Count("Death"), 0);
        // Falling from 3 to 1 takes 0.3 s.
        EXPECT_NEAR(world.player.GetX(), 3.0f + 9.0f * (3.0f - 0.3f), 9.0f * dt + 0.2f);
        EXPECT_NEAR(world.player.GetY(), 1.0f, 0.1f);
    }
}

// A jump clears a spike on the floor at every frame time.
TEST(PlayerRun, JumpClearsASpikeAtEveryFrameTime) {
    for (float dt : kFrameTimes) {
        SCOPED_TRACE(dt);
        World world({std::string(12, '.') + "S", kFloor});
        world.Run(2.0f, dt, world.JumpAt(8.0f));
        EXPECT_EQ(Count("Death"), 0);
        EXPECT_EQ(Count("Jump"), 1);
        EXPECT_GT(world.player.GetX(), 14.0f);
    }
}

TEST(PlayerRun, ADeathPlaysItsSoundRestartsTheMusicAndTheCube) {
    World world({std::string(8, '.') + "S", kFloor});
    world.Run(1.0f, 1.0f / 60);
    ASSERT_EQ(Count("Death"), 1);
    EXPECT_EQ(fake::SoundCalls()[0], "Death");
    EXPECT_EQ(fake::SoundCalls()[1], "RestartLevelMusic");
    EXPECT_LT(world.player.GetX(), 8.0f);
}

// What kills and what does not, each at a fast and a slow frame rate.
TEST(PlayerRun, WhatKills) {
    struct SCase {
        const char* name;
        std::vector<std::string> picture;
        bool kills;
    };
    const SCase cases[] = {
        {"the left side of a block", {std::string(8, '.') + "#", kFloor}, true},
        {"a solid block", {std::string(8, '.') + "H", kFloor}, false},
        {"a wheel", {std::string(8, '.') + "W", kFloor}, true},
        {"a wheel in the floor, from above", {std::string(8, '#') + "W" + kFloor}, true},
        {"a floor of solid blocks", {std::string(40, 'H')}, false},
        {"a block two rows up", {std::string(8, '.') + "#", "", kFloor}, false},
        {"a gap in the floor", {std::string(8, '#') + "..." + kFloor}, true},
    };
    for (const SCase& c : cases) {
        for (float dt : {1.0f / 144, 0.1f}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dt));
            World world(c.picture);
            world.Run(2.0f, dt);
            EXPECT_EQ(Count("Death") > 0, c.kills);
        }
    }
}

TEST(PlayerRun, ASolidBlockHoldsTheCubeBack) {
    World world({std::string(8, '.') + "H", kFloor});
    world.Run(2.0f, 1.0f / 60);
    EXPECT_EQ(Count("Death"), 0);
    EXPECT_LT(world.player.GetX(), 7.005f + 9.0f / 60);
    EXPECT_GT(world.player.GetX(), 6.5f);
}

TEST(PlayerRun, FallingKillsOnlyBelowMinusFour) {
    World world({std::string(10, '#')});
    world.Run(0.6f, 1.0f / 60);  // landed and running
    ASSERT_TRUE(world.player.IsGrounded());
    world.player.SetY(-4.0f);
    world.player.Update(&world.engine, 0.0f, world.level, &world.camera);
    EXPECT_EQ(Count("Death"), 0);
    world.player.SetY(-4.01f);
    world.player.Update(&world.engine, 0.0f, world.level, &world.camera);
    EXPECT_EQ(Count("Death"), 1);
    EXPECT_FLOAT_EQ(world.player.GetY(), 3.0f);
}

TEST(PlayerRun, ACubeThatNeverLandedDiesOfTheFallToo) {
    World world({std::string(10, '.')});  // nothing under the start
    world.Run(0.5f, 1.0f / 60);           // from 3 to -2.6
    EXPECT_EQ(Count("Death"), 0);
    EXPECT_FALSE(world.player.IsGrounded());
    world.Run(0.1f, 1.0f / 60);  // below -4 at 0.56 s
    EXPECT_EQ(Count("Death"), 1);
    EXPECT_FLOAT_EQ(world.player.GetX(), 3.0f);
    EXPECT_GT(world.player.GetY(), -1.0f);  // back at the start, falling again
    world.Run(10.0f, 1.0f / 60);
    EXPECT_GE(Count("Death"), 2);
    EXPECT_GT(world.player.GetY(), -4.0f - 1e-3f);
}

// Two cubes side by side in the air after a double jump; one is given a third press.
// It changes nothing: no sound, the same jump state, and the same height, speed and
// spin frame by frame, the vertical speed falling all along.
TEST(PlayerRun, AThirdJumpPressInTheAirChangesNothing) {
    // Frame times that keep the cube in the air for the three frames after the jumps.
    for (float dt : {1.0f / 240, 1.0f / 144, 1.0f / 60, 1.0f / 30, 0.1f}) {
        SCOPED_TRACE(dt);
        World pressed({kFloor}), left({kFloor});
        for (World* world : {&pressed, &left}) {
            world->Run(0.5f, dt);  // landed
            world->PressJump();
            world->Run(dt, dt);
            world->PressJump();
            world->Run(dt, dt);
            ASSERT_EQ(world->player.GetJumpState(), 2);
        }
        ASSERT_EQ(Count("Jump"), 4);
        for (int frame = 0; frame < 3; ++frame) {
            const float speed = pressed.player.GetVerticalSpeed();
            pressed.PressJump();
            pressed.Run(dt, dt);
            left.Run(dt, dt);
            EXPECT_EQ(pressed.player.GetJumpState(), 2);
            EXPECT_FLOAT_EQ(pressed.player.GetY(), left.player.GetY());
            EXPECT_FLOAT_EQ(pressed.player.GetVerticalSpeed(), left.player.GetVerticalSpeed());
            EXPECT_LT(pressed.player.GetVerticalSpeed(), speed);
            EXPECT_FLOAT_EQ(pressed.Cube()->rotZ, left.Cube()->rotZ);
            EXPECT_FLOAT_EQ(pressed.player.GetX(), left.player.GetX());
        }
        EXPECT_EQ(Count("Jump"), 4);
    }
}

TEST(PlayerRun, WalkingOffALedgeLeavesBothJumps) {
    World world({std::string(10, '#')});
    world.Run(1.2f, 1.0f / 60);  // ran off the end at x 9.5
    ASSERT_GT(world.player.GetX(), 10.5f);
    ASSERT_LT(world.player.GetY(), 0.9f);
    EXPECT_EQ(world.player.GetJumpState(), 0);
    world.PressJump();
    world.Run(1.0f / 60, 1.0f / 60);
    EXPECT_EQ(world.player.GetJumpState(), 1);
    world.PressJump();
    world.Run(1.0f / 60, 1.0f / 60);
    EXPECT_EQ(world.player.GetJumpState(), 2);
    EXPECT_EQ(Count("Jump"), 2);
}

TEST(PlayerRun, ADoubleJumpSpinsAndLandingTurnsTheCubeBack) {
    for (float dt : kFrameTimes) {
        SCOPED_TRACE(dt);
        World world({kFloor});
        world.Run(0.5f, dt);  // landed
        world.PressJump();
        world.Run(0.25f, dt);
        world.PressJump();
        world.Run(dt, dt);
        EXPECT_EQ(world.player.GetJumpState(), 2);
        world.Run(0.25f, dt);
        const float spun = 240.0f * static_cast<float>(std::lround(0.25f / dt)) * dt;
        EXPECT_NEAR(world.Cube()->rotZ, spun, 240.0f * dt + 0.01f);
        world.Run(1.5f, dt);
        EXPECT_EQ(world.player.GetJumpState(), 0);
        EXPECT_NEAR(world.Cube()->rotZ, 0.0f, 1e-3f);
        EXPECT_EQ(Count("Death"), 0);
    }
}

TEST(PlayerRun, AHeadBumpStopsTheRiseWithoutKilling) {
    for (float dt : kFrameTimes) {
        SCOPED_TRACE(dt);
        World world({std::string(6, '.') + std::string(54, '#'), "", "", kFloor});
        float highest = 0.0f;
        auto jump = world.JumpAt(7.0f);
        world.Run(1.5f, dt, [&] {
            jump();
            if (world.player.GetX() >= 7.0f) highest = std::max(highest, world.player.GetY());
        });
        EXPECT_EQ(Count("Jump"), 1);
        EXPECT_EQ(Count("Death"), 0);
        EXPECT_LT(highest, 2.5f);  // 3.5 without the ceiling
        EXPECT_NEAR(world.player.GetY(), 1.0f, 0.1f);
        EXPECT_GT(world.player.GetX(), 12.0f);
    }
}

TEST(PlayerRun, ACoinCountsOnceAndComesBackAfterADeath) {
    World world({std::string(8, '.') + "C" + std::string(10, '.') + "S", kFloor});
    world.Run(1.2f, 1.0f / 60);
    EXPECT_EQ(world.player.GetCoins(), 1);
    EXPECT_EQ(Count("Coin"), 1);
    EXPECT_FLOAT_EQ(world.level.coins[0]->GetY(), 1.0f - 100.0f);
    world.Run(0.8f, 1.0f / 60);  // into the spike
    EXPECT_EQ(Count("Death"), 1);
    EXPECT_EQ(world.player.GetCoins(), 0);
    EXPECT_FLOAT_EQ(world.level.coins[0]->GetY(), 1.0f);
}

// A jump at slow frames against the same jump at small steps. A frame is cut into equal
// steps of at most kMaxStep; a longer step lowers the peak (by about jumpSpeed * step / 2)
// and lets the cube sink deeper into the floor before it is set back on it (one step's
// fall at most, at no more than jumpSpeed). Frames of 1/30 s and 0.039 s take two steps
// each: cut into one step, the jump falls short of a two-block-high block it clears at
// small steps, and the landing sinks the cube nearly whole into the floor.
TEST(PlayerRun, AJumpAtSlowFramesMatchesTheJumpAtSmallSteps) {
    struct SFlight {
        float peak = -100.0f;
        float lowest = 100.0f;  // after the first landing
        bool stoodAboveTheFloor = false;
    };
    // Frames of dt for 3 s, the jump pressed at x 16.85: before the block at x 20, in the
    // middle of the places from where a jump at small steps clears it.
    const auto fly = [](const std::vector<std::string>& picture, float dt) {
        World world(picture);
        SFlight flight;
        auto jump = world.JumpAt(16.85f);
        world.Run(3.0f, dt, [&] {
            jump();
            Player& player = world.player;
            if (!player.IsGrounded()) return;  // not yet landed from the start
            const float y = player.GetY();
            flight.peak = std::max(flight.peak, y);
            flight.lowest = std::min(flight.lowest, y);
            flight.stoodAboveTheFloor |= player.GetJumpState() == 0 && y > 1.5f;
        });
        EXPECT_EQ(Count("Jump"), 1);
        EXPECT_EQ(Count("Death"), 0);
        EXPECT_GT(world.player.GetX(), 22.0f);
        EXPECT_NEAR(world.player.GetY(), 1.0f, 0.1f);  // back on the floor
        return flight;
    };
    const std::string kColumn20 = std::string(20, '.') + "#";
    const std::vector<std::vector<std::string>> levels = {{kFloor}, {kColumn20, kColumn20, kFloor}};
    const float kJumpSpeed = 15.0f;
    const float kPeakTolerance = kJumpSpeed * Player::kMaxStep / 2 + 0.02f;
    const float kDeepest = kJumpSpeed * Player::kMaxStep;
    const float kFloorTop = 0.5f;
    for (const auto& picture : levels) {
        SCOPED_TRACE(picture.size() == 1 ? "floor" : "a two-block-high block");
        fake::SoundCalls().clear();
        const SFlight reference = fly(picture, 0.001f);
        ASSERT_GT(reference.peak, 3.45f);
        ASSERT_FALSE(reference.stoodAboveTheFloor);
        for (float dt : {1.0f / 60, 1.0f / 30, 0.039f}) {
            SCOPED_TRACE(dt);
            fake::SoundCalls().clear();
            const SFlight flight = fly(picture, dt);
            EXPECT_NEAR(flight.peak, reference.peak, kPeakTolerance);
            const float lowestBottom = flight.lowest - 0.99f / 2;
            EXPECT_GE(lowestBottom, kFloorTop - kDeepest) << "it sank into the floor";
            EXPECT_FALSE(flight.stoodAboveTheFloor) << "it landed on the block";
        }
    }
}

}  // namespace
