/*
 * Builds in memory the files of the load benchmark: an MD2 model and its skin from the test
 * fixtures, and a Quake 3 level packed with its TGA textures. LevelArchiveBytes lays out a floor
 * and four walls, one SFaces::Quad per tile, which appends to the vertex, mesh-vertex and face
 * lumps and gives each face its own lightmap block. Texture, model, entity and lightmap lumps are
 * then filled and handed to Quake3LevelFromLumps, and the .bsp is packed with the textures.
 * kFaceCount must equal the number of quads appended.
 */
#include "MediaLoadFiles.h"

#include "IrrlichtFixtures.h"

namespace bench {

namespace {

using kove::test::Bytes;

// Floor tiles across, and wall tiles up, of the level; the side of a tile in units.
constexpr int kTilesAcross = 48;
constexpr int kWallTiles = 10;
constexpr float kTileSide = 64.0f;
// Textures of the level (256 x 256, as a Quake 3 level's usually are).
constexpr int kTextureCount = 6;
constexpr int kTextureSide = 256;
// Lightmaps are 128 x 128; each face takes a block of 8 x 8 lightmap pixels.
constexpr int kLightmapSide = 128;
constexpr int kLightBlock = 8;
// 16 x 16 = 256 blocks per lightmap.
constexpr int kBlocksPerLightmap = (kLightmapSide / kLightBlock) * (kLightmapSide / kLightBlock);

// 48 x 48 = 2304 floor faces plus 4 x 48 x 10 = 1920 wall faces: 4224.
constexpr int kFaceCount = kTilesAcross * kTilesAcross + 4 * kTilesAcross * kWallTiles;

struct SVec {
    float x, y, z;
};

SVec Add(SVec a, SVec b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
SVec Scale(SVec a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}

// The lumps a level's faces fill: vertices, mesh vertices and faces.
struct SFaces {
    Bytes vertices, meshVertices, faces;
    int vertexCount = 0;
    int faceCount = 0;

    // One square face from the corner along u and v (each one tile long), facing n.
    void Quad(SVec corner, SVec u, SVec v, SVec n, int texture) {
        // Face 300 takes lightmap 1, block 44, so lmX = (44 % 16) * 8 = 96 and lmY = (44 / 16) * 8
        // = 16.
        const int lightmap = faceCount / kBlocksPerLightmap;
        const int block = faceCount % kBlocksPerLightmap;
        const int blocksAcross = kLightmapSide / kLightBlock;
        const int lmX = (block % blocksAcross) * kLightBlock, lmY = (block / blocksAcross) * kLightBlock;
        // Corners go round the square, so the triangles 0,1,2 and 0,2,3 below cover it.
        const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        for (const auto& c : corners) {
            const SVec p = Add(corner, Add(Scale(u, c[0]), Scale(v, c[1])));
            vertices.F32(p.x).F32(p.y).F32(p.z);
            vertices.F32(c[0]).F32(c[1]);
            // Lightmap coordinates run from texel centre to texel centre of the block (for lmX 96:
            // 96.5/128 to 103.5/128), so sampling stays inside the face's own block.
            vertices.F32((static_cast<float>(lmX) + 0.5f + c[0] * (kLightBlock - 1)) / kLightmapSide);
            vertices.F32((static_cast<float>(lmY) + 0.5f + c[1] * (kLightBlock - 1)) / kLightmapSide);
            // Each vertex takes 44 bytes: position, texture and lightmap coordinates, normal and
            // RGBA colour.
            vertices.F32(n.x).F32(n.y).F32(n.z).U8(255).U8(255).U8(255).U8(255);
        }
        // Mesh vertices are 4-byte integers relative to the face's first vertex, so every face
        // adds the same six.
        const int firstMeshVertex = static_cast<int>(meshVertices.Size() / 4);
        for (int i : {0, 1, 2, 0, 2, 3})
            meshVertices.I32(i);
        // Face fields: texture, effect (-1: none), type 1 (polygon), first vertex and count, first
        // mesh vertex and count, lightmap; then the lightmap block, origin, axes, normal and a
        // zero patch size.
        faces.I32(texture).I32(-1).I32(1).I32(vertexCount).I32(4).I32(firstMeshVertex).I32(6).I32(lightmap);
        faces.I32(lmX).I32(lmY).I32(kLightBlock).I32(kLightBlock);
        faces.F32(corner.x).F32(corner.y).F32(corner.z);
        faces.F32(u.x).F32(u.y).F32(u.z).F32(v.x).F32(v.y).F32(v.z);
        faces.F32(n.x).F32(n.y).F32(n.z).I32(0).I32(0);
        vertexCount += 4;
        ++faceCount;
    }
};

// A square 24-bit TGA picture with a pattern, so that no two textures are alike.
std::string PatternTga(int side, int seed) {
    Bytes out;
    // TGA header: type 2 (uncompressed true colour), no ID or colour map; pixels follow in B, G, R
    // order, each byte wrapping at 256.
    out.U8(0).U8(0).U8(2).U16(0).U16(0).U8(0).U16(0).U16(0);
    out.U16(static_cast<std::uint16_t>(side)).U16(static_cast<std::uint16_t>(side)).U8(24).U8(0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            out.U8(static_cast<std::uint8_t>(x * 3 + seed * 40))
                .U8(static_cast<std::uint8_t>(y * 5 + seed * 20))
                .U8(static_cast<std::uint8_t>((x ^ y) + seed * 60));
    return out.data;
}

std::string TextureName(const std::string& baseName, int i) {
    // baseName "level_3" and i 2 give "textures/level_3_wall2"; the archive stores it with ".tga"
    // added.
    return "textures/" + baseName + "_wall" + std::to_string(i);
}

}  // namespace

std::string Md2ModelBytes() {
    return kove::test::Md2Bytes();
}

std::string Md2SkinBytes() {
    return kove::test::SkinJpegBytes();
}

int LevelFaceCount() {
    return kFaceCount;
}

std::string LevelArchiveBytes(const std::string& baseName) {
    SFaces f;
    // side is 3072 units, so the square runs from -1536 to 1536 on x and y.
    const float side = kTileSide * kTilesAcross, half = side / 2;
    // The floor, in Quake 3's axes (z up).
    for (int row = 0; row < kTilesAcross; ++row)
        for (int col = 0; col < kTilesAcross; ++col)
            f.Quad({-half + col * kTileSide, -half + row * kTileSide, 0}, {kTileSide, 0, 0},
                   {0, kTileSide, 0}, {0, 0, 1}, (row + col) % 3);
    // Four walls facing inwards.
    const SVec starts[4] = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    // Each wall starts at a corner and runs along the next edge, counter-clockwise seen from
    // above; its normal points into the square.
    const SVec alongs[4] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    const SVec normals[4] = {{0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}};
    for (int wall = 0; wall < 4; ++wall)
        for (int up = 0; up < kWallTiles; ++up)
            for (int i = 0; i < kTilesAcross; ++i) {
                const SVec corner =
                    Add(starts[wall], Add(Scale(alongs[wall], i * kTileSide), {0, 0, up * kTileSide}));
                // Walls take textures 3 to 5, the floor 0 to 2.
                f.Quad(corner, Scale(alongs[wall], kTileSide), {0, 0, kTileSide}, normals[wall],
                       3 + (i + up) % 3);
            }

    Bytes textures, models, lightmaps;
    for (int i = 0; i < kTextureCount; ++i)
        textures.Text(TextureName(baseName, i), 64).I32(0).I32(1);
    const float top = kTileSide * kWallTiles;
    // The model's bounds span (-1536, -1536, 0) to (1536, 1536, 640); it holds every face and no
    // brushes.
    models.F32(-half).F32(-half).F32(0).F32(half).F32(half).F32(top);
    models.I32(0).I32(f.faceCount).I32(0).I32(0);
    // Rounds up: 4224 faces over 256 blocks need 17 lightmaps.
    const int lightmapCount = (f.faceCount + kBlocksPerLightmap - 1) / kBlocksPerLightmap;
    for (int m = 0; m < lightmapCount; ++m)
        for (int y = 0; y < kLightmapSide; ++y)
            for (int x = 0; x < kLightmapSide; ++x) {
                // Light runs over 96..223 on red and green, blue 32 less.
                const auto light = static_cast<std::uint8_t>(96 + (x + y + m * 7) % 128);
                lightmaps.U8(light).U8(light).U8(static_cast<std::uint8_t>(light - 32));
            }
    // A Quake 3 level has 17 lumps; those not set stay empty.
    std::vector<std::string> lumps(17);
    lumps[0] =
        "{\n\"classname\" \"worldspawn\"\n\"message\" \"" + baseName + "\"\n}\n" + std::string(1, '\0');
    lumps[1] = textures.data;
    lumps[7] = models.data;
    lumps[10] = f.vertices.data;
    lumps[11] = f.meshVertices.data;
    lumps[13] = f.faces.data;
    lumps[14] = lightmaps.data;

    std::vector<std::pair<std::string, std::string>> files = {
        {"maps/" + baseName + ".bsp", kove::test::Quake3LevelFromLumps(lumps)}};
    for (int i = 0; i < kTextureCount; ++i)
        files.emplace_back(TextureName(baseName, i) + ".tga", PatternTga(kTextureSide, i));
    return kove::test::ZipBytes(files);
}

}  // namespace bench
