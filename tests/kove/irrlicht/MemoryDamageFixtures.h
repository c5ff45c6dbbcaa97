// Meshes whose load in Irrlicht 1.8 harms memory without crashing there, each beside a
// whole copy: an OBJ whose material's run-length PSD picture has a run longer than its
// row (the decoder writes past its buffer), a PLY face naming a vertex far past the last
// (the loader writes past its vertices), an OBJ face naming a vertex past the end (the
// loader reads past its list) and an Irrlicht XML mesh whose triangle names a vertex it
// does not have.
#pragma once

#include <cstdint>
#include <string>

#include "MeshFormatFixtures.h"

namespace kove::test::memory {

// A run-length PSD picture of 256 x 256 pixels (8-bit RGB), each row runs of its colour,
// whose last row of the last channel has one more run, of extra bytes, past its end.
inline std::string PsdBytes(int extra) {
    constexpr int kSide = 256, kChannels = 3, kRows = kSide * kChannels;
    meshformat::BigEndianBytes out;
    out.Text("8BPS").U16(1).Text(std::string(6, '\0')).U16(kChannels).U32(kSide).U32(kSide).U16(8).U16(3);
    out.U32(0).U32(0).U32(0).U16(1);
    std::string rows;
    for (int row = 0; row < kRows; ++row) {
        // A run of n bytes: 257 - n, then its byte.
        std::string data = {static_cast<char>(257 - 128), static_cast<char>(row),
                            static_cast<char>(257 - 128), static_cast<char>(row)};
        if (row == kRows - 1 && extra > 0) data += {static_cast<char>(257 - extra), 'k'};
        out.U16(static_cast<std::uint16_t>(data.size()));
        rows += data;
    }
    return out.Text(rows).data;
}

// A textured OBJ triangle whose material's picture is PsdBytes(extra), <base>.psd.
inline FileSet ObjWithPsd(const std::string& base, int extra) {
    return {{base + ".obj", "mtllib " + base +
                                ".mtl\nv 0 0 0\nv 8 0 0\nv 0 8 4\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                "usemtl skin\nf 1/1 2/2 3/3\n"},
            {base + ".mtl", "newmtl skin\nKd 1 1 1\nmap_Kd " + base + ".psd\n"},
            {base + ".psd", PsdBytes(extra)}};
}

// An ASCII PLY triangle of three vertices whose face's last corner is the one given.
inline FileSet PlyNaming(const std::string& base, int lastCorner) {
    return {{base + ".ply",
             "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
             "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
             "end_header\n0 0 0\n8 0 0\n0 8 4\n3 0 1 " +
                 std::to_string(lastCorner) + "\n"}};
}

// An OBJ triangle of three vertices whose face's last corner is the one given.
inline FileSet ObjNaming(const std::string& base, int lastCorner) {
    return {{base + ".obj", "v 0 0 0\nv 8 0 0\nv 0 8 4\nf 1 2 " + std::to_string(lastCorner) + "\n"}};
}

// An Irrlicht XML mesh triangle of three vertices whose last index is the one given.
inline FileSet IrrMeshNaming(const std::string& base, int lastIndex) {
    FileSet files = meshformat::IrrMesh();
    std::string& text = files[0].second;
    text.replace(text.find("0 1 2\n"), 6, "0 1 " + std::to_string(lastIndex) + "\n");
    return {{base + ".irrmesh", text}};
}

}  // namespace kove::test::memory
