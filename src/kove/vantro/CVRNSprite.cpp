/*
 * Forwards the sprite's position reads, writes and moves to the renderer sprite, each inside
 * CallVantro under the class name and the method's name, and hands the sprite back to its texture
 * manager on destruction.
 */
#include "kove/vantro/CVRNSprite.h"

#include "kove/vantro/VantroMethodWrap.h"
#include "vrn/common/CFatalException.h"
#include "vrn/render/ISprite.h"
#include "vrn/render/ITextureManager.h"

namespace kove {

namespace {

constexpr const char* kClassName = "CVRNSprite";

}  // namespace

CVRNSprite::CVRNSprite(vrn::ITextureManager* textureManager, vrn::ISprite* sprite)
    : textureManager_(textureManager), sprite_(sprite) {}

CVRNSprite::~CVRNSprite() {
    // Any exception from RemoveSprite is reported and swallowed here, since one leaving a
    // destructor would end the program.
    try {
        // With either pointer null there is nothing to give back.
        if (textureManager_ && sprite_) textureManager_->RemoveSprite(sprite_);
    } catch (...) {
        vrn::ReportDestructorFailure("kove::CVRNSprite::~CVRNSprite");
    }
}

float CVRNSprite::GetX() {
    return CallVantro(kClassName, "GetX", __FILE__, [&] { return sprite_->GetX(); });
}

float CVRNSprite::GetY() {
    return CallVantro(kClassName, "GetY", __FILE__, [&] { return sprite_->GetY(); });
}

void CVRNSprite::SetX(float x) {
    CallVantro(kClassName, "SetX", __FILE__, [&] { sprite_->SetX(x); });
}

void CVRNSprite::SetY(float y) {
    CallVantro(kClassName, "SetY", __FILE__, [&] { sprite_->SetY(y); });
}

void CVRNSprite::SetZ(float z) {
    CallVantro(kClassName, "SetZ", __FILE__, [&] { sprite_->SetZ(z); });
}

// Both coordinates go through one wrapped call; if SetY throws, the new X stays set.
void CVRNSprite::SetPosition(float x, float y) {
    CallVantro(kClassName, "SetPosition", __FILE__, [&] {
        sprite_->SetX(x);
        sprite_->SetY(y);
    });
}

void CVRNSprite::MoveX(float dx) {
    CallVantro(kClassName, "MoveX", __FILE__, [&] { sprite_->MoveX(dx); });
}

void CVRNSprite::MoveY(float dy) {
    CallVantro(kClassName, "MoveY", __FILE__, [&] { sprite_->MoveY(dy); });
}

// A relative move in one wrapped call, X first and then Y.
void CVRNSprite::Move(float dx, float dy) {
    CallVantro(kClassName, "Move", __FILE__, [&] {
        sprite_->MoveX(dx);
        sprite_->MoveY(dy);
    });
}

}  // namespace kove
