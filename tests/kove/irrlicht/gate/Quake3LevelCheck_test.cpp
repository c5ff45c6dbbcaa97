/*
 * Runs IsWholeQuake3Level on a small level from the fixtures, then on copies of it that are cut
 * short, have one field patched, or have chosen lumps rebuilt. Nearly every case changes one
 * count, offset or index so that it points outside its lump or record, and expects the level to be
 * refused. A few cases make a harmless change and expect it to pass. Whole adapts a std::string to
 * the check's pointer-and-size form. WithVisibility and WithLumps rebuild the level with new lump
 * contents at known places.
 */
#include "kove/irrlicht/gate/Quake3LevelCheck.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "DamagedMedia.h"
#include "MediaProbeFixtures.h"

namespace kove::test {
namespace {

// The string's bytes are read as unsigned; an empty string passes size 0.
bool Whole(const std::string& bytes) {
    return IsWholeQuake3Level(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(Quake3LevelCheck, AWholeLevelPassesAndEveryShorterCopyFails) {
    const std::string level = Quake3LevelBytes();
    EXPECT_TRUE(Whole(level));
    // Every prefix must fail, from 0 bytes up to one byte short of the whole level, so no point of
    // truncation is accepted.
    for (std::size_t size = 0; size < level.size(); ++size)
        EXPECT_FALSE(Whole(level.substr(0, size))) << size << " bytes";
    // A null pointer with a zero length must be refused.
    EXPECT_FALSE(IsWholeQuake3Level(nullptr, 0));
}

TEST(Quake3LevelCheck, FacesPointingPastTheirRecordsFail) {
    using namespace bsp;
    struct SCase {
        const char* what;
        std::size_t field;
        std::int32_t value;
    };
    // The level has 1 texture, no effect, no lightmap, 4 vertices and 6 mesh vertices.
    const SCase cases[] = {
        {"the texture past the textures", kFaceTexture, 1},
        {"a negative texture", kFaceTexture, -1},
        {"an effect where there is none", kFaceEffect, 0},
        {"a lightmap where there is none", kFaceLightmap, 0},
        {"an unknown face type", kFaceType, 5},
        {"face type 0", kFaceType, 0},
        {"its vertices starting past the mesh vertices", kFaceFirstVertex, 1000},
        {"its vertices running past the mesh vertices", kFaceFirstVertex, 1},
        {"a negative first vertex", kFaceFirstVertex, -1},
        {"more vertices than the level has", kFaceNumVertices, 5},
        {"a negative vertex count", kFaceNumVertices, -4},
        {"fewer vertices than its mesh vertices name", kFaceNumVertices, 3},
        {"its mesh vertices running past the list", kFaceFirstMeshVertex, 1},
        {"a negative first mesh vertex", kFaceFirstMeshVertex, -6},
        {"more mesh vertices than the level has", kFaceNumMeshVertices, 7},
        {"a negative mesh vertex count", kFaceNumMeshVertices, -1},
    };
    // Each case writes one field of the level's only face. Every value falls outside the counts
    // given above; for example, a first vertex of 1 with the face's vertex count runs past the 4
    // vertices.
    for (const SCase& c : cases)
        EXPECT_FALSE(Whole(WithFaceField(c.field, c.value))) << c.what;

    const std::string level = Quake3LevelBytes();
    const std::size_t meshVertices = LumpOffset(level, kMeshVertices);
    // Mesh vertices are 4 bytes each, so offset 8 is the third one. Setting it to 4 names a vertex
    // one past the face's 4.
    EXPECT_FALSE(Whole(Patched<std::int32_t>(level, meshVertices + 8, 4))) << "a mesh vertex past the face's";
    EXPECT_FALSE(Whole(Patched<std::int32_t>(level, meshVertices, -1))) << "a negative mesh vertex";
    // An effect of -1 means no effect and passes, while 0 fails because the level has no effect.
    EXPECT_TRUE(Whole(WithFaceField(kFaceEffect, -1))) << "no effect";
}

TEST(Quake3LevelCheck, FacesSharingTheirMeshVerticesAreCheckedWhole) {
    using namespace bsp;
    // 100,000 faces each naming the same 999,999 mesh vertices, all of its 3 vertices.
    const std::string shared = probe::SharedVerticesLevelBytes(100'000, 3, 999'999);
    // Summed per face, the ranges come to about 10^11 mesh vertex entries (100,000 × 999,999), yet
    // the level must still pass.
    EXPECT_TRUE(Whole(shared));
    const std::size_t meshVertices = LumpOffset(shared, kMeshVertices);
    const struct {
        const char* what;
        std::size_t index;
        std::int32_t value;
    } cases[] = {
        {"the first past the vertices", 0, 3},
        {"one in the middle past the vertices", 500'000, 3},
        {"the last negative", 999'998, -1},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Whole(Patched(shared, meshVertices + 4 * c.index, c.value))) << c.what;
}

TEST(Quake3LevelCheck, PolygonsAndMeshesNameWholeTrianglesOfALevelWithAModel) {
    using namespace bsp;
    struct SCase {
        const char* what;
        std::int32_t type;
        std::int32_t meshVertices;
        bool whole;
    };
    // Polygons (type 1) and meshes (type 3) must name mesh vertices in whole triangles: 6 and 3
    // pass, while 5 and 4 leave a part triangle and fail. The billboard (type 4) is not held to
    // this.
    const SCase cases[] = {
        {"a polygon of two triangles", 1, 6, true},
        {"a polygon of one triangle and two corners", 1, 5, false},
        {"a mesh of one triangle", 3, 3, true},
        {"a mesh of four corners", 3, 4, false},
        {"a billboard naming four mesh vertices", 4, 4, true},
    };
    for (const SCase& c : cases) {
        // The type is set first. Then the face's mesh vertex count is overwritten at the face
        // lump's offset plus that field's offset.
        const std::string level =
            Patched(WithFaceField(kFaceType, c.type),
                    LumpOffset(Quake3LevelBytes(), kFaces) + kFaceNumMeshVertices, c.meshVertices);
        EXPECT_EQ(Whole(level), c.whole) << c.what;
    }
    std::vector<std::string> lumps = probe::Lumps(Quake3LevelBytes());
    // Emptying the models lump leaves a level with no model, which must fail.
    lumps[kModels].clear();
    EXPECT_FALSE(Whole(Quake3LevelFromLumps(lumps))) << "no model";
}

TEST(Quake3LevelCheck, CurvedPatchesFitTheirControlGridInTheirVertices) {
    using namespace bsp;
    // Type 2 is a curved patch, whose width × height control points must fit in the face's
    // vertices: 2 × 2 = 4 fits the 4 vertices, and 3 × 3 = 9 does not.
    const std::string patch = WithFaceField(kFaceType, 2);
    const std::size_t face = LumpOffset(patch, kFaces);
    const auto grid = [&](std::int32_t width, std::int32_t height) {
        return Patched(Patched(patch, face + kFacePatchWidth, width), face + kFacePatchHeight, height);
    };
    EXPECT_TRUE(Whole(grid(2, 2)));
    EXPECT_FALSE(Whole(grid(3, 3))) << "9 control points of 4 vertices";
    EXPECT_FALSE(Whole(grid(-1, -1)));
    // 65536 × 65536 = 2^32, which wraps to 0 in 32 bits. It must not pass as an empty grid.
    EXPECT_FALSE(Whole(grid(65536, 65536))) << "a grid whose size overflows 32 bits";
}

TEST(Quake3LevelCheck, LumpsOutsideTheFileOrOfPartRecordsFail) {
    using namespace bsp;
    const std::string level = Quake3LevelBytes();
    // Each lump's directory entry holds two 32-bit fields: field 0 is the offset and field 1 the
    // length.
    const auto lumpField = [&](int lump, int field, std::int32_t value) {
        return Patched(level, LumpEntry(lump) + 4 * field, value);
    };
    // The face lump's length, read so that "part of a face" can shorten it by 4 bytes.
    const std::int32_t faceLength = ReadI32(level, LumpEntry(kFaces) + 4);
    struct SCase {
        const char* what;
        std::string bytes;
    };
    const SCase cases[] = {
        {"another signature", Patched(level, 0, 'J')},
        {"version 47", Patched<std::int32_t>(level, 4, 47)},
        {"a face lump 2 GB long", lumpField(kFaces, 1, 0x7FFFFFF0)},
        {"a face lump past the end", lumpField(kFaces, 0, static_cast<std::int32_t>(level.size()))},
        {"a negative lump offset", lumpField(kVertices, 0, -44)},
        {"a negative lump length", lumpField(kVertices, 1, -44)},
        {"part of a face", lumpField(kFaces, 1, faceLength - 4)},
        {"part of a vertex", lumpField(kVertices, 1, 43)},
        {"a model's faces past the faces",
         Patched<std::int32_t>(level, LumpOffset(level, kModels) + kModelNumFaces, 2)},
        {"a model's negative first face",
         Patched<std::int32_t>(level, LumpOffset(level, kModels) + kModelFirstFace, -1)},
        {"a texture name filling its field",
         std::string(level).replace(LumpOffset(level, kTextures), 64, 64, 'a')},
    };
    for (const SCase& c : cases)
        EXPECT_FALSE(Whole(c.bytes)) << c.what;
}

// The level with its visibility lump, at the end of the file, holding the bytes.
std::string WithVisibility(const std::string& visibility) {
    const std::string level = Quake3LevelBytes();
    // The visibility bytes are appended after the level's last byte, so the lump's offset is the
    // old file size.
    const auto at = static_cast<std::int32_t>(level.size());
    const auto length = static_cast<std::int32_t>(visibility.size());
    return Patched(Patched(level, bsp::LumpEntry(bsp::kVisibility), at), bsp::LumpEntry(bsp::kVisibility) + 4,
                   length) +
           visibility;
}

TEST(Quake3LevelCheck, VisibilityBitsLieWithinTheirLump) {
    // The header gives 2 vectors of 3 bytes each, so the lump needs 6 bytes after its two counts:
    // 6 pass and 5 fail.
    EXPECT_TRUE(Whole(WithVisibility(Bytes().I32(2).I32(3).Append(std::string(6, '\xff')).data)));
    EXPECT_FALSE(Whole(WithVisibility(Bytes().I32(2).I32(3).Append(std::string(5, '\xff')).data)));
    EXPECT_FALSE(Whole(WithVisibility(Bytes().I32(-1).I32(3).data)));
    // 0x10000 × 0x10000 = 2^32, which wraps to 0 in 32 bits.
    EXPECT_FALSE(Whole(WithVisibility(Bytes().I32(0x10000).I32(0x10000).data)));
    // "1234" is 4 bytes, too few even for the two 4-byte counts.
    EXPECT_FALSE(Whole(WithVisibility("1234"))) << "shorter than its counts";
}

// The level with some lumps replaced, the others kept.
std::string WithLumps(const std::vector<std::pair<int, std::string>>& replaced) {
    const std::string level = Quake3LevelBytes();
    // Each of the 17 lumps is copied out by its directory offset and length before the
    // replacements are put in.
    std::vector<std::string> lumps(17);
    for (int lump = 0; lump < 17; ++lump)
        lumps[lump] = level.substr(bsp::LumpOffset(level, lump),
                                   static_cast<std::size_t>(ReadI32(level, bsp::LumpEntry(lump) + 4)));
    for (const auto& [lump, bytes] : replaced)
        lumps[lump] = bytes;
    return Quake3LevelFromLumps(lumps);
}

TEST(Quake3LevelCheck, NodesLeavesBrushesAndEffectsPointAtRecordsThatExist) {
    enum : int {
        kPlanes = 2,
        kNodes = 3,
        kLeaves = 4,
        kLeafFaces = 5,
        kLeafBrushes = 6,
        kBrushes = 8,
        kBrushSides = 9,
        kEffects = 12
    };
    // A plane with normal (0, 0, 1) at distance 0.
    const std::string plane = Bytes().F32(0).F32(0).F32(1).F32(0).data;
    // A node holds its plane and its front and back children, followed by six bounds fields left
    // at zero.
    const auto node = [](std::int32_t plane, std::int32_t front, std::int32_t back) {
        Bytes b;
        b.I32(plane).I32(front).I32(back);
        for (int i = 0; i < 6; ++i)
            b.I32(0);
        return b.data;
    };
    // A leaf holds two fields and six bounds fields at zero, followed by its first and count of
    // leaf faces and of leaf brushes.
    const auto leaf = [](std::int32_t firstFace, std::int32_t numFaces, std::int32_t firstBrush,
                         std::int32_t numBrushes) {
        Bytes b;
        b.I32(0).I32(0);
        for (int i = 0; i < 6; ++i)
            b.I32(0);
        return b.I32(firstFace).I32(numFaces).I32(firstBrush).I32(numBrushes).data;
    };
    const auto brush = [](std::int32_t firstSide, std::int32_t numSides, std::int32_t texture) {
        return Bytes().I32(firstSide).I32(numSides).I32(texture).data;
    };
    const auto side = [](std::int32_t plane, std::int32_t texture) {
        return Bytes().I32(plane).I32(texture).data;
    };
    // An effect holds a 64-byte name, a brush index, and one more field set to 0.
    const auto effect = [](std::int32_t brush) { return Bytes().Text("fog", 64).I32(brush).I32(0).data; };
    const auto one = [](std::int32_t index) { return Bytes().I32(index).data; };

    // A whole tree: a node over two leaves, the second holding the face and a brush.
    const std::vector<std::pair<int, std::string>> whole = {
        {kPlanes, plane},          {kNodes, node(0, -1, -2)}, {kLeaves, leaf(0, 0, 0, 0) + leaf(0, 1, 0, 1)},
        {kLeafFaces, one(0)},      {kLeafBrushes, one(0)},    {kBrushes, brush(0, 1, 0)},
        {kBrushSides, side(0, 0)}, {kEffects, effect(0)}};
    // The untouched tree must pass first, or the refusals below would prove nothing.
    ASSERT_TRUE(Whole(WithLumps(whole)));

    struct SCase {
        const char* what;
        int lump;
        std::string bytes;
    };
    // Children below zero name leaves as -(leaf + 1): -1 and -2 are the two leaves, and -3 would
    // be a third that is not there. A child of 1 names a second node, which does not exist.
    const SCase cases[] = {
        {"a node on a plane that does not exist", kNodes, node(1, -1, -2)},
        {"a node over a node that does not exist", kNodes, node(0, 1, -2)},
        {"a node over a leaf that does not exist", kNodes, node(0, -1, -3)},
        {"a leaf's faces past the leaf faces", kLeaves, leaf(0, 0, 0, 0) + leaf(0, 2, 0, 1)},
        {"a leaf's brushes past the leaf brushes", kLeaves, leaf(0, 0, 0, 0) + leaf(0, 1, 1, 1)},
        {"a negative first leaf face", kLeaves, leaf(0, 0, 0, 0) + leaf(-1, 1, 0, 1)},
        {"a leaf face that does not exist", kLeafFaces, one(1)},
        {"a leaf brush that does not exist", kLeafBrushes, one(-1)},
        {"a brush's sides past the sides", kBrushes, brush(0, 2, 0)},
        {"a brush's texture that does not exist", kBrushes, brush(0, 1, 1)},
        {"a side on a plane that does not exist", kBrushSides, side(1, 0)},
        {"a side's texture that does not exist", kBrushSides, side(0, -1)},
        {"an effect of a brush that does not exist", kEffects, effect(1)},
        {"an effect name filling its field", kEffects,
         Bytes().Text(std::string(64, 'f'), 64).I32(0).I32(0).data},
    };
    for (const SCase& c : cases) {
        std::vector<std::pair<int, std::string>> lumps = whole;
        // The case's lump is added after the whole tree's entry for that lump, so it replaces that
        // entry.
        lumps.emplace_back(c.lump, c.bytes);
        EXPECT_FALSE(Whole(WithLumps(lumps))) << c.what;
    }
    std::vector<std::pair<int, std::string>> noEffect = whole;
    noEffect.emplace_back(kEffects, effect(-1));
    // An effect's brush of -1 means no brush and passes.
    EXPECT_TRUE(Whole(WithLumps(noEffect))) << "an effect of no brush";
}

}  // namespace
}  // namespace kove::test
