// A font over the graphics layer's text drawing.
#pragma once

#include <cstdint>

#include "plat/gfx/GfxDevice.h"
#include "vrn/render/IFont.h"

namespace plat::gfxutil {
class Font;
}

namespace vrn {

class CFontDX : public CFont {
public:
    // A semi-bold font of the face and cell height in pixels. Throws
    // CErrorException(31) when the font cannot be made.
    CFontDX(plat::gfx::IDevice* device, const std::string& face, int height);
    ~CFontDX() override;

    CFontDX(const CFontDX&) = delete;
    CFontDX& operator=(const CFontDX&) = delete;

    int Draw(const std::string& text, int x, int y, const CColour& colour, int hAlign, int vAlign) override;
    void MeasureText(const std::string& text, int* width, int* height) override;

    // The colour as 0xAARRGGBB: each component clamped to 0..1, then x 255 + 0.5
    // truncated.
    static std::uint32_t ColourToARGB(const CColour& colour);
    // The text format flags and the rectangle that place a text at (x, y) with the
    // alignments (values other than 1 and 2 align left or top).
    static std::uint32_t AlignmentFormat(int x, int y, int hAlign, int vAlign, plat::gfx::Rect* rect);

private:
    plat::gfx::IDevice* device_;
    plat::gfxutil::Font* font_ = nullptr;
};

}  // namespace vrn
