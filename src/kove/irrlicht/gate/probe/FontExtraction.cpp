#include "kove/irrlicht/gate/probe/FontExtraction.h"

#include <algorithm>
#include <limits>

#include "kove/irrlicht/gate/probe/PictureExtraction.h"

namespace kove {

namespace {

using irr::s32;
using irr::u32;

// The bank's textures, each picture once, and its rectangles and sprites.
bool ExtractBank(irr::gui::IGUISpriteBank* bank, SFontAnswer& answer, std::string& reason) {
    std::vector<irr::video::ITexture*> seen;
    for (u32 i = 0; i < bank->getTextureCount(); ++i) {
        irr::video::ITexture* texture = bank->getTexture(i);
        if (!texture) {
            answer.textures.push_back(-1);
            continue;
        }
        const auto found = std::find(seen.begin(), seen.end(), texture);
        if (found != seen.end()) {
            answer.textures.push_back(static_cast<std::int32_t>(found - seen.begin()));
            continue;
        }
        SPictureAnswer picture;
        if (!ExtractPicture(texture, picture, reason)) return false;
        answer.textures.push_back(static_cast<std::int32_t>(seen.size()));
        seen.push_back(texture);
        answer.pictures.push_back(std::move(picture));
    }
    const irr::core::array<irr::core::rect<s32>>& rectangles = bank->getPositions();
    for (u32 i = 0; i < rectangles.size(); ++i) {
        const irr::core::rect<s32>& r = rectangles[i];
        answer.rectangles.push_back(
            {r.UpperLeftCorner.X, r.UpperLeftCorner.Y, r.LowerRightCorner.X, r.LowerRightCorner.Y});
    }
    const irr::core::array<irr::gui::SGUISprite>& sprites = bank->getSprites();
    for (u32 i = 0; i < sprites.size(); ++i) {
        SSpriteAnswer sprite;
        sprite.frameTime = sprites[i].frameTime;
        const auto& frames = sprites[i].Frames;
        sprite.frames.assign(frames.const_pointer(), frames.const_pointer() + frames.size());
        answer.sprites.push_back(std::move(sprite));
    }
    return true;
}

// The sum of a character's width, overhang, underhang and the font's kerning, as
// getCharacterFromPos adds it: the greatest position at which it answers the character.
s32 FullWidth(irr::gui::IGUIFontBitmap* font, wchar_t c) {
    const wchar_t text[2] = {c, 0};
    std::int64_t low = std::numeric_limits<s32>::min();  // always answered
    std::int64_t high = std::numeric_limits<s32>::max();
    if (font->getCharacterFromPos(text, static_cast<s32>(high)) == 0) return static_cast<s32>(high);
    while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        (font->getCharacterFromPos(text, static_cast<s32>(middle)) == 0 ? low : high) = middle;
    }
    return static_cast<s32>(low);
}

// A character's glyph through the font's interface: its sprite, its overhang and
// underhang from the kerning it answers, its width from its measure (a line break's from
// the position it is found at). Character 0 ends every text: its width is left for
// FillWidthOfZero.
void ExtractGlyph(irr::gui::IGUIFontBitmap* font, wchar_t c, s32 kerningWidth, SGlyphAnswer& glyph) {
    glyph.sprite = font->getSpriteNoFromChar(&c);
    const s32 alone = font->getKerningWidth(&c);
    glyph.overhang = WrappingSub(alone, kerningWidth);
    glyph.underhang = WrappingSub(font->getKerningWidth(&c, &c), alone);
    s32 full = 0;
    if (c == L'\r' || c == L'\n') {
        full = FullWidth(font, c);
    } else if (c != 0) {
        const wchar_t text[2] = {c, 0};
        full = static_cast<s32>(font->getDimension(text).Width);
    }
    glyph.width = WrappingSub(WrappingSub(WrappingSub(full, glyph.underhang), glyph.overhang), kerningWidth);
}

// Character 0's width: that of the character sharing its area (each area of Irrlicht's
// font has a sprite of its own), else its sprite's rectangle's, as the font's readers set
// a width.
bool FillWidthOfZero(SFontAnswer& answer, std::string& reason) {
    SGlyphAnswer& zero = answer.glyphs[0];
    for (std::size_t c = 1; c < kFontCharacters; ++c) {
        if (answer.glyphs[c].sprite == zero.sprite) {
            zero.width = answer.glyphs[c].width;
            return true;
        }
    }
    if (zero.sprite < answer.sprites.size() && !answer.sprites[zero.sprite].frames.empty()) {
        const u32 rectangle = answer.sprites[zero.sprite].frames[0].rectNumber;
        if (rectangle < answer.rectangles.size()) {
            const SRectangleAnswer& r = answer.rectangles[rectangle];
            zero.width = WrappingSub(r.right, r.left);
            return true;
        }
    }
    reason = "the font's character 0 has no width to answer with";
    return false;
}

}  // namespace

bool ExtractFont(irr::gui::IGUIFont* font, SFontAnswer& answer, std::string& reason) {
    answer = SFontAnswer{};
    if (!font || font->getType() != irr::gui::EGFT_BITMAP) {
        reason = "the font is not a picture font";
        return false;
    }
    auto* bitmap = static_cast<irr::gui::IGUIFontBitmap*>(font);
    irr::gui::IGUISpriteBank* bank = bitmap->getSpriteBank();
    // Irrlicht's font has a sprite for each glyph area; without one it measures and
    // draws every character from an area it does not have.
    if (!bank || bank->getSprites().empty()) {
        reason = "the font has no characters";
        return false;
    }
    if (!ExtractBank(bank, answer, reason)) return false;
    answer.kerningWidth = bitmap->getKerningWidth();
    answer.kerningHeight = bitmap->getKerningHeight();
    answer.maxHeight = static_cast<s32>(bitmap->getDimension(L"").Height);
    for (std::size_t c = 0; c < kFontCharacters; ++c)
        ExtractGlyph(bitmap, static_cast<wchar_t>(c), answer.kerningWidth, answer.glyphs[c]);
    return FillWidthOfZero(answer, reason);
}

void EncodeFont(const SFontAnswer& font, CAnswerWriter& writer) {
    writer.Put(static_cast<std::uint64_t>(font.pictures.size()));
    for (const SPictureAnswer& picture : font.pictures)
        EncodePicture(picture, writer);
    writer.PutArray(font.textures);
    writer.PutArray(font.rectangles);
    writer.Put(static_cast<std::uint64_t>(font.sprites.size()));
    for (const SSpriteAnswer& sprite : font.sprites) {
        writer.Put(sprite.frameTime);
        writer.PutArray(sprite.frames);
    }
    writer.Put(font.glyphs);
    writer.Put(font.kerningWidth);
    writer.Put(font.kerningHeight);
    writer.Put(font.maxHeight);
}

}  // namespace kove
