// Image fixtures for tests: PNG, BMP, TGA and JPEG files written at run time into a
// temporary folder, or PNG bytes in memory.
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

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempFolder.h"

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

// A w x h image where every pixel is `pixel` (its size is the channel count).
inline std::vector<std::uint8_t> Fill(int w, int h, const std::vector<std::uint8_t>& pixel) {
    return testimages::SolidPixels(w, h, pixel);
}

// A w x h image of `channels` channels of varied bytes (poorly compressible).
inline std::vector<std::uint8_t> Noise(int w, int h, int channels) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < w * h * channels; ++i)
        out.push_back(static_cast<std::uint8_t>(i * 37 + i / 7));
    return out;
}

// Writes image files into a temporary folder that disappears with the object. Each
// writer takes w x h pixels of `channels` channels (1 grey, 2 grey+alpha, 3 RGB,
// 4 RGBA), rows packed, top row first, and returns the file's path.
class ImageFolder {
public:
    std::string Path(const std::string& name) const {
        return (std::filesystem::path(folder_.Path()) / name).string();
    }

    std::string Png(const std::string& name, int w, int h, int channels,
                    const std::vector<std::uint8_t>& pixels) const {
        const std::string p = Path(name);
        stbi_write_png(p.c_str(), w, h, channels, pixels.data(), w * channels);
        return p;
    }
    // A PNG where every pixel is `pixel`.
    std::string SolidPng(const std::string& name, int w, int h, int channels,
                         const std::vector<std::uint8_t>& pixel) const {
        return Png(name, w, h, channels, Fill(w, h, pixel));
    }
    std::string Bmp(const std::string& name, int w, int h, int channels,
                    const std::vector<std::uint8_t>& pixels) const {
        const std::string p = Path(name);
        stbi_write_bmp(p.c_str(), w, h, channels, pixels.data());
        return p;
    }
    std::string Tga(const std::string& name, int w, int h, int channels,
                    const std::vector<std::uint8_t>& pixels) const {
        const std::string p = Path(name);
        stbi_write_tga(p.c_str(), w, h, channels, pixels.data());
        return p;
    }
    std::string Jpg(const std::string& name, int w, int h, int channels,
                    const std::vector<std::uint8_t>& pixels) const {
        const std::string p = Path(name);
        stbi_write_jpg(p.c_str(), w, h, channels, pixels.data(), 90);
        return p;
    }
    // A file holding the first `keep` bytes of another.
    std::string Truncated(const std::string& name, const std::string& from, std::size_t keep) const {
        std::ifstream in(from, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.resize(std::min(keep, bytes.size()));
        return Raw(name, bytes);
    }
    std::string Raw(const std::string& name, const std::string& content) const {
        const std::string p = Path(name);
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

private:
    TempFolder folder_;
};
