// A screen image of the renderer: an image file drawn unscaled at a screen
// position once per frame, in one batch with the other sprites. Sprites are
// made and owned by the texture manager.
#pragma once

namespace vrn {

class ISprite {
public:
    virtual ~ISprite() = default;

    // Position of the image's top-left corner in pixels; z orders the sprites
    // (smaller in front).
    virtual float GetX() const = 0;
    virtual float GetY() const = 0;
    virtual void SetX(float x) = 0;
    virtual void SetY(float y) = 0;
    virtual void SetZ(float z) = 0;
    // Sets x and y; z stays.
    virtual void SetPosition(float x, float y) = 0;
    virtual void MoveX(float d) = 0;
    virtual void MoveY(float d) = 0;
    virtual void Move(float dx, float dy) = 0;
};

// The base of the renderer's sprite classes.
class CSprite : public ISprite {
public:
    // Draws the sprite into the manager's open sprite batch.
    virtual void Draw() = 0;
};

}  // namespace vrn
