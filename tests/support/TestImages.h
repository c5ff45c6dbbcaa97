// Image fixtures for tests: PNG, BMP, TGA and JPEG files written at run time.
#pragma once

// The writer is compiled into each test program that includes this header.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace testimages {

// w x h pixels of one colour, rows packed, top row first.
inline std::vector<std::uint8_t> SolidPixels(int w, int h, const std::vector<std::uint8_t>& pixel) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(w) * h * pixel.size());
    for (int i = 0; i < w * h; ++i)
        bytes.insert(bytes.end(), pixel.begin(), pixel.end());
    return bytes;
}

// The bytes of a PNG of w x h pixels with `channels` channels (1 grey, 2 grey+alpha,
// 3 RGB, 4 RGBA) from packed rows, top row first.
inline std::string EncodePng(int w, int h, int channels, const std::vector<std::uint8_t>& pixels) {
    int length = 0;
    unsigned char* png = stbi_write_png_to_mem(pixels.data(), w * channels, w, h, channels, &length);
    if (png == nullptr) return {};
    std::string bytes(reinterpret_cast<const char*>(png), static_cast<std::size_t>(length));
    STBIW_FREE(png);
    return bytes;
}

}  // namespace testimages
