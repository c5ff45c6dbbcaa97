#include "kove/irrlicht/gate/FontAnswer.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "kove/irrlicht/gate/CAnswerFont.h"

namespace kove {

namespace {

using irr::s32;
using irr::u32;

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

// --- Probe side ---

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

// --- Engine side ---

// Why a font answer cannot be built from, or empty.
std::string FontFault(const SFontAnswer& font) {
    if (font.pictures.size() > kMaxFontPictures || font.textures.size() > kMaxFontTextures ||
        font.rectangles.size() > kMaxFontRectangles || font.sprites.size() > kMaxFontSprites)
        return "the font answer counts more than it may hold";
    for (const SPictureAnswer& picture : font.pictures)
        if (picture.width > kMaxPictureSide || picture.height > kMaxPictureSide ||
            picture.pixels.size() != std::uint64_t{picture.width} * picture.height)
            return "a picture of the font answer does not hold its pixels";
    for (std::int32_t texture : font.textures)
        if (texture < -1 || texture >= static_cast<std::int64_t>(font.pictures.size()))
            return "a texture of the font answer names a picture it does not have";
    for (const SSpriteAnswer& sprite : font.sprites) {
        if (sprite.frames.size() > kMaxSpriteFrames) return "the font answer counts more than it may hold";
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

// A new, empty sprite bank of the environment's, under a name no other bank has.
irr::gui::IGUISpriteBank* AddOwnSpriteBank(irr::gui::IGUIEnvironment* environment) {
    static std::atomic<unsigned> next{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = "#font answer " + std::to_string(next++);
        if (irr::gui::IGUISpriteBank* bank = environment->addEmptySpriteBank(name.c_str())) return bank;
    }
    return nullptr;
}

// The pictures' textures, made without mip maps as Irrlicht's font readers make theirs.
bool BuildTextures(irr::video::IVideoDriver* driver, const SFontAnswer& font,
                   std::vector<irr::video::ITexture*>& textures) {
    const bool mipMaps = driver->getTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS);
    driver->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, false);
    for (const SPictureAnswer& picture : font.pictures) {
        textures.push_back(BuildTexture(driver, picture));
        if (!textures.back()) break;
    }
    driver->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, mipMaps);
    return textures.size() == font.pictures.size() && (textures.empty() || textures.back());
}

void FillSpriteBank(irr::gui::IGUISpriteBank* bank, const SFontAnswer& font,
                    const std::vector<irr::video::ITexture*>& textures) {
    for (std::int32_t texture : font.textures)
        bank->addTexture(texture < 0 ? nullptr : textures[static_cast<std::size_t>(texture)]);
    irr::core::array<irr::core::rect<s32>>& rectangles = bank->getPositions();
    rectangles.reallocate(static_cast<u32>(font.rectangles.size()));
    for (const SRectangleAnswer& r : font.rectangles)
        rectangles.push_back(irr::core::rect<s32>(r.left, r.top, r.right, r.bottom));
    irr::core::array<irr::gui::SGUISprite>& sprites = bank->getSprites();
    sprites.reallocate(static_cast<u32>(font.sprites.size()));
    for (const SSpriteAnswer& answer : font.sprites) {
        irr::gui::SGUISprite sprite;
        sprite.frameTime = answer.frameTime;
        sprite.Frames.reallocate(static_cast<u32>(answer.frames.size()));
        for (const irr::gui::SGUISpriteFrame& frame : answer.frames)
            sprite.Frames.push_back(frame);
        sprites.push_back(sprite);
    }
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

bool DecodeFont(CAnswerReader& reader, SFontAnswer& font) {
    font = SFontAnswer{};
    std::uint64_t count = 0;
    if (!reader.GetCount(count, kMaxFontPictures, kMinPictureBytes)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        SPictureAnswer picture;
        if (!DecodePicture(reader, picture)) return reader.Fail("a picture of the font answer is damaged");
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

irr::gui::IGUIFont* BuildFont(irr::gui::IGUIEnvironment* environment, const SFontAnswer& font,
                              std::string& reason) {
    irr::video::IVideoDriver* driver = environment ? environment->getVideoDriver() : nullptr;
    if (!driver) {
        reason = "there is no driver to build the font with";
        return nullptr;
    }
    reason = FontFault(font);
    if (!reason.empty()) return nullptr;
    std::vector<irr::video::ITexture*> textures;
    if (!BuildTextures(driver, font, textures)) {
        reason = "a picture of the font could not be made into a texture";
        return nullptr;
    }
    irr::gui::IGUISpriteBank* bank = AddOwnSpriteBank(environment);
    if (!bank) {
        reason = "the font's sprite bank could not be made";
        return nullptr;
    }
    FillSpriteBank(bank, font, textures);
    return new CAnswerFont(driver, bank, font);
}

}  // namespace kove
