/*
 * Measures and draws text with a table of glyphs, each naming a sprite of a shared sprite bank.
 * getDimension, draw and getCharacterFromPos all advance by underhang, width, overhang and kerning
 * width, so measured and drawn widths agree. draw measures first only when it must centre or clip,
 * then gathers a sprite and a position for each visible character and draws them all in one batch.
 */
#include "kove/irrlicht/gate/engine/CAnswerFont.h"

#include <cstdint>
#include <type_traits>

namespace kove {

namespace {

using irr::s32;
using irr::u32;

// Half of what is left of a box's extent beside a text's, as a centred text is moved.
s32 CentringShift(s32 first, s32 last, s32 textExtent) {
    // Example: a box from 10 to 110 and a text 40 wide give (100 - 40) >> 1 = 30, so the text
    // starts at 40.
    return WrappingSub(WrappingSub(last, first), textExtent) >> 1;
}

}  // namespace

CAnswerFont::CAnswerFont(irr::video::IVideoDriver* driver, irr::gui::IGUISpriteBank* spriteBank,
                         const SFontAnswer& font)
    : driver_(driver),
      spriteBank_(spriteBank),
      glyphs_(font.glyphs),
      kerningWidth_(font.kerningWidth),
      kerningHeight_(font.kerningHeight),
      maxHeight_(font.maxHeight),
      invisible_(L" ") {
    // Grabbed so both stay alive as long as the font; the destructor drops them.
    driver_->grab();
    spriteBank_->grab();
}

CAnswerFont::~CAnswerFont() {
    spriteBank_->drop();
    driver_->drop();
}

const SGlyphAnswer& CAnswerFont::Glyph(wchar_t c) const {
    // Made unsigned so that a negative wchar_t becomes a large code and falls to the space's glyph
    // instead of indexing before the table.
    const auto code = static_cast<std::make_unsigned_t<wchar_t>>(c);
    return code < kFontCharacters ? glyphs_[code] : glyphs_[L' '];
}

irr::core::dimension2d<u32> CAnswerFont::getDimension(const wchar_t* text) const {
    irr::core::dimension2d<u32> size(0, 0);
    // Starts at one line's height, so an empty text measures 0 wide and maxHeight_ tall.
    irr::core::dimension2d<u32> line(0, static_cast<u32>(maxHeight_));
    for (const wchar_t* p = text; *p; ++p) {
        bool lineBreak = false;
        if (*p == L'\r') {
            lineBreak = true;
            if (p[1] == L'\n') ++p;
        } else if (*p == L'\n') {
            lineBreak = true;
        }
        if (lineBreak) {
            size.Height += line.Height;
            if (size.Width < line.Width) size.Width = line.Width;
            line.Width = 0;
            continue;
        }
        const SGlyphAnswer& glyph = Glyph(*p);
        // Example: underhang 1, width 8, overhang 0 and kerning 1 add 10 per character, so "ab" is
        // 20 wide.
        line.Width += static_cast<u32>(glyph.underhang);
        line.Width += static_cast<u32>(WrappingAdd(WrappingAdd(glyph.width, glyph.overhang), kerningWidth_));
    }
    // The last line is counted here, so a text that ends in a break gets one more, empty, line of
    // height.
    size.Height += line.Height;
    if (size.Width < line.Width) size.Width = line.Width;
    return size;
}

void CAnswerFont::draw(const irr::core::stringw& text, const irr::core::rect<s32>& position,
                       irr::video::SColor color, bool hcenter, bool vcenter,
                       const irr::core::rect<s32>* clip) {
    irr::core::dimension2d<s32> textSize(0, 0);
    irr::core::position2di offset = position.UpperLeftCorner;
    if (hcenter || vcenter || clip) {
        const irr::core::dimension2d<u32> measured = getDimension(text.c_str());
        textSize.Width = static_cast<s32>(measured.Width);
        textSize.Height = static_cast<s32>(measured.Height);
    }
    // One shift, from the widest line, serves every line, so the lines of a centred text share a
    // left edge rather than each being centred.
    const s32 lineShift =
        hcenter ? CentringShift(position.UpperLeftCorner.X, position.LowerRightCorner.X, textSize.Width) : 0;
    offset.X = WrappingAdd(offset.X, lineShift);
    if (vcenter)
        offset.Y = WrappingAdd(offset.Y, CentringShift(position.UpperLeftCorner.Y,
                                                       position.LowerRightCorner.Y, textSize.Height));
    if (clip) {
        irr::core::rect<s32> clipped(offset.X, offset.Y, WrappingAdd(offset.X, textSize.Width),
                                     WrappingAdd(offset.Y, textSize.Height));
        clipped.clipAgainst(*clip);
        // A text whose box lies wholly outside the clip draws nothing; a partial overlap is
        // clipped again by the batch draw.
        if (!clipped.isValid()) return;
    }

    indices_.set_used(0);
    offsets_.set_used(0);
    for (u32 i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        bool lineBreak = false;
        if (c == L'\r') {
            lineBreak = true;
            if (text[i + 1] == L'\n') c = text[++i];
        } else if (c == L'\n') {
            lineBreak = true;
        }
        if (lineBreak) {
            // Lines step down by maxHeight_, not by the kerning height.
            offset.Y = WrappingAdd(offset.Y, maxHeight_);
            offset.X = WrappingAdd(position.UpperLeftCorner.X, lineShift);
            continue;
        }
        const SGlyphAnswer& glyph = Glyph(c);
        offset.X = WrappingAdd(offset.X, glyph.underhang);
        // Invisible characters still advance the pen but add no sprite.
        if (invisible_.findFirst(c) < 0) {
            indices_.push_back(glyph.sprite);
            offsets_.push_back(offset);
        }
        offset.X =
            WrappingAdd(offset.X, WrappingAdd(WrappingAdd(glyph.width, glyph.overhang), kerningWidth_));
    }
    spriteBank_->draw2DSpriteBatch(indices_, offsets_, clip, color);
}

s32 CAnswerFont::getCharacterFromPos(const wchar_t* text, s32 pixel_x) const {
    s32 x = 0;
    for (s32 index = 0; text[index]; ++index) {
        const SGlyphAnswer& glyph = Glyph(text[index]);
        x = WrappingAdd(x, WrappingAdd(WrappingAdd(WrappingAdd(glyph.width, glyph.overhang), glyph.underhang),
                                       kerningWidth_));
        // Example: with every advance 10 and pixel_x 15, index 0 ends at 10 and index 1 at 20, so
        // 1 is returned; a pixel past the text's end gives -1.
        if (x >= pixel_x) return index;
    }
    return -1;
}

void CAnswerFont::setKerningWidth(s32 kerning) {
    kerningWidth_ = kerning;
}

void CAnswerFont::setKerningHeight(s32 kerning) {
    kerningHeight_ = kerning;
}

s32 CAnswerFont::getKerningWidth(const wchar_t* thisLetter, const wchar_t* previousLetter) const {
    s32 kerning = kerningWidth_;
    // With no letter only the kerning width; the current letter adds its overhang, and a previous
    // letter its underhang.
    if (thisLetter) {
        kerning = WrappingAdd(kerning, Glyph(*thisLetter).overhang);
        if (previousLetter) kerning = WrappingAdd(kerning, Glyph(*previousLetter).underhang);
    }
    return kerning;
}

s32 CAnswerFont::getKerningHeight() const {
    return kerningHeight_;
}

irr::gui::IGUISpriteBank* CAnswerFont::getSpriteBank() const {
    return spriteBank_;
}

u32 CAnswerFont::getSpriteNoFromChar(const wchar_t* c) const {
    return Glyph(*c).sprite;
}

void CAnswerFont::setInvisibleCharacters(const wchar_t* s) {
    invisible_ = s;
}

}  // namespace kove
