// A screen image drawn every frame, its top-left corner at a pixel position.
#pragma once

namespace kove {

class ISprite {
public:
    virtual ~ISprite() = default;

    virtual float GetX() = 0;
    virtual float GetY() = 0;
    virtual void SetX(float x) = 0;
    virtual void SetY(float y) = 0;
    // Depth at which the sprite is drawn.
    virtual void SetZ(float z) = 0;
    virtual void SetPosition(float x, float y) = 0;
    virtual void MoveX(float dx) = 0;
    virtual void MoveY(float dy) = 0;
    virtual void Move(float dx, float dy) = 0;
};

}  // namespace kove
