// Media for the engine tests, written at run time: a temporary folder, PNG images
// and a hand-written cube .x file. Needs nothing of the engine, so programs that
// include only the public headers can use it too.
#pragma once

#include "TempFolder.h"
#include "TestImages.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kove::enginetest {

// A temporary folder for media, removed with its files at the end.
class MediaFolder : public TempFolder {
public:
    using TempFolder::Path;
    // A w x h PNG of one colour 0xRRGGBB.
    void SolidPng(const std::string& name, int w, int h, std::uint32_t colour) const {
        const std::vector<std::uint8_t> rgb = {static_cast<std::uint8_t>(colour >> 16),
                                               static_cast<std::uint8_t>(colour >> 8),
                                               static_cast<std::uint8_t>(colour)};
        Write(name, testimages::EncodePng(w, h, 3, testimages::SolidPixels(w, h, rgb)));
    }
};

// Runs a scope in another working folder.
using InFolder = WorkingFolder;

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
