// The engine's check of a font answer (FontAnswer.h).
//
// Contract: DecodeFont accepts only an answer whose counts fit in its bytes, its limits
// and its budget (AnswerStream.h), whose glyphs name sprites it has, and whose sprites
// name rectangles and textures it has (Irrlicht's sprite bank indexes its textures and
// draw batches by a frame's texture unchecked): a font without textures, which Irrlicht's
// font reader makes of an XML font without any and whose sprite bank cannot draw a sprite
// safely (its font draws nothing), is refused. Else it fails the reader with the reason.
#pragma once

#include "kove/irrlicht/gate/format/AnswerStream.h"
#include "kove/irrlicht/gate/format/FontAnswer.h"

namespace kove {

bool DecodeFont(CAnswerReader& reader, SFontAnswer& font);

}  // namespace kove
