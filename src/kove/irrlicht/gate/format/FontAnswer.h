// The answer to a font request: what Irrlicht's font reader made of a font file (a
// picture font or an XML font), as the engine measures and draws it: its pictures, its
// sprite bank's rectangles and sprites, and for every character the engine draws (the
// bytes of a text, 0 to 255) the glyph area Irrlicht's font gives it.
//
// Contract: the engine refuses a font answer past the limits below as it decodes it. The
// probe fills a font answer in probe/FontExtraction.h; the engine decodes and checks it
// in engine/FontDecoding.h and builds its font in engine/FontBuilding.h. Both sides add
// and subtract a font's widths as Irrlicht's font does (WrappingAdd, WrappingSub).
#pragma once

#include <irrlicht.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kove/irrlicht/gate/format/PictureAnswer.h"

namespace kove {

// What a font answer holds at most.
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

// Sums and differences as Irrlicht's font makes them in 32 bits, wrapping: no width a
// font holds makes the arithmetic undefined.
inline irr::s32 WrappingAdd(irr::s32 a, irr::s32 b) {
    return static_cast<irr::s32>(static_cast<irr::u32>(a) + static_cast<irr::u32>(b));
}
inline irr::s32 WrappingSub(irr::s32 a, irr::s32 b) {
    return static_cast<irr::s32>(static_cast<irr::u32>(a) - static_cast<irr::u32>(b));
}

}  // namespace kove
