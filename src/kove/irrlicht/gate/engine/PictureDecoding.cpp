#include "kove/irrlicht/gate/engine/PictureDecoding.h"

namespace kove {

namespace {

// A picture's pixels are charged three times: decoded, the image the driver is given and
// the texture it makes (AnswerStream.h).
constexpr std::uint64_t kPixelCopies = 3;

}  // namespace

bool DecodePicture(CAnswerReader& reader, SPictureAnswer& picture) {
    if (!reader.GetString(picture.name, kMaxAnswerNameBytes)) return false;
    if (!reader.Get(picture.width) || !reader.Get(picture.height)) return false;
    if (picture.width > kMaxPictureSide || picture.height > kMaxPictureSide)
        return reader.Fail("the answer holds a picture larger than " + std::to_string(kMaxPictureSide) +
                           " pixels a side");
    const std::uint64_t pixelCount = std::uint64_t{picture.width} * picture.height;
    // The array's read charges the decoded pixels: the image and the texture besides.
    if (!reader.GetArray(picture.pixels, pixelCount) ||
        !reader.Charge((kPixelCopies - 1) * picture.pixels.size() * sizeof(std::uint32_t)))
        return false;
    if (picture.pixels.size() != pixelCount)
        return reader.Fail("the answer holds a picture whose pixels do not fill its size");
    return true;
}

}  // namespace kove
