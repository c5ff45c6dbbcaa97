// Image files: header information, decoding, resizing and conversion into the
// texture formats' pixel layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plat/gfx/GfxTypes.h"
#include "plat/gfxutil/Results.h"

namespace plat::gfxutil {

// What an image file holds: its size and the format that keeps its channels
// (A8R8G8B8 when it has alpha, else X8R8G8B8).
struct ImageInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    gfx::Format format = gfx::kFmtUnknown;
};

// A decoded image: 8-bit red, green, blue, alpha per pixel, top row first.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Reads the file's information. The whole file is decoded once so that a damaged
// file is refused here rather than when it is loaded. kErrInvalidData when the
// file is missing, cannot be read, is cut short or is no regular file (a FIFO, a
// device, a socket or a folder, refused without waiting on it); kErrInvalidCall for a
// null info.
Result GetImageInfoFromFile(const std::string& path, ImageInfo* info);

// Decodes the file into out (channels expanded to RGBA; grey becomes equal red,
// green and blue). kErrInvalidData when the file is missing, cannot be read or is no
// regular file.
Result DecodeImageFile(const std::string& path, Image* out);

// The image scaled to width x height with a triangle filter, colour weighted by
// alpha. A same-sized request returns a copy. An empty source or target size
// gives an empty image.
Image ResizeImage(const Image& source, std::uint32_t width, std::uint32_t height);

// Bytes per pixel of a texture format; 0 for formats images cannot be converted to.
std::size_t BytesPerPixel(gfx::Format format);

// Writes width x height RGBA pixels (tightly packed, top row first) into dest in
// the format's little-endian layout, rows pitch bytes apart. False for a format
// with no conversion (nothing is written).
bool ConvertPixels(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, gfx::Format format,
                   std::uint8_t* dest, std::size_t pitch);

}  // namespace plat::gfxutil
