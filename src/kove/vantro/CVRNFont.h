// The Vantro back-end's font: a renderer font made by the texture manager.
//
// Draw only queues the text; the engine's frame flushes every font once, after the
// scene and the sprites, so all text is drawn inside the frame and exactly once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kove/IFont.h"

namespace vrn {
class IFont;
class ITextureManager;
}  // namespace vrn

namespace kove {

class CVRNFont : public IFont {
public:
    // One queued text.
    struct SDrawRequest {
        std::string text;
        int x;
        int y;
        std::uint32_t colour;  // 0xAARRGGBB
        int hAlign;            // as given, unchecked
        int vAlign;            // as given, unchecked
    };

    // Takes over font, which textureManager made; gives it back on destruction.
    CVRNFont(vrn::ITextureManager* textureManager, vrn::IFont* font);
    ~CVRNFont() override;

    CVRNFont(const CVRNFont&) = delete;
    CVRNFont& operator=(const CVRNFont&) = delete;

    int MeasureTextWidth(const std::string& text) override;
    int MeasureTextHeight(const std::string& text) override;
    void Draw(const std::string& text, int x, int y, unsigned colour, int hAlign, int vAlign) override;

    // Draws the queued texts in call order and empties the queue (also when a draw
    // fails). Colours become four floats of byte / 255; alignments other than 0, 1
    // and 2 draw as 0 (left, top).
    void FlushDrawRequests();

    // Empties the queue without drawing (a frame that could not be drawn).
    void DiscardDrawRequests() { drawRequests_.clear(); }

    // The texts queued since the last flush.
    const std::vector<SDrawRequest>& DrawRequests() const { return drawRequests_; }

private:
    vrn::ITextureManager* textureManager_;
    vrn::IFont* font_;
    // Cleared, not freed, by every flush, so a steady frame does not allocate for it.
    std::vector<SDrawRequest> drawRequests_;
};

}  // namespace kove
