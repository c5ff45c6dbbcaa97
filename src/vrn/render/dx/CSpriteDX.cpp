#include "vrn/render/dx/CSpriteDX.h"

#include "plat/gfxutil/SpriteBatch.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/CTexture.h"
#include "vrn/render/ITextureManager.h"
#include "vrn/render/dx/CTextureSurfaceDX.h"

namespace vrn {

namespace gfxutil = plat::gfxutil;

CSpriteDX::CSpriteDX(gfxutil::SpriteBatch* spriteBatch, ITextureManager* manager, const std::string& file,
                     CVector3 position)
    : spriteBatch_(spriteBatch), manager_(manager), position_(position) {
    if (!manager_) throw CErrorException(result::kNotCreated);
    ITexture* texture = nullptr;
    const int code = manager_->CreateTexture(0, file, 0, &texture);
    if ((code != result::kSuccess && code != result::kFormatReplaced) || !texture)
        throw CErrorException(result::kNotCreated);
    texture_ = texture;

    // The image is on the GPU as soon as the sprite exists. A failed allocation
    // leaves the surface without a device texture, and Draw then skips the sprite.
    ITextureSurface* surface = texture_->GetSurface();
    if (!surface->IsAllocated()) surface->AllocateResources();

    int x = 0;
    int y = 0;
    texture_->GetSurfacePosition(&x, &y);
    source_.left = x;
    source_.top = y;
    source_.right = x + static_cast<int>(texture_->GetWidth());
    source_.bottom = y + static_cast<int>(texture_->GetHeight());
}

void CSpriteDX::Draw() {
    if (!spriteBatch_ || !texture_) return;
    // A texture taken off its surface, or a surface without a device texture, is not drawn.
    auto* texture = dynamic_cast<CTexture*>(texture_);
    if (texture && !texture->IsOnSurface()) return;
    auto* surface = dynamic_cast<CTextureSurfaceDX*>(texture_->GetSurface());
    if (!surface || !surface->GetD3DTexture()) return;
    const gfxutil::SpriteVector centre{centre_.x, centre_.y, centre_.z};
    const gfxutil::SpriteVector position{position_.x, position_.y, position_.z};
    spriteBatch_->Draw(surface->GetD3DTexture(), &source_, &centre, &position, colour_);
}

}  // namespace vrn
