/*
 * Moves the player's cube through a level by testing its box against each of the level's model
 * lists. Update splits a frame into equal sub-steps. Each sub-step runs VerticalStep, which
 * handles gravity, landing, head bumps and the double-jump spin. Once the cube has landed, RunStep
 * follows, which handles side hits, coins, deaths, jumps and the run along x. lastX_ and
 * previousY_ hold the position from before a move, and a solid-block stop, a head bump or a jump
 * lift goes back to it. A death ends the sub-steps and hands the cube to Level::Reset as its
 * ILevelRunner.
 */
#include "Player.h"

#include <algorithm>
#include <cmath>

#include "Level.h"
#include "Sound.h"

namespace {

struct SBox {
    float left, right, bottom, top;
};

// Height comes before width here. For the cube at (3, 3), both 0.99, left is 2.505 and right is
// 3.495.
SBox MakeBox(float x, float y, float h, float w) {
    return {x - w / 2, x + w / 2, y - h / 2, y + h / 2};
}

}  // namespace

Player::Player(kove::I3DEngine* engine) {
    mesh_ = RequireMesh(engine, meshFile);
    model_ = mesh_->CreateModel(3.0f, 3.0f, 0.0f);
    model_->SetSkin(textureFile, 0);
    model_->Scale(0.1f);
    lastX_ = model_->GetX();
    previousY_ = model_->GetY();
}

// The overlap is strict, so a cube snapped to stand on a block (bottom at block top + 0.005) never
// counts as a side hit. Example: cube (2.5, 1) against block (3, 1): tops 1.495 and 1.5, so not 3;
// block left 2.5 > cube left 2.005, so 0.
int Player::CheckSideCollision(float x1, float y1, float h1, float w1, float x2, float y2, float h2,
                               float w2) {
    const SBox a = MakeBox(x1, y1, h1, w1);
    const SBox b = MakeBox(x2, y2, h2, w2);
    if (a.top > b.bottom && b.top > a.bottom && a.right > b.left && b.right > a.left) {
        if (a.top > b.top) return 3;
        if (b.left > a.left) return 0;
        if (a.right > b.right) return 1;
    }
    return 2;
}

int Player::CheckVerticalCollision(float x1, float y1, float h1, float w1, float x2, float y2, float h2,
                                   float w2) {
    const SBox a = MakeBox(x1, y1, h1, w1);
    const SBox b = MakeBox(x2, y2, h2, w2);
    // Edges that touch count as contact. A cube at y 0.99 over a block at y 0 has bottom 0.495 <=
    // top 0.5 and top 1.485 > 0.5, giving 0.
    if (a.right > b.left && b.right > a.left && a.top >= b.bottom && b.top >= a.bottom) {
        if (a.top > b.top) return 0;
        if (b.bottom > a.bottom) return 1;
    }
    return 2;
}

int Player::ScanSide(const std::vector<kove::IModel*>& models, const Level& level) {
    const float x = model_->GetX();
    const float y = model_->GetY();
    for (kove::IModel* other : models) {
        const int result = CheckSideCollision(x, y, height, width, other->GetX(), other->GetY(),
                                              level.GetBlockHeight(), level.GetBlockWidth());
        if (result != 2) return result;
    }
    return 2;
}

int Player::ScanVertical(const std::vector<kove::IModel*>& models, const Level& level) {
    const float x = model_->GetX();
    const float y = model_->GetY();
    for (kove::IModel* other : models) {
        const int result = CheckVerticalCollision(x, y, height, width, other->GetX(), other->GetY(),
                                                  level.GetBlockHeight(), level.GetBlockWidth());
        if (result != 2) return result;
    }
    return 2;
}

int Player::ScanCoins(const std::vector<kove::IModel*>& models, const Level& level) {
    const float x = model_->GetX();
    const float y = model_->GetY();
    for (kove::IModel* coin : models) {
        const int result = CheckSideCollision(x, y, height, width, coin->GetX(), coin->GetY(),
                                              level.GetBlockHeight(), level.GetBlockWidth());
        if (result != 2) {
            // Only the first coin hit is taken per step. Moving it 100 down puts it out of reach
            // instead of removing the model.
            PlayCoinSound();
            coin->Move(0.0f, -100.0f, 0.0f);
            return result;
        }
    }
    return 2;
}

