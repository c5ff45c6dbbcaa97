/*
 * Wraps a font made on the graphics device: the constructor creates it, Draw and MeasureText pass
 * text to it, and the destructor releases it. Before each draw, the colour is packed to ARGB and
 * the alignments are turned into format flags and an anchor rectangle.
 */
#include "vrn/render/dx/CFontDX.h"

#include "plat/gfxutil/Font.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"

namespace vrn {

namespace gfx = plat::gfx;
namespace gfxutil = plat::gfxutil;

namespace {

constexpr int kFontWeight = 600;

std::uint32_t Component(float value) {
    if (value >= 1.0f) return 255;
    if (!(value > 0.0f)) return 0;  // also NaN
    // Rounds to nearest: 0.5 gives 127.5 + 0.5, which truncates to 128.
    return static_cast<std::uint32_t>(value * 255.0f + 0.5f);
}

}  // namespace

CFontDX::CFontDX(gfx::IDevice* device, const std::string& face, int height) : device_(device) {
    if (gfx::Failed(gfxutil::CreateFont(device, height, kFontWeight, false, face, &font_)) || !font_) {
        // Cleared so that a failed call leaves no pointer behind; the destructor does not run when
        // the constructor throws.
        font_ = nullptr;
        throw CErrorException(result::kNotCreated);
    }
}

CFontDX::~CFontDX() {
    VRN_TRY
        if (font_) font_->Release();
        font_ = nullptr;
    VRN_DTOR_CATCH("vrn::CFontDX::~CFontDX")
}

std::uint32_t CFontDX::ColourToARGB(const CColour& colour) {
    return Component(colour.a) << 24 | Component(colour.r) << 16 | Component(colour.g) << 8 |
           Component(colour.b);
}

std::uint32_t CFontDX::AlignmentFormat(int x, int y, int hAlign, int vAlign, gfx::Rect* rect) {
    // Not clipped, so the rectangle's edges are only the anchors of the alignment.
    std::uint32_t format = gfxutil::kTextNoClip;
    switch (hAlign) {
    case kAlignCentre:
        format |= gfxutil::kTextCenter;
        // Both edges at x centre the text on x; right alignment below spans 0 to x, so the text
        // ends at x.
        rect->left = x;
        rect->right = x;
        break;
    case kAlignRight:
        format |= gfxutil::kTextRight;
        rect->left = 0;
        rect->right = x;
        break;
    default:
        rect->left = x;
        rect->right = 0;
        break;
    }
    switch (vAlign) {
    case kAlignMiddle:
        format |= gfxutil::kTextVCenter;
        rect->top = y;
        rect->bottom = y;
        break;
    case kAlignBottom:
        format |= gfxutil::kTextBottom;
        rect->top = 0;
        rect->bottom = y;
        break;
    default:
        rect->top = y;
        rect->bottom = 0;
        break;
    }
    return format;
}

int CFontDX::Draw(const std::string& text, int x, int y, const CColour& colour, int hAlign, int vAlign) {
    gfx::Rect rect;
    const std::uint32_t format = AlignmentFormat(x, y, hAlign, vAlign, &rect);
    return font_->DrawText(text, &rect, format, ColourToARGB(colour));
}

void CFontDX::MeasureText(const std::string& text, int* width, int* height) {
    gfx::Rect rect;
    // The calc-rect flag only measures: the font fills the rectangle and draws nothing, and the
    // size is then read from its extent.
    font_->DrawText(text, &rect, gfxutil::kTextCalcRect, 0);
    if (width) *width = rect.right - rect.left;
    if (height) *height = rect.bottom - rect.top;
}

}  // namespace vrn
