// The player's cube: it falls under gravity, runs along +x once it has first landed,
// jumps and jumps once more in the air (spinning about z), lands on blocks, bumps its
// head under them, collects coins, is stopped by solid blocks and dies on spikes,
// wheels, the side of a block or a fall below the level.
//
// Collisions compare axis-aligned boxes in the x-y plane: the cube's 0.99 x 0.99 box
// and a 1 x 1 box on every level model, each centred on the model's world position.
// A frame is simulated in steps of at most kMaxStep seconds, so that a slow frame
// cannot carry the cube through a block, a spike or a wheel.
#pragma once

#include <string>
#include <vector>

#include "Level.h"
#include "kove/I3DEngine.h"

class Player : public ILevelRunner {
public:
    // Longest simulated step, and longest frame simulated (a longer pause is cut).
    static constexpr float kMaxStep = 0.02f;
    static constexpr float kMaxFrame = 1.0f;
    // Below this height the cube dies, whether or not it ever landed.
    static constexpr float kDeathHeight = -4.0f;

    explicit Player(kove::I3DEngine* engine);

    // One frame of dt seconds; the camera follows the cube along x. A death plays its
    // sound, restarts the level music and resets the level and the cube.
    void Update(kove::I3DEngine* engine, float dt, Level& level, kove::ICamera* camera);

    float GetX();
    float GetY();
    void SetX(float x);
    void SetY(float y);
    int GetCoins() const { return coins_; }
    // A new play-through: the cube as at start-up, back at (3, 3, 0) unturned, falling
    // from rest until it first lands, with no coins. (Between levels and after a death
    // only the position, the coins and the death are reset.)
    void Restart();
    void ResetPosition() override;
    void ResetCoins() override;
    void ClearDeath() override;

    int GetJumpState() const { return jumpState_; }
    bool IsGrounded() const { return grounded_; }
    float GetVerticalSpeed() const { return verticalSpeed_; }

    // Box 1 (the cube) against box 2, centres (x, y), heights h, widths w. Side test: 3
    // when overlapping with box 1's top higher, else 0 when box 2's left is right of
    // box 1's, else 1 when box 1's right is right of box 2's, else 2 (also no overlap).
    static int CheckSideCollision(float x1, float y1, float h1, float w1, float x2, float y2, float h2,
                                  float w2);
    // Vertical test, touching top and bottom edges included: 0 standing on box 2, 1 box 2
    // above (head bump), else 2 (also no contact).
    static int CheckVerticalCollision(float x1, float y1, float h1, float w1, float x2, float y2, float h2,
                                      float w2);

    // The cube's skin, checked by the game before the player is made.
    static constexpr const char* kSkinFile = "playertexture.png";

    const std::string meshFile = "Cube.x";
    const std::string textureFile = kSkinFile;
    const int jumpKey = 32;
    const float jumpSpeed = 15.0f;
    const float spinSpeed = 240.0f;
    const float runSpeed = 9.0f;
    const float liftStep = 0.8f;
    const float height = 0.99f;
    const float width = 0.99f;
    const float gravity = 45.0f;

private:
    void VerticalStep(float dt, Level& level);
    void RunStep(kove::I3DEngine* engine, float dt, Level& level);
    // First test result other than 2 against the models of one list, else 2.
    int ScanSide(const std::vector<kove::IModel*>& models, const Level& level);
    int ScanVertical(const std::vector<kove::IModel*>& models, const Level& level);
    int ScanCoins(const std::vector<kove::IModel*>& models, const Level& level);

    int coins_ = 0;
    bool grounded_ = false;
    float lastX_ = 0.0f;
    float previousY_ = 0.0f;
    float verticalSpeed_ = 0.0f;
    float spinAngle_ = 0.0f;
    float spinRate_ = 0.0f;
    kove::IMesh* mesh_ = nullptr;
    kove::IModel* model_ = nullptr;
    int jumpState_ = 0;
    int dead_ = 0;
};
