// A picture in a probe's answer (ProbeAnswer.h): a texture the probe's driver made,
// with its pixels, as the engine's driver is to get it.
#pragma once

#include <irrlicht.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kove/irrlicht/gate/AnswerStream.h"

namespace kove {

inline constexpr std::uint32_t kMaxPictureSide = 16384;

// A decoded picture as the driver gets it: A8R8G8B8, rows top to bottom.
struct SPictureAnswer {
    std::string name;  // the texture's name in Irrlicht (ITexture::getName)
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;  // width * height
};

// Probe side: the picture of a texture made by the probe's driver (it keeps its pixels).
bool ExtractPicture(irr::video::ITexture* texture, SPictureAnswer& picture, std::string& reason);
void EncodePicture(const SPictureAnswer& picture, CAnswerWriter& writer);

// Engine side: decoded and checked (its size within kMaxPictureSide, its pixels all there).
bool DecodePicture(CAnswerReader& reader, SPictureAnswer& picture);
// The texture of a checked picture: the driver's texture of that name when it has one
// (as Irrlicht's getTexture finds it), else one made from the pixels under the name.
irr::video::ITexture* BuildTexture(irr::video::IVideoDriver* driver, const SPictureAnswer& picture);

}  // namespace kove
