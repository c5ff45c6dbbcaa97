// Media for the engine tests, written at run time: a temporary folder, PNG images
// and a hand-written cube .x file. Needs nothing of the engine, so programs that
// include only the public headers can use it too.
#pragma once

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kove::enginetest {

// A temporary folder, removed with its files at the end.
class MediaFolder {
public:
    MediaFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kove_engine_XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~MediaFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    MediaFolder(const MediaFolder&) = delete;
    MediaFolder& operator=(const MediaFolder&) = delete;

    std::string Path(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }
    // The folder as the engine's callers write it, with back-slashes.
    std::string SystemPath() const {
        std::string p = path_;
        for (char& c : p)
            if (c == '/') c = '\\';
        return p;
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    // A w x h PNG of one colour 0xRRGGBB.
    void SolidPng(const std::string& name, int w, int h, std::uint32_t colour) const {
        std::vector<std::uint8_t> rgb;
        for (int i = 0; i < w * h; ++i) {
            rgb.push_back(static_cast<std::uint8_t>(colour >> 16));
            rgb.push_back(static_cast<std::uint8_t>(colour >> 8));
            rgb.push_back(static_cast<std::uint8_t>(colour));
        }
        stbi_write_png(Path(name).c_str(), w, h, 3, rgb.data(), w * 3);
    }

private:
    std::string path_;
};

// Runs a scope in another working folder.
class InFolder {
public:
    explicit InFolder(const std::string& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~InFolder() { std::filesystem::current_path(previous_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path previous_;
};

// A cube from -1 to 1 in a frame "Box", with the frames "Arm" (one unit along x
// below Box) and "Hand" (two units along y below Arm). Imported, the mesh has four
// nodes: the file's root, Box, Arm and Hand. Each face is two triangles
// wound clockwise seen from outside; texture coordinates run over every face. The
// material is white, textured with texture when it is not empty.
inline std::string CubeX(const std::string& texture = "") {
    struct Face {
        float n[3], up[3];
    };
    const Face faces[6] = {
        {{0, 0, -1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}}, {{0, -1, 0}, {0, 0, -1}},
    };
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::ostringstream v, uv, idx;
    for (int f = 0; f < 6; ++f) {
        const float* n = faces[f].n;
        const float* up = faces[f].up;
        const float in[3] = {-n[0], -n[1], -n[2]};
        const float right[3] = {up[1] * in[2] - up[2] * in[1], up[2] * in[0] - up[0] * in[2],
                                up[0] * in[1] - up[1] * in[0]};
        for (int c = 0; c < 4; ++c) {
            for (int a = 0; a < 3; ++a)
                v << n[a] + corners[c][0] * right[a] + corners[c][1] * up[a] << (a < 2 ? ";" : "");
            const bool last = f == 5 && c == 3;
            v << (last ? ";;\n" : ";,\n");
            uv << uvs[c][0] << ";" << uvs[c][1] << (last ? ";;\n" : ";,\n");
        }
        const int b = f * 4;
        idx << "3;" << b << "," << b + 1 << "," << b + 2 << ";,\n";
        idx << "3;" << b << "," << b + 2 << "," << b + 3 << (f == 5 ? ";;\n" : ";,\n");
    }
    std::string material = "Material { 1.0;1.0;1.0;1.0;; 0.0; 0;0;0;; 0;0;0;; ";
    if (!texture.empty()) material += "TextureFilename { \"" + texture + "\"; } ";
    material += "}";
    std::string x = "xof 0303txt 0032\nFrame Box {\n";
    x += "FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n";
    x += "Mesh Cube {\n24;\n" + v.str() + "12;\n" + idx.str();
    x += "MeshTextureCoords { 24;\n" + uv.str() + "}\n";
    x += "MeshMaterialList { 1; 12; 0,0,0,0,0,0,0,0,0,0,0,0;; " + material + " }\n}\n";
    x += "Frame Arm {\nFrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 1,0,0,1;; }\n";
    x += "Frame Hand {\nFrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,2,0,1;; }\n}\n}\n";
    x += "}\n";
    return x;
}

}  // namespace kove::enginetest
