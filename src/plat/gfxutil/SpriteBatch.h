// A batch of screen sprites: textured rectangles drawn unscaled at pixel
// positions, collected between Begin and End and drawn together at End.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/gfx/GfxDevice.h"
#include "plat/gfxutil/Results.h"

namespace plat::gfxutil {

// Begin flags.
inline constexpr std::uint32_t kSpriteAlphaBlend = 0x10;            // blend by source alpha
inline constexpr std::uint32_t kSpriteSortTexture = 0x20;           // group draws by texture
inline constexpr std::uint32_t kSpriteSortDepthFrontToBack = 0x40;  // nearer (smaller z) first

struct SpriteVector {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

class GLQuadRenderer;

class SpriteBatch final : public gfx::IRefCounted {
public:
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    // Opens the batch. Flags other than the three above, or a batch already open,
    // give kErrInvalidCall.
    Result Begin(std::uint32_t flags);
    // Sprites are placed in pixels of the viewport; only the default (null world
    // and view) is supported, anything else gives kErrInvalidCall.
    Result SetWorldViewLH(const float* world, const float* view);
    // Queues the source rectangle of the texture (null: all of level 0) with its
    // centre point (null: the top-left corner) at position (null: the origin) in
    // pixels, top-left origin, unscaled, modulated by colour (0xAARRGGBB). The
    // texture is held until End. A null texture, a source rectangle outside the
    // texture or a closed batch give kErrInvalidCall and queue nothing.
    Result Draw(gfx::ITexture* texture, const gfx::Rect* source, const SpriteVector* centre,
                const SpriteVector* position, std::uint32_t colour);
    // Draws the queue and closes the batch: with depth sorting, by z (smaller
    // first) and then in the order drawn; otherwise in the order drawn. Depth test
    // and culling are off, blending is by source alpha with kSpriteAlphaBlend, and
    // the GL state is as it was afterwards. On a device without GL nothing is
    // drawn. kErrInvalidCall when the batch is not open.
    Result End();
    // Sprites queued since Begin: what End would draw (and what a test sees on the null
    // device, where End draws nothing).
    std::size_t Queued() const { return items_.size(); }

private:
    friend Result CreateSprite(gfx::IDevice*, SpriteBatch**);
    struct Item {
        gfx::ITexture* texture;
        gfx::Rect source;
        float x, y, z;
        std::uint32_t colour;
        std::uint32_t width, height;  // of the texture's level 0
    };

    explicit SpriteBatch(gfx::IDevice* device);
    ~SpriteBatch();
    void ReleaseItems();

    std::uint32_t refs_ = 1;
    gfx::IDevice* device_;
    bool open_ = false;
    std::uint32_t flags_ = 0;
    std::vector<Item> items_;
    std::unique_ptr<GLQuadRenderer> renderer_;
};

// Makes a sprite batch for the device. kErrInvalidCall for a null device or out.
Result CreateSprite(gfx::IDevice* device, SpriteBatch** sprite);

}  // namespace plat::gfxutil
