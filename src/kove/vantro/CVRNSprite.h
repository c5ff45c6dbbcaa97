// The Vantro back-end's sprite: a renderer sprite made by the texture manager, which
// also draws it every frame. This class only forwards position changes.
#pragma once

#include "kove/ISprite.h"

namespace vrn {
class ISprite;
class ITextureManager;
}  // namespace vrn

namespace kove {

class CVRNSprite : public ISprite {
public:
    // Takes over sprite, which textureManager made; gives it back on destruction.
    CVRNSprite(vrn::ITextureManager* textureManager, vrn::ISprite* sprite);
    ~CVRNSprite() override;

    CVRNSprite(const CVRNSprite&) = delete;
    CVRNSprite& operator=(const CVRNSprite&) = delete;

    float GetX() override;
    float GetY() override;
    void SetX(float x) override;
    void SetY(float y) override;
    void SetZ(float z) override;
    void SetPosition(float x, float y) override;
    void MoveX(float dx) override;
    void MoveY(float dy) override;
    void Move(float dx, float dy) override;

private:
    vrn::ITextureManager* textureManager_;
    vrn::ISprite* sprite_;
};

}  // namespace kove
