// A font in a probe's answer: what Irrlicht's font reader made of a font file (a
// picture font or an XML font), as the engine measures and draws it: its pictures, its
// sprite bank's rectangles and sprites, and for every character the engine draws (the
// bytes of a text, 0 to 255) the glyph area Irrlicht's font gives it.
#pragma once

#include <irrlicht.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kove/irrlicht/gate/AnswerStream.h"
#include "kove/irrlicht/gate/PictureAnswer.h"

namespace kove {

// (Filled in by the font's own code.)
struct SFontAnswer {
    std::vector<SPictureAnswer> pictures;
};

bool ExtractFont(irr::gui::IGUIFont* font, SFontAnswer& answer, std::string& reason);
void EncodeFont(const SFontAnswer& font, CAnswerWriter& writer);
bool DecodeFont(CAnswerReader& reader, SFontAnswer& font);
// An Irrlicht GUI font over the checked answer that measures and draws as the font read
// did; the caller drops it.
irr::gui::IGUIFont* BuildFont(irr::gui::IGUIEnvironment* environment, const SFontAnswer& font,
                              std::string& reason);

}  // namespace kove
