// The probe's side of a font answer (FontAnswer.h): what Irrlicht's font reader made,
// extracted and encoded.
//
// Contract: ExtractFont reads a font only through Irrlicht's public font and sprite bank
// interfaces; it answers a picture font with at least one glyph area, its glyphs as the
// font measures them, or says why it cannot. EncodeFont writes what DecodeFont
// (engine/FontDecoding.h) reads.
#pragma once

#include <irrlicht.h>

#include <string>

#include "kove/irrlicht/gate/format/AnswerStream.h"
#include "kove/irrlicht/gate/format/FontAnswer.h"

namespace kove {

bool ExtractFont(irr::gui::IGUIFont* font, SFontAnswer& answer, std::string& reason);
void EncodeFont(const SFontAnswer& font, CAnswerWriter& writer);

}  // namespace kove
