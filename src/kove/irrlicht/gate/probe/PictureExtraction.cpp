/*
 * Checks a texture's name, pixel format and size against the answer's limits, then copies its
 * pixels row by row into a picture answer. EncodePicture writes the name, width, height and pixels
 * in that order.
 */
#include "kove/irrlicht/gate/probe/PictureExtraction.h"

#include <cstring>

namespace kove {

bool ExtractPicture(irr::video::ITexture* texture, SPictureAnswer& picture, std::string& reason) {
    picture.name = texture->getName().getPath().c_str();
    if (picture.name.size() > kMaxAnswerNameBytes) {
        reason = "a texture's name is longer than an answer may hold";
        return false;
    }
    if (texture->getColorFormat() != irr::video::ECF_A8R8G8B8) {
        reason = "the texture " + picture.name + " does not hold 32-bit pixels";
        return false;
    }
    const irr::core::dimension2d<irr::u32> size = texture->getSize();
    if (size.Width > kMaxPictureSide || size.Height > kMaxPictureSide) {
        reason = "the texture " + picture.name + " is larger than an answer may hold";
        return false;
    }
    picture.width = size.Width;
    picture.height = size.Height;
    picture.pixels.resize(static_cast<std::size_t>(size.Width) * size.Height);
    // A texture with a zero side has no pixels to copy, so it is answered without ever being
    // locked.
    if (picture.pixels.empty()) return true;
    const irr::u32 pitch = texture->getPitch();
    const auto* rows = static_cast<const char*>(texture->lock(irr::video::ETLM_READ_ONLY));
    // The pitch is the number of bytes in each locked row. A pitch shorter than a row of 4-byte
    // pixels cannot hold the picture, and the lock is undone before refusing it.
    if (!rows || pitch < size.Width * 4) {
        if (rows) texture->unlock();
        reason = "the texture " + picture.name + " keeps no pixels";
        return false;
    }
    // Rows are copied one at a time so that padding past Width*4 bytes is skipped. For example,
    // with width 3 and pitch 16, 12 bytes are taken from offsets 0, 16 and 32.
    for (irr::u32 y = 0; y < size.Height; ++y)
        std::memcpy(&picture.pixels[static_cast<std::size_t>(y) * size.Width],
                    rows + static_cast<std::size_t>(y) * pitch, size.Width * 4u);
    texture->unlock();
    return true;
}

void EncodePicture(const SPictureAnswer& picture, CAnswerWriter& writer) {
    writer.PutString(picture.name);
    writer.Put(picture.width);
    writer.Put(picture.height);
    writer.PutArray(picture.pixels);
}

}  // namespace kove
