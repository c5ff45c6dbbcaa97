// The probe's side of a picture answer (PictureAnswer.h): the picture of a texture its
// driver made, and its bytes.
//
// Contract: ExtractPicture answers only a texture that keeps its pixels as A8R8G8B8
// (PixelTextures.h), of at most kMaxPictureSide a side and a name of at most
// kMaxAnswerNameBytes; else it says why not.
#pragma once

#include <irrlicht.h>

#include <string>

#include "kove/irrlicht/gate/format/AnswerStream.h"
#include "kove/irrlicht/gate/format/PictureAnswer.h"

namespace kove {

bool ExtractPicture(irr::video::ITexture* texture, SPictureAnswer& picture, std::string& reason);
void EncodePicture(const SPictureAnswer& picture, CAnswerWriter& writer);

}  // namespace kove
