// The engine's font of a decoded font answer (FontDecoding.h): CAnswerFont over a sprite
// bank of the answer's textures, rectangles and sprites.
//
// Contract: BuildFont takes a font answer as DecodeFont made it and checks nothing again
// (its glyphs name sprites it has, its sprites rectangles and textures it has, its
// textures pictures it has). Its font measures and draws characters 0 to 255 as
// Irrlicht's font did; any other character as the font's wrong character, the space's
// glyph. The caller drops it. Null with the reason when the environment has no driver,
// its driver makes no texture of a picture, or no sprite bank can be added.
#pragma once

#include <irrlicht.h>

#include <string>

#include "kove/irrlicht/gate/format/FontAnswer.h"

namespace kove {

irr::gui::IGUIFont* BuildFont(irr::gui::IGUIEnvironment* environment, const SFontAnswer& font,
                              std::string& reason);

}  // namespace kove
