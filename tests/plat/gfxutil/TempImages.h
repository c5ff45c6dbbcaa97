// Writes image fixtures into a temporary folder that disappears with the object.
#pragma once

#include "TempFolder.h"
#include "TestImages.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class TempImages {
public:
    std::string Path(const std::string& name) const {
        return (std::filesystem::path(folder_.Path()) / name).string();
    }

    // Writes a PNG of w x h pixels with `channels` channels (1 grey, 2 grey+alpha,
    // 3 RGB, 4 RGBA) from the given bytes, top row first.
    std::string Png(const std::string& name, int w, int h, int channels,
                    const std::vector<std::uint8_t>& pixels) const {
        const std::string p = Path(name);
        stbi_write_png(p.c_str(), w, h, channels, pixels.data(), w * channels);
        return p;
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
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.resize(std::min(keep, bytes.size()));
        return Raw(name, std::string(bytes.begin(), bytes.end()));
    }
    std::string Raw(const std::string& name, const std::string& content) const {
        const std::string p = Path(name);
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

private:
    TempFolder folder_;
};

// A w x h image of `channels` channels where every pixel is `pixel`.
inline std::vector<std::uint8_t> Fill(int w, int h, std::vector<std::uint8_t> pixel) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < w * h; ++i)
        out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

// A w x h image of `channels` channels of varied bytes (poorly compressible).
inline std::vector<std::uint8_t> Noise(int w, int h, int channels) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < w * h * channels; ++i)
        out.push_back(static_cast<std::uint8_t>(i * 37 + i / 7));
    return out;
}
