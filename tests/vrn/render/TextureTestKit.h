// Shared pieces of the texture tests: PNG fixtures written at run time and the
// null graphics device, whose script's caps may be changed before Create.
#pragma once

#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "NullGraphics.h"
#include "TempFolder.h"

// Writes PNG and other fixture files into a temporary folder.
class ImageFolder {
public:
    // A w x h PNG of channels channels (3 RGB, 4 RGBA) filled with pixel.
    std::string Png(const std::string& name, int w, int h, int channels,
                    const std::vector<std::uint8_t>& pixel) const {
        return PngFrom(name, w, h, channels, testimages::SolidPixels(w, h, pixel));
    }
    // A PNG from tightly packed rows, top row first.
    std::string PngFrom(const std::string& name, int w, int h, int channels,
                        const std::vector<std::uint8_t>& bytes) const {
        const std::string path = Path(name);
        stbi_write_png(path.c_str(), w, h, channels, bytes.data(), w * channels);
        return path;
    }
    std::string Raw(const std::string& name, const std::string& content) const {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string Path(const std::string& name) const {
        return (std::filesystem::path(folder_.Path()) / name).string();
    }

private:
    TempFolder folder_;
};
