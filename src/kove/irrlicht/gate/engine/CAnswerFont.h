// The engine's font over a decoded font answer (format/FontAnswer.h): an Irrlicht bitmap
// font over a sprite bank of the answer's textures, rectangles and sprites, which
// measures and draws as Irrlicht's own font (CGUIFont) does: the same offsets, line
// breaks, centring, clipping and invisible characters, drawn through the sprite bank's
// batch. Characters 0 to 255 have the answer's glyphs; any other character the font's
// wrong character, the space's glyph. Sums wrap as Irrlicht's do on this machine
// (WrappingAdd), so that no width a font holds makes the arithmetic undefined.
#pragma once

#include <irrlicht.h>

#include <array>

#include "kove/irrlicht/gate/format/FontAnswer.h"

namespace kove {

class CAnswerFont : public irr::gui::IGUIFontBitmap {
public:
    // Grabs the driver and the sprite bank, which holds the answer's textures, rectangles
    // and sprites; the glyphs name sprites of it.
    CAnswerFont(irr::video::IVideoDriver* driver, irr::gui::IGUISpriteBank* spriteBank,
                const SFontAnswer& font);
    ~CAnswerFont() override;

    void draw(const irr::core::stringw& text, const irr::core::rect<irr::s32>& position,
              irr::video::SColor color, bool hcenter = false, bool vcenter = false,
              const irr::core::rect<irr::s32>* clip = nullptr) override;
    irr::core::dimension2d<irr::u32> getDimension(const wchar_t* text) const override;
    irr::s32 getCharacterFromPos(const wchar_t* text, irr::s32 pixel_x) const override;
    irr::gui::EGUI_FONT_TYPE getType() const override { return irr::gui::EGFT_BITMAP; }
    void setKerningWidth(irr::s32 kerning) override;
    void setKerningHeight(irr::s32 kerning) override;
    irr::s32 getKerningWidth(const wchar_t* thisLetter = nullptr,
                             const wchar_t* previousLetter = nullptr) const override;
    irr::s32 getKerningHeight() const override;
    irr::gui::IGUISpriteBank* getSpriteBank() const override;
    irr::u32 getSpriteNoFromChar(const wchar_t* c) const override;
    void setInvisibleCharacters(const wchar_t* s) override;

private:
    const SGlyphAnswer& Glyph(wchar_t c) const;

    irr::video::IVideoDriver* driver_;
    irr::gui::IGUISpriteBank* spriteBank_;
    std::array<SGlyphAnswer, kFontCharacters> glyphs_;
    irr::s32 kerningWidth_;
    irr::s32 kerningHeight_;
    irr::s32 maxHeight_;
    irr::core::stringw invisible_;
    // A draw's sprites and where they go, kept so that drawing allocates only for a
    // longer text than before.
    irr::core::array<irr::u32> indices_;
    irr::core::array<irr::core::position2di> offsets_;
};

}  // namespace kove