void Player::VerticalStep(float dt, Level& level) {
    if (dead_ == 1) return;
    const int b = ScanVertical(level.blocks, level);
    const int s = ScanVertical(level.spikes, level);
    const int w = ScanVertical(level.wheels, level);
    const int e = ScanVertical(level.solidBlocks, level);

    // A head bump goes back to the height from before the last move, minus a lift step, and stops
    // the rise.
    if (b == 1 || e == 1) {
        verticalSpeed_ = 0.0f;
        model_->SetY(previousY_ - liftStep * dt);
    }
    if (b == 0 || e == 0) {
        grounded_ = true;
        // Snaps onto the block. Landing at y 0.99 gives trunc 0 + 1 = 1, which is one unit above a
        // block at 0.
        model_->SetY(std::trunc(model_->GetY()) + 1.0f);
        // Undoes the spin built up in a double jump, so the cube lands unturned.
        if (jumpState_ == 2) model_->RotateZ(-spinAngle_);
        jumpState_ = 0;
        verticalSpeed_ = 0.0f;
    } else {
        verticalSpeed_ -= gravity * dt;
    }
    if (jumpState_ == 2) {
        model_->RotateZ(spinRate_ * dt);
        spinAngle_ += spinRate_ * dt;
    }
    // Keeps the height from before this step's move for a later head bump or jump lift.
    if (b == 2 || s == 2 || w == 2 || e == 2) previousY_ = model_->GetY();
    model_->SetY(model_->GetY() + verticalSpeed_ * dt);
}

void Player::RunStep(kove::I3DEngine* engine, float dt, Level& level) {
    if (dead_ == 1) return;
    const int b = ScanSide(level.blocks, level);
    const int s = ScanSide(level.spikes, level);
    const int c = ScanCoins(level.coins, level);
    const int w = ScanSide(level.wheels, level);
    const int f = ScanSide(level.solidBlocks, level);

    // Only a plain block hit from the left kills. A solid block sends x back to its value from
    // before the last run move.
    if (b == 0) {
        model_->SetY(std::trunc(model_->GetY()) + 0.5f);
        dead_ = 1;
    }
    if (f == 0 || f == 1) model_->SetX(lastX_);
    if (s == 0 || s == 1 || s == 3) dead_ = 1;
    if (w == 0 || w == 1 || w == 3) dead_ = 1;
    if (model_->GetY() < kDeathHeight) dead_ = 1;
    if (c != 2) coins_ += 1;
    lastX_ = model_->GetX();

    // Two jumps at most: a third press in the air changes nothing, not even the lift.
    if (engine->KeyHit(jumpKey) && jumpState_ < 2) {
        // Lifts from the stored height, for example 0.8 * 0.02 = 0.016 per step.
        model_->SetY(previousY_ + liftStep * dt);
        if (jumpState_ == 0) {
            jumpState_ = 1;
            verticalSpeed_ = jumpSpeed;
            PlayJumpSound();
        } else {
            jumpState_ = 2;
            verticalSpeed_ = jumpSpeed;
            PlayJumpSound();
            // The spin sign follows the run direction, +240 degrees a second with runSpeed 9.
            spinRate_ = runSpeed < 0.0f ? -spinSpeed : spinSpeed;
            spinAngle_ = 0.0f;
        }
    }
    model_->MoveX(runSpeed * dt);
}

void Player::Update(kove::I3DEngine* engine, float dt, Level& level, kove::ICamera* camera) {
    // Steps of at most kMaxStep: one step for a frame of up to kMaxStep seconds.
    const float total = (std::isfinite(dt) && dt > 0.0f) ? std::min(dt, kMaxFrame) : 0.0f;
    // A 0.05 s frame gives ceil(2.5) = 3 steps of about 0.0167 s. A 3 s frame is cut to 1 s and 50
    // steps. A NaN or non-positive dt gives one zero step: collisions are still tested, but
    // nothing moves.
    const int steps = std::max(1, static_cast<int>(std::ceil(total / kMaxStep)));
    const float step = total / static_cast<float>(steps);
    for (int i = 0; i < steps && dead_ == 0; ++i) {
        VerticalStep(step, level);
        if (grounded_) {
            RunStep(engine, step, level);
        } else if (model_->GetY() < kDeathHeight) {
            // A cube that never landed (nothing under the start) dies of the fall too.
            dead_ = 1;
        }
    }
    camera->SetX(model_->GetX());
    if (dead_ == 1) {
        PlayDeathSound();
        RestartLevelMusic();
        // Reset reaches the cube through ILevelRunner to restore its position, coins and death
        // flag.
        level.Reset(engine, *this);
    }
}

float Player::GetX() {
    return model_->GetX();
}
float Player::GetY() {
    return model_->GetY();
}
void Player::SetX(float x) {
    model_->SetX(x);
}
void Player::SetY(float y) {
    model_->SetY(y);
}
void Player::Restart() {
    // This must come before spinAngle_ is cleared, or the turn made so far could not be undone.
    if (jumpState_ == 2) model_->RotateZ(-spinAngle_);
    ResetPosition();
    coins_ = 0;
    grounded_ = false;
    // Read after ResetPosition, so the first step's solid-block stop does not send the cube back
    // to its old x.
    lastX_ = model_->GetX();
    previousY_ = model_->GetY();
    verticalSpeed_ = 0.0f;
    spinAngle_ = 0.0f;
    spinRate_ = 0.0f;
    jumpState_ = 0;
    dead_ = 0;
}

void Player::ResetPosition() {
    model_->SetPosition(3.0f, 3.0f, 0.0f);
}
void Player::ResetCoins() {
    coins_ = 0;
}
void Player::ClearDeath() {
    dead_ = 0;
}
