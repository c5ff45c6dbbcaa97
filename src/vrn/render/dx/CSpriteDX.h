// A sprite over a texture of group 0 and the texture manager's sprite batch.
#pragma once

#include <cstdint>
#include <string>

#include "plat/gfx/GfxTypes.h"
#include "vrn/common/CVector3.h"
#include "vrn/render/ISprite.h"

namespace plat::gfxutil {
class SpriteBatch;
}

namespace vrn {

class ITexture;
class ITextureManager;

class CSpriteDX : public CSprite {
public:
    // Creates the texture of the file in group 0 and allocates its surface.
    // Throws CErrorException(31) when the texture cannot be made.
    CSpriteDX(plat::gfxutil::SpriteBatch* spriteBatch, ITextureManager* manager, const std::string& file,
              CVector3 position);

    float GetX() const override { return position_.x; }
    float GetY() const override { return position_.y; }
    float GetZ() const { return position_.z; }
    void SetX(float x) override { position_.x = x; }
    void SetY(float y) override { position_.y = y; }
    void SetZ(float z) override { position_.z = z; }
    void SetPosition(float x, float y) override {
        position_.x = x;
        position_.y = y;
    }
    void MoveX(float d) override { position_.x += d; }
    void MoveY(float d) override { position_.y += d; }
    void Move(float dx, float dy) override {
        position_.x += dx;
        position_.y += dy;
    }
    // Queues the image in the open batch; skipped without a batch or while the
    // texture's surface has no device texture.
    void Draw() override;

    ITexture* GetTexture() const { return texture_; }
    const plat::gfx::Rect& GetSourceRect() const { return source_; }

private:
    plat::gfxutil::SpriteBatch* spriteBatch_;  // the manager's, not owned
    ITextureManager* manager_;
    ITexture* texture_ = nullptr;  // held by the resource manager
    plat::gfx::Rect source_;
    CVector3 position_;
    CVector3 centre_{0.0f, 0.0f, 0.0f};
    std::uint32_t colour_ = 0xFFFFFFFFu;
};

}  // namespace vrn
