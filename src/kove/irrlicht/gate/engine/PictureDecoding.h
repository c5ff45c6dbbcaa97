// The engine's check of a picture answer (PictureAnswer.h), the whole answer to a
// texture request or a part of a mesh or font answer.
//
// Contract: DecodePicture accepts only a picture of at most kMaxPictureSide a side whose
// pixels fill its size, charged to the reader's budget (AnswerStream.h); else it fails
// the reader with the reason.
#pragma once

#include "kove/irrlicht/gate/format/AnswerStream.h"
#include "kove/irrlicht/gate/format/PictureAnswer.h"

namespace kove {

bool DecodePicture(CAnswerReader& reader, SPictureAnswer& picture);

}  // namespace kove
