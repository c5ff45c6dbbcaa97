// A picture in a probe's answer: a texture the probe's driver made, with its pixels, as
// the engine's driver is to get it. The answer to a texture request is one; mesh and font
// answers hold theirs.
//
// Contract: both sides hold a picture to kMaxPictureSide a side; its pixels fill its size
// (the probe extracts them so: probe/PictureExtraction.h; the engine refuses any other:
// engine/PictureDecoding.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kove {

inline constexpr std::uint32_t kMaxPictureSide = 16384;
// The most bytes of a name in an answer: a picture's, a joint's, an MD3 tag's.
inline constexpr std::uint64_t kMaxAnswerNameBytes = 4096;

// A decoded picture as the driver gets it: A8R8G8B8, rows top to bottom.
struct SPictureAnswer {
    std::string name;  // the texture's name in Irrlicht (ITexture::getName)
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;  // width * height
};

}  // namespace kove
