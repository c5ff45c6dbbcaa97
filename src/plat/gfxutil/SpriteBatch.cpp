/*
 * Collects sprites between Begin and End and draws them through a GL quad renderer at End. Begin
 * records the flags and opens the batch. Draw checks the source rectangle against level 0 of the
 * texture, takes a reference on the texture and queues an item. End may sort the queue by depth,
 * splits it into runs that share a GL texture, hands those runs to the renderer and releases every
 * texture reference. The batch holds a device reference for its whole life and deletes itself when
 * its own count drops to zero.
 */
#include "plat/gfxutil/SpriteBatch.h"

#include <algorithm>
#include <cstdio>

#include "plat/gfxutil/GLQuadRenderer.h"
#include "plat/gfxutil/GfxInterop.h"

namespace plat::gfxutil {

// The batch keeps this device reference until its destructor releases it.
SpriteBatch::SpriteBatch(gfx::IDevice* device) : device_(device) {
    device_->AddRef();
}

SpriteBatch::~SpriteBatch() {
    ReleaseItems();
    // The renderer's GL objects need the device's context to go.
    if (renderer_ && !MakeGLCurrent(device_)) {
        std::fprintf(stderr, "plat::gfxutil: sprite batch's GL objects left behind (no context)\n");
        renderer_->Abandon();
    }
    renderer_.reset();
    device_->Release();
}

std::uint32_t SpriteBatch::AddRef() {
    return ++refs_;
}

std::uint32_t SpriteBatch::Release() {
    const std::uint32_t left = --refs_;
    // The count starts at 1 from construction, so the creator's single Release deletes the batch.
    if (left == 0) delete this;
    return left;
}

void SpriteBatch::ReleaseItems() {
    // Drops the reference Draw took for each queued item. It runs at every End, early or not, and
    // in the destructor, so no texture stays held past End.
    for (Item& item : items_)
        item.texture->Release();
    items_.clear();
}

Result SpriteBatch::Begin(std::uint32_t flags) {
    constexpr std::uint32_t kKnown = kSpriteAlphaBlend | kSpriteSortTexture | kSpriteSortDepthFrontToBack;
    if (open_ || (flags & ~kKnown) != 0) return kErrInvalidCall;
    open_ = true;
    flags_ = flags;
    return kOk;
}

Result SpriteBatch::SetWorldViewLH(const float* world, const float* view) {
    // Only both-null is accepted, because sprites are placed in viewport pixels.
    return world == nullptr && view == nullptr ? kOk : kErrInvalidCall;
}

Result SpriteBatch::Draw(gfx::ITexture* texture, const gfx::Rect* source, const SpriteVector* centre,
                         const SpriteVector* position, std::uint32_t colour) {
    if (!open_ || texture == nullptr) return kErrInvalidCall;
    gfx::SurfaceDesc desc;
    if (const Result r = texture->GetLevelDesc(0, &desc); Failed(r)) return r;
    gfx::Rect src{0, 0, static_cast<std::int32_t>(desc.width), static_cast<std::int32_t>(desc.height)};
    if (source != nullptr) {
        src = *source;
        // Right equal to left, or bottom equal to top, is allowed and queues an empty quad.
        if (src.left < 0 || src.top < 0 || src.right < src.left || src.bottom < src.top ||
            static_cast<std::uint32_t>(src.right) > desc.width ||
            static_cast<std::uint32_t>(src.bottom) > desc.height) {
            return kErrInvalidCall;
        }
    }
    const SpriteVector c = centre != nullptr ? *centre : SpriteVector{};
    const SpriteVector p = position != nullptr ? *position : SpriteVector{};
    texture->AddRef();
    // Stores the top-left corner: a position of (100, 50) with a centre of (16, 16) gives x 84 and
    // y 34.
    items_.push_back({texture, src, p.x - c.x, p.y - c.y, p.z - c.z, colour, desc.width, desc.height});
    return kOk;
}

Result SpriteBatch::End() {
    if (!open_) return kErrInvalidCall;
    open_ = false;
    PixelTarget target;
    // With nothing queued or no GL pass, the queue is still emptied and the call succeeds, so no
    // texture reference is kept.
    if (items_.empty() || !BeginGLPass(device_, &target)) {
        ReleaseItems();
        return kOk;
    }
    if (flags_ & kSpriteSortDepthFrontToBack) {
        // stable_sort keeps the Draw order among items with equal z.
        std::stable_sort(items_.begin(), items_.end(),
                         [](const Item& a, const Item& b) { return a.z < b.z; });
    }
    std::vector<QuadBatch> batches;
    for (const Item& item : items_) {
        const unsigned name = GLTextureName(item.texture);
        // Textures without a GL name are skipped, not drawn.
        if (name == 0) continue;
        // Only neighbouring items with the same texture share a batch, so a sequence of A, B, A
        // gives three batches.
        if (batches.empty() || batches.back().texture != name) {
            batches.push_back(QuadBatch{name, false, {}});
        }
        const float w = static_cast<float>(item.width), h = static_cast<float>(item.height);
        TexturedQuad q;
        q.x0 = item.x;
        q.y0 = item.y;
        q.x1 = item.x + static_cast<float>(item.source.right - item.source.left);
        q.y1 = item.y + static_cast<float>(item.source.bottom - item.source.top);
        // Texture coordinates are the source edges divided by the level 0 size: a left edge of 32
        // on a 128-wide texture gives u0 0.25.
        q.u0 = static_cast<float>(item.source.left) / w;
        q.v0 = static_cast<float>(item.source.top) / h;
        q.u1 = static_cast<float>(item.source.right) / w;
        q.v1 = static_cast<float>(item.source.bottom) / h;
        q.colour = item.colour;
        batches.back().quads.push_back(q);
    }
    // The renderer is created on the first End that reaches drawing, so a batch that never draws
    // makes no GL objects.
    if (!renderer_) renderer_ = std::make_unique<GLQuadRenderer>();
    const bool drawn = renderer_->Draw(target, batches, (flags_ & kSpriteAlphaBlend) != 0);
    ReleaseItems();
    return drawn ? kOk : kErrNotAvailable;
}

Result CreateSprite(gfx::IDevice* device, SpriteBatch** sprite) {
    if (sprite == nullptr) return kErrInvalidCall;
    *sprite = nullptr;
    if (device == nullptr) return kErrInvalidCall;
    *sprite = new SpriteBatch(device);
    return kOk;
}

}  // namespace plat::gfxutil
