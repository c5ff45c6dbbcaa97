#include "kove/irrlicht/gate/engine/FontDecoding.h"

#include "kove/irrlicht/gate/engine/PictureDecoding.h"

namespace kove {

namespace {

// The fewest bytes an encoded picture takes (its name's length at least).
constexpr std::size_t kMinPictureBytes = sizeof(std::uint64_t);
// A sprite's frame time and frame count.
constexpr std::size_t kMinSpriteBytes = sizeof(std::uint32_t) + sizeof(std::uint64_t);

// What a font answer's parts cost the engine once decoded and built, charged to the
// reader's budget (AnswerStream.h) besides the bytes of their arrays, which the arrays'
// reads charge once. Measured with Irrlicht 1.8 on x86-64: a sprite without frames
// decoded and built takes 72 bytes. The bank holds a copy of the rectangles and frames,
// and its textures as pointers (twice as wide as the answer's).
constexpr std::uint64_t kSpriteBuildBytes = 96;
constexpr std::uint64_t kBankCopies = 1;
constexpr std::uint64_t kTextureCopies = 2;

// Why a font answer read whole (its counts and pictures checked as they were read) cannot
// be built from: an index that names what it does not hold, a negative line height; empty
// when it can.
std::string FontFault(const SFontAnswer& font) {
    for (std::int32_t texture : font.textures)
        if (texture < -1 || texture >= static_cast<std::int64_t>(font.pictures.size()))
            return "a texture of the font answer names a picture it does not have";
    for (const SSpriteAnswer& sprite : font.sprites) {
        for (const irr::gui::SGUISpriteFrame& frame : sprite.frames) {
            if (frame.rectNumber >= font.rectangles.size())
                return "a sprite of the font answer names a rectangle it does not have";
            // Irrlicht's sprite bank reaches past its textures (and its draw batches) for a
            // texture it does not have: without any, its draw2DSprite reads one through
            // the pointer of its empty array. Its font draws nothing without textures.
            if (frame.textureNumber >= font.textures.size())
                return "a sprite of the font answer names a texture it does not have";
        }
    }
    for (const SGlyphAnswer& glyph : font.glyphs)
        if (glyph.sprite >= font.sprites.size())
            return "a glyph of the font answer names a sprite it does not have";
    if (font.maxHeight < 0) return "the font answer's line height is negative";
    return {};
}

}  // namespace

bool DecodeFont(CAnswerReader& reader, SFontAnswer& font) {
    font = SFontAnswer{};
    std::uint64_t count = 0;
    if (!reader.GetCount(count, kMaxFontPictures, kMinPictureBytes)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        SPictureAnswer picture;
        if (!DecodePicture(reader, picture)) return false;
        font.pictures.push_back(std::move(picture));
    }
    if (!reader.GetArray(font.textures, kMaxFontTextures) ||
        !reader.Charge(kTextureCopies * font.textures.size() * sizeof(std::int32_t)) ||
        !reader.GetArray(font.rectangles, kMaxFontRectangles) ||
        !reader.Charge(kBankCopies * font.rectangles.size() * sizeof(SRectangleAnswer)) ||
        !reader.GetCount(count, kMaxFontSprites, kMinSpriteBytes) ||
        !reader.Charge(count * kSpriteBuildBytes))
        return false;
    font.sprites.resize(static_cast<std::size_t>(count));
    for (SSpriteAnswer& sprite : font.sprites)
        if (!reader.Get(sprite.frameTime) || !reader.GetArray(sprite.frames, kMaxSpriteFrames) ||
            !reader.Charge(kBankCopies * sprite.frames.size() * sizeof(irr::gui::SGUISpriteFrame)))
            return false;
    if (!reader.Get(font.glyphs) || !reader.Get(font.kerningWidth) || !reader.Get(font.kerningHeight) ||
        !reader.Get(font.maxHeight))
        return false;
    const std::string fault = FontFault(font);
    return fault.empty() || reader.Fail(fault);
}

}  // namespace kove
