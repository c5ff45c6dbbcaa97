// The engine's texture of a decoded picture answer (PictureDecoding.h).
//
// Contract: BuildTexture takes a picture as DecodePicture made it. It answers the
// driver's texture of the picture's name when there is one (as Irrlicht's getTexture
// finds it), else one made from the pixels under the name; null when the driver makes
// none.
#pragma once

#include <irrlicht.h>

#include "kove/irrlicht/gate/format/PictureAnswer.h"

namespace kove {

irr::video::ITexture* BuildTexture(irr::video::IVideoDriver* driver, const SPictureAnswer& picture);

}  // namespace kove
