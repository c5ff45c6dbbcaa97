// A font in a probe's answer: what Irrlicht's font reader made of a font file (a
// picture font or an XML font), as the engine measures and draws it: its pictures, its
// sprite bank's rectangles and sprites, and for every character the engine draws (the
// bytes of a text, 0 to 255) the glyph area Irrlicht's font gives it.
//
// Contract: ExtractFont reads a font only through Irrlicht's public font and sprite bank
// interfaces. DecodeFont accepts only an answer whose counts fit in its bytes and its
// limits and its budget (AnswerStream.h), whose glyphs name sprites it has, and whose
// sprites name rectangles and textures it has (Irrlicht's sprite bank indexes its textures
// and draw batches by a frame's texture unchecked): a font without textures, which
// Irrlicht's font reader makes of an XML font without any and whose sprite bank cannot
// draw a sprite safely (its font draws nothing), is refused.
// BuildFont's font measures and draws characters 0 to 255 as Irrlicht's font did; any
// other character as the font's wrong character, the space's glyph.
#pragma once

#include <irrlicht.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kove/irrlicht/gate/AnswerStream.h"
#include "kove/irrlicht/gate/PictureAnswer.h"

namespace kove {

// What the engine accepts of a font answer at most.
inline constexpr std::uint64_t kMaxFontPictures = 4096;
inline constexpr std::uint64_t kMaxFontTextures = 4096;
inline constexpr std::uint64_t kMaxFontRectangles = 1 << 20;
inline constexpr std::uint64_t kMaxFontSprites = 1 << 20;
inline constexpr std::uint64_t kMaxSpriteFrames = 1 << 16;
// The characters a glyph is answered for: the bytes of the engine's texts.
inline constexpr std::size_t kFontCharacters = 256;

// A character's area in Irrlicht's font: the sprite drawn for it, the space before it,
// after it, and its width.
struct SGlyphAnswer {
    std::uint32_t sprite = 0;  // into the font's sprites
    std::int32_t underhang = 0;
    std::int32_t overhang = 0;
    std::int32_t width = 0;
};

// A rectangle of the font's sprite bank (irr::core::rect<s32>, its corners).
struct SRectangleAnswer {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A sprite of the font's sprite bank; a frame names a texture and a rectangle of the bank.
struct SSpriteAnswer {
    std::uint32_t frameTime = 0;
    std::vector<irr::gui::SGUISpriteFrame> frames;
};

struct SFontAnswer {
    std::vector<SPictureAnswer> pictures;  // each texture of the bank once
    std::vector<std::int32_t> textures;    // the bank's textures in order: a picture, or -1 for none
    std::vector<SRectangleAnswer> rectangles;
    std::vector<SSpriteAnswer> sprites;
    std::array<SGlyphAnswer, kFontCharacters> glyphs{};
    std::int32_t kerningWidth = 0;
    std::int32_t kerningHeight = 0;
    std::int32_t maxHeight = 0;  // a line's height
};

// Probe side: the font as Irrlicht's font reader made it; false with the reason when it
// is no picture font or has no glyph to answer with.
bool ExtractFont(irr::gui::IGUIFont* font, SFontAnswer& answer, std::string& reason);
void EncodeFont(const SFontAnswer& font, CAnswerWriter& writer);
// Engine side: decoded and checked (see above); false with the reader's reason.
bool DecodeFont(CAnswerReader& reader, SFontAnswer& font);
// An Irrlicht GUI font over the checked answer that measures and draws as the font read
// did; the caller drops it.
irr::gui::IGUIFont* BuildFont(irr::gui::IGUIEnvironment* environment, const SFontAnswer& font,
                              std::string& reason);

}  // namespace kove
