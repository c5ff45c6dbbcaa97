// A mesh through the probe's answer against plain Irrlicht: each file is loaded from disk
// by Irrlicht's null device as plain Irrlicht loads it (the probe's way), answered,
// encoded, decoded and built on a second device (the engine's way), and the built mesh
// must be the loaded one: type, frames, buffers, vertices, indices, materials, texture
// names and pixels, boxes. Then damaged answers: each is refused with its reason.
#include <gtest/gtest.h>
#include <irrlicht.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "IrrlichtFixtures.h"
#include "MeshFormatFixtures.h"
#include "TestImages.h"
#include "kove/irrlicht/gate/engine/MeshBuilding.h"
#include "kove/irrlicht/gate/engine/MeshDecoding.h"
#include "kove/irrlicht/gate/probe/MeshExtraction.h"
#include "kove/irrlicht/gate/probe/PictureExtraction.h"
#include "kove/irrlicht/gate/probe/PixelTextures.h"

namespace kove {
namespace {

using test::Bytes;
using test::NullDevice;

// As plain Irrlicht loads a file: a ".pk3" is added as an archive and its level (of the
// archive's base name) is loaded from it; any other file is loaded by its name.
irr::scene::IAnimatedMesh* LoadPlain(irr::IrrlichtDevice* device, const std::string& path) {
    // Only a path longer than ".pk3" and ending in it is taken as an archive, so a bare ".pk3" is
    // loaded by name like any other file.
    const std::string suffix = ".pk3";
    if (path.size() > suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        // The archive is added with case and folders ignored, so "maps/lit.bsp" inside "lit.pk3"
        // is found by its bare name "lit.bsp". If the archive cannot be added, no mesh is loaded.
        if (!device->getFileSystem()->addFileArchive(path.c_str(), true, true, irr::io::EFAT_ZIP))
            return nullptr;
        // find_last_of gives npos for a path with no '/', and npos + 1 wraps to 0, so the whole
        // path is then the base name.
        const std::string base = path.substr(path.find_last_of('/') + 1);
        // For example, "/tmp/x/lit.pk3" gives the base "lit.pk3", and "lit.bsp" is loaded from the
        // archive.
        return device->getSceneManager()->getMesh(
            (base.substr(0, base.size() - suffix.size()) + ".bsp").c_str());
    }
    // The scene manager keeps the meshes it loads in its own cache, which is why the test never
    // drops the loaded mesh.
    return device->getSceneManager()->getMesh(path.c_str());
}

// Encoding goes into a fresh writer each time. The same helper serves the round trip and the
// offset sums below, which measure these bytes.
std::string Encoded(const SMeshAnswer& answer) {
    CAnswerWriter writer;
    EncodeMesh(answer, writer);
    return writer.Bytes();
}

// The mesh built of the loaded one's answer on another device; null with the reason.
irr::scene::IAnimatedMesh* ThroughAnswer(irr::scene::IAnimatedMesh* loaded, irr::scene::ISceneManager* engine,
                                         std::string& reason) {
    SMeshAnswer answer;
    // Extraction fails with its reason for a mesh an answer cannot hold, such as one of too many
    // frames.
    if (!ExtractMesh(loaded, answer, reason)) return nullptr;
    const std::string bytes = Encoded(answer);
    CAnswerReader reader(bytes.data(), bytes.size());
    SMeshAnswer decoded;
    if (!DecodeMesh(reader, decoded)) {
        // The reader keeps the reason for its first refusal; it is copied out so the caller's
        // assertion can print it.
        reason = reader.Reason();
        return nullptr;
    }
    // A decode that succeeds but stops early is refused too, so the encoder and decoder must agree
    // on every byte.
    if (reader.Left() != 0) {
        reason = "bytes left after the answer";
        return nullptr;
    }
    // The mesh is built on the engine's scene manager, not the probe's, and the caller drops it
    // when done.
    return BuildMesh(engine, decoded);
}

// A failed extraction is reported, but its (perhaps empty) pixels are still returned, so the
// caller's comparison fails as well instead of being skipped.
std::vector<std::uint32_t> Pixels(irr::video::ITexture* texture) {
    SPictureAnswer picture;
    std::string reason;
    EXPECT_TRUE(ExtractPicture(texture, picture, reason)) << reason;
    return picture.pixels;
}

// The built and loaded materials live on different devices, so their texture pointers always
// differ. Copies with every layer's texture set to null let SMaterial's own != compare all other
// fields, while each layer's textures are matched by name, size and pixels instead. A null texture
// on one side only stops this helper at once.
void ExpectSameMaterial(const irr::video::SMaterial& built, const irr::video::SMaterial& loaded) {
    irr::video::SMaterial a = built, b = loaded;
    for (irr::u32 i = 0; i < irr::video::MATERIAL_MAX_TEXTURES; ++i) {
        a.TextureLayer[i].Texture = b.TextureLayer[i].Texture = nullptr;
        // x comes from the built mesh and y from the loaded one; the same layer index i is used on
        // both sides.
        irr::video::ITexture* x = built.TextureLayer[i].Texture;
        irr::video::ITexture* y = loaded.TextureLayer[i].Texture;
        ASSERT_EQ(x == nullptr, y == nullptr) << "layer " << i;
        if (!x) continue;
        EXPECT_EQ(x->getName().getPath(), y->getName().getPath());
        EXPECT_EQ(x->getSize(), y->getSize());
        // The pixels are read back through ExtractPicture on each device's own texture, so the
        // comparison does not rest on either driver's internal format.
        EXPECT_EQ(Pixels(x), Pixels(y)) << y->getName().getPath().c_str();
    }
    // EXPECT_FALSE(a != b) is used because the comparison is written with SMaterial's != operator.
    EXPECT_FALSE(a != b);
}

void ExpectSameBuffer(irr::scene::IMeshBuffer* a, irr::scene::IMeshBuffer* b) {
    ASSERT_EQ(a->getVertexType(), b->getVertexType());
    ASSERT_EQ(a->getVertexCount(), b->getVertexCount());
    // The vertex byte size is the pitch times the count. For three standard vertices this is 3 ×
    // sizeof(S3DVertex). Comparing bytes rather than floats counts identical NaN texture
    // coordinates as equal, which a float == would not.
    const std::size_t vertexBytes =
        irr::video::getVertexPitchFromType(a->getVertexType()) * a->getVertexCount();
    // Empty buffers skip memcmp, so it is never handed the pointers of a buffer with no vertices.
    if (vertexBytes != 0) {
        EXPECT_EQ(std::memcmp(a->getVertices(), b->getVertices(), vertexBytes), 0);
    }
    ASSERT_EQ(a->getIndexType(), b->getIndexType());
    // Only whole triangles' indices: Irrlicht draws no more of them.
    ASSERT_EQ(a->getIndexCount(), b->getIndexCount() - b->getIndexCount() % 3);
    // Index width is 2 bytes for 16-bit and 4 for 32-bit. Only the built count is compared, so the
    // loaded buffer's trailing part-triangle is ignored.
    const std::size_t indexBytes = (a->getIndexType() == irr::video::EIT_16BIT ? 2 : 4) * a->getIndexCount();
    if (indexBytes != 0) {
        EXPECT_EQ(std::memcmp(a->getIndices(), b->getIndices(), indexBytes), 0);
    }
    EXPECT_EQ(a->getBoundingBox(), b->getBoundingBox());
    // The hardware mapping hints must survive the round trip as well as the geometry.
    EXPECT_EQ(a->getHardwareMappingHint_Vertex(), b->getHardwareMappingHint_Vertex());
    EXPECT_EQ(a->getHardwareMappingHint_Index(), b->getHardwareMappingHint_Index());
    ExpectSameMaterial(a->getMaterial(), b->getMaterial());
}

void ExpectSameMesh(irr::scene::IAnimatedMesh* built, irr::scene::IAnimatedMesh* loaded) {
    // Frame counts are asserted before the loop, so both meshes can be asked for every frame index
    // of the loaded one.
    EXPECT_EQ(built->getMeshType(), loaded->getMeshType());
    ASSERT_EQ(built->getFrameCount(), loaded->getFrameCount());
    EXPECT_EQ(built->getAnimationSpeed(), loaded->getAnimationSpeed());
    // The box as loaded (an MD3 model's follows the frame last asked for: it is compared
    // again at each frame).
    EXPECT_EQ(built->getBoundingBox(), loaded->getBoundingBox());
    for (irr::u32 f = 0; f < loaded->getFrameCount(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        // getMesh takes a signed frame index, so the unsigned loop counter is cast.
        irr::scene::IMesh* a = built->getMesh(static_cast<irr::s32>(f));
        irr::scene::IMesh* b = loaded->getMesh(static_cast<irr::s32>(f));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Each frame's own box is checked, which also covers MD3 boxes that change from frame to
        // frame.
        EXPECT_EQ(a->getBoundingBox(), b->getBoundingBox());
        ASSERT_EQ(a->getMeshBufferCount(), b->getMeshBufferCount());
        for (irr::u32 i = 0; i < a->getMeshBufferCount(); ++i) {
            SCOPED_TRACE("buffer " + std::to_string(i));
            ExpectSameBuffer(a->getMeshBuffer(i), b->getMeshBuffer(i));
        }
    }
}

// --- Files ---

std::string TexturedObj(const ImageFolder& folder, const std::string& texture) {
    // Two faces of the same vertices, one under material "red" and one under "tex", give two
    // buffers. The second buffer takes the texture, whose file name the caller chooses.
    folder.Raw("tex.obj",
               "mtllib tex.mtl\nv 0 0 0\nv 8 0 0\nv 0 8 4\nv 8 8 4\nvt 0 0\nvt 1 0\nvt 0 1\nvt 1 1\n"
               "vn 0 0 1\nusemtl red\nf 1/1/1 2/2/1 3/3/1\nusemtl tex\nf 2/2/1 4/4/1 3/3/1\n");
    // "red" sets only colours, shininess and transparency. "tex" names the texture, so only the
    // second buffer can carry one.
    folder.Raw("tex.mtl",
               "newmtl red\nKd 1 0 0\nKs 0.5 0.5 0.5\nNs 20\nd 0.5\nillum 2\n"
               "newmtl tex\nKa 0.2 0.2 0.2\nKd 1 1 1\nmap_Kd " +
                   texture + "\n");
    return folder.Path("tex.obj");
}

// Every file of the set is written, and the first one is the file loaded; the rest are what it
// refers to.
std::string FormatFile(const ImageFolder& folder, const test::FileSet& files) {
    for (const auto& [name, bytes] : files)
        folder.Raw(name, bytes);
    return folder.Path(files.front().first);
}

// Only the first file is written, short of its last `cut` bytes. Raw answers the path it wrote,
// which is then loaded as a damaged file.
std::string CutFile(const ImageFolder& folder, const test::FileSet& files, std::size_t cut) {
    const auto& [name, bytes] = files.front();
    return folder.Raw(name, bytes.substr(0, bytes.size() - cut));
}

// A 3D Studio file of two objects of one red triangle each.
test::FileSet ThreeDsOfTwoObjects() {
    using test::meshformat::Chunk3ds;
    // Names are written with their closing zero byte: std::string("red", 4) holds 'r', 'e', 'd'
    // and '\0'.
    const std::string material =
        Chunk3ds(0xAFFF, Chunk3ds(0xA000, std::string("red", 4)) +
                             Chunk3ds(0xA020, Chunk3ds(0x0011, Bytes().U8(255).U8(0).U8(0).data)));
    // The point list holds a count of 3 and then the x, y, z of each of the three corners.
    Bytes points, faces;
    points.U16(3);
    for (const auto& c : test::meshformat::kCorners)
        points.F32(c[0]).F32(c[1]).F32(c[2]);
    // One face: a count of 1, the corner indices 0, 1 and 2, and a fourth 16-bit word after them.
    faces.U16(1).U16(0).U16(1).U16(2).U16(7);
    // The face's material use names "red" and then lists one face, face 0.
    const std::string uses = Chunk3ds(0x4130, std::string("red", 4) + Bytes().U16(1).U16(0).data);
    const std::string mesh =
        Chunk3ds(0x4100, Chunk3ds(0x4110, points.data) + Chunk3ds(0x4120, faces.data + uses));
    // Both objects share the same mesh chunk under the names "one" and "two". Cutting 20 bytes
    // from the end therefore lands inside the second object only.
    const std::string objects =
        Chunk3ds(0x4000, std::string("one", 4) + mesh) + Chunk3ds(0x4000, std::string("two", 4) + mesh);
    const std::string editor = Chunk3ds(0x3D3D, Chunk3ds(0x3D3E, Bytes().U32(3).data) + material + objects);
    // The whole file is one outer chunk holding a small version-like chunk and the editor chunk.
    return {{"two.3ds", Chunk3ds(0x4D4D, Chunk3ds(0x0002, Bytes().U32(3).data) + editor)}};
}

// A Quake 3 level with one square floor face of texture "textures/floor" and, when
// lightmapped, the lightmap 0 of a pattern. The face's triangles are its first faceIndices
// of 0, 1, 2, 0, 2, 3.
std::string Quake3Level(bool lightmapped, int faceIndices = 6) {
    // The entities text gets its closing zero byte when it is put in lump 0.
    const std::string entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    Bytes textures, models, vertices, meshVerts, faces, lightmaps;
    // The texture name is padded to 64 bytes and followed by two 32-bit integers.
    textures.Text("textures/floor", 64).I32(0).I32(1);
    const float h = test::kLevelHalfSide;
    // The model's box runs from (-h, -h, -1) to (h, h, 1), followed by four integers.
    models.F32(-h).F32(-h).F32(-1).F32(h).F32(h).F32(1).I32(0).I32(1).I32(0).I32(0);
    const float corners[4][2] = {{-h, -h}, {-h, h}, {h, h}, {h, -h}};
    for (const auto& c : corners) {
        // Each vertex is 44 bytes: position at z = 0, texture coordinates of the corner divided by
        // 2h (so ±0.5), a fixed lightmap coordinate of (0.25, 0.75), the normal (0, 0, 1) and four
        // colour bytes.
        vertices.F32(c[0]).F32(c[1]).F32(0);
        vertices.F32(c[0] / (2 * h)).F32(c[1] / (2 * h)).F32(0.25f).F32(0.75f);
        vertices.F32(0).F32(0).F32(1).U8(255).U8(200).U8(100).U8(255);
    }
    // These six entries make the square's two triangles. A face of faceIndices = 4 keeps only 0,
    // 1, 2, 0: one whole triangle and one stray index.
    for (int i : {0, 1, 2, 0, 2, 3})
        meshVerts.I32(i);
    // The face uses texture 0, vertices 0 to 3 and the first faceIndices entries of meshVerts. Its
    // lightmap is 0 when lit and -1 (none) otherwise.
    faces.I32(0).I32(-1).I32(1).I32(0).I32(4).I32(0).I32(faceIndices).I32(lightmapped ? 0 : -1);
    faces.I32(0).I32(0).I32(0).I32(0);
    for (int i = 0; i < 9; ++i)
        faces.F32(0);
    // The face's normal is (0, 0, 1), the same as its vertices'.
    faces.F32(0).F32(0).F32(1).I32(0).I32(0);
    // The lightmap is 128 × 128 × 3 = 49152 bytes. The pattern shifts by one at each 384-byte row,
    // so rows differ. For example, i = 385 gives 2695 + 1 = 2696, stored as 136.
    for (int i = 0; i < 128 * 128 * 3; ++i)
        lightmaps.U8(static_cast<std::uint8_t>(i * 7 + i / 384));
    // Seventeen lumps are written, and those not set stay empty. An unlit level has no lightmap
    // lump at all.
    std::vector<std::string> lumps(17);
    lumps[0] = entities + std::string(1, '\0');
    lumps[1] = textures.data;
    lumps[7] = models.data;
    lumps[10] = vertices.data;
    lumps[11] = meshVerts.data;
    lumps[13] = faces.data;
    if (lightmapped) lumps[14] = lightmaps.data;
    return test::Quake3LevelFromLumps(lumps);
}

// An Irrlicht mesh file of one buffer of a triangle and indices 0, 1, 2, 0: Irrlicht's
// reader keeps as many indices as the file counts.
std::string IrrMeshOfFourIndices() {
    // Each vertex line gives position, normal, colour and texture coordinates. indexCount 4 lists
    // one triangle and one more index.
    return "<?xml version=\"1.0\"?>\n"
           "<mesh xmlns=\"http://irrlicht.sourceforge.net/IRRMESH_09_2007\" version=\"1.0\">\n"
           "<boundingBox minEdge=\"0 0 0\" maxEdge=\"1 1 0\" />\n<buffer>\n"
           "<boundingBox minEdge=\"0 0 0\" maxEdge=\"1 1 0\" />\n"
           "<material>\n<enum name=\"Type\" value=\"solid\" />\n</material>\n"
           "<vertices type=\"standard\" vertexCount=\"3\">\n"
           "0 0 0 0 0 1 ffffffff 0 0\n1 0 0 0 0 1 ffffffff 1 0\n0 1 0 0 0 1 ffffffff 0 1\n</vertices>\n"
           "<indices indexCount=\"4\">\n0 1 2 0\n</indices>\n</buffer>\n</mesh>\n";
}

// A Quake 3 model of two frames: one surface of one triangle that moves.
std::string Md3TwoFrames() {
    Bytes out;
    // The file header and the surface header are each 108 bytes.
    const int header = 108, surfaceHeader = 108, frames = 2;
    // After the magic come the version, then the name padded to 68 bytes.
    out.Text("IDP3", 4).I32(15).Text("two.md3", 68);
    // Two frames, one surface and no tags or skins. The three offsets are all 108, so the surface
    // starts straight after the header.
    out.I32(frames).I32(0).I32(1).I32(0).I32(header).I32(header).I32(header);
    // The offsets are counted from the surface's start: triangles at 108, texture coordinates at
    // 120 (after one triangle of 12 bytes), vertices at 144 (after three 8-byte coordinates), and
    // the end at 144 + 2 × 3 × 8 = 192.
    const int triangles = surfaceHeader, texCoords = triangles + 12, vertices = texCoords + 3 * 8,
              end = vertices + frames * 3 * 8;
    // The file ends at 108 + 192 = 300 bytes.
    out.I32(header + end);
    out.Text("IDP3", 4).Text("tri", 68).I32(frames).I32(0).I32(3).I32(1);
    // The shader offset equals the texture-coordinate offset because the surface has no shaders.
    out.I32(triangles).I32(texCoords).I32(texCoords).I32(vertices).I32(end);
    out.I32(0).I32(1).I32(2);
    // The three texture coordinates are (0, 0), (1, 0) and (0, 1).
    out.F32(0).F32(0).F32(1).F32(0).F32(0).F32(1);
    // Coordinates are stored times 64 as 16-bit values, with two zero bytes after each vertex.
    // Frame f moves x by f and z by 2f, so frame 1 differs from frame 0 and the mesh is animated.
    for (int f = 0; f < frames; ++f)
        for (const auto& c : test::meshformat::kCorners)
            out.U16(static_cast<std::uint16_t>((c[0] + f) * 64))
                .U16(static_cast<std::uint16_t>(c[1] * 64))
                .U16(static_cast<std::uint16_t>((c[2] + 2 * f) * 64))
                .U8(0)
                .U8(0);
    return out.data;
}

// Each case's name becomes its test name. check may be empty, and the test runs it only when set.
struct SFileCase {
    const char* name;
    // Writes the files and answers the path plain Irrlicht loads.
    std::function<std::string(const ImageFolder&)> write;
    // What the case is about, besides being the same as the plain load.
    std::function<void(irr::scene::IAnimatedMesh*)> check;
};

// Reads frame 0's buffer and layer with no bounds check, so callers first make sure the buffer
// exists.
irr::video::ITexture* TextureOf(irr::scene::IAnimatedMesh* mesh, irr::u32 buffer, irr::u32 layer) {
    return mesh->getMesh(0)->getMeshBuffer(buffer)->getMaterial().TextureLayer[layer].Texture;
}

// A level's face texture sits in layer 0 and its lightmap in layer 1. Layer 1 must be filled
// exactly when a lightmap is expected.
void ExpectLevel(irr::scene::IAnimatedMesh* mesh, bool lightmap) {
    EXPECT_EQ(mesh->getMeshType(), irr::scene::EAMT_BSP);
    ASSERT_EQ(mesh->getMeshBufferCount(), 1u);
    EXPECT_EQ(mesh->getMeshBuffer(0)->getVertexType(), irr::video::EVT_2TCOORDS);
    EXPECT_NE(TextureOf(mesh, 0, 0), nullptr);
    EXPECT_EQ(TextureOf(mesh, 0, 1) != nullptr, lightmap);
}

const SFileCase kFileCases[] = {
    {"ObjWithMtlAndPng",
     [](const ImageFolder& f) {
         // A 4 × 3 picture of four channels of noise, so every pixel must survive the trip.
         f.Png("tex.png", 4, 3, 4, Noise(4, 3, 4));
         return TexturedObj(f, "tex.png");
     },
     [](irr::scene::IAnimatedMesh* mesh) {
         ASSERT_EQ(mesh->getMeshBufferCount(), 2u);
         // Buffer 1 belongs to the "tex" material, the second usemtl.
         EXPECT_NE(TextureOf(mesh, 1, 0), nullptr);
     }},
    {"ObjWithMtlAndBmp",
     [](const ImageFolder& f) {
         // A 3 × 5 three-channel BMP with an odd width.
         f.Bmp("tex.bmp", 3, 5, 3, Noise(3, 5, 3));
         return TexturedObj(f, "tex.bmp");
     },
     [](irr::scene::IAnimatedMesh* mesh) { EXPECT_NE(TextureOf(mesh, 1, 0), nullptr); }},
    {"ObjWhoseTextureIsMissing", [](const ImageFolder& f) { return TexturedObj(f, "none.png"); },
     [](irr::scene::IAnimatedMesh* mesh) { EXPECT_EQ(TextureOf(mesh, 1, 0), nullptr); }},
    {"ThreeDs", [](const ImageFolder& f) { return FormatFile(f, test::meshformat::ThreeDs()); }, {}},
    {"StlText", [](const ImageFolder& f) { return FormatFile(f, test::meshformat::StlText()); }, {}},
    {"StlBinary", [](const ImageFolder& f) { return FormatFile(f, test::meshformat::StlBinary()); }, {}},
    {"Ply", [](const ImageFolder& f) { return FormatFile(f, test::meshformat::Ply()); }, {}},
    {"Lwo", [](const ImageFolder& f) { return FormatFile(f, test::meshformat::Lwo()); }, {}},
    {"Md3OfTwoFrames", [](const ImageFolder& f) { return f.Raw("two.md3", Md3TwoFrames()); },
     [](irr::scene::IAnimatedMesh* mesh) { EXPECT_EQ(mesh->getFrameCount(), 2u); }},
    {"Quake3LevelWithItsTexture",
     [](const ImageFolder& f) { return f.Raw("floor.pk3", test::Quake3ArchiveBytes("floor")); },
     [](irr::scene::IAnimatedMesh* mesh) { ExpectLevel(mesh, false); }},
    {"Quake3LevelWithLightmapInAZipOfDataDescriptors",
     [](const ImageFolder& f) {
         // The level's texture "textures/floor" is found as textures/floor.tga in the same
         // archive.
         return f.Raw("lit.pk3",
                      test::ZipWithDescriptors({{"maps/lit.bsp", Quake3Level(true)},
                                                {"textures/floor.tga", test::TgaBytes(2, 2, 9, 99, 199)}}));
     },
     [](irr::scene::IAnimatedMesh* mesh) { ExpectLevel(mesh, true); }},
    // Files whose buffer counts an index past its last whole triangle: it loads, that
    // index left out (ExpectSameBuffer), never read past by a triangle selector.
    {"IrrMeshOfFourIndices",
     [](const ImageFolder& f) { return f.Raw("four.irrmesh", IrrMeshOfFourIndices()); },
     [](irr::scene::IAnimatedMesh* mesh) { EXPECT_EQ(mesh->getMeshBuffer(0)->getIndexCount(), 3u); }},
    {"Quake3LevelOfAFaceOfFourIndices",
     [](const ImageFolder& f) {
         // faceIndices 4 leaves meshVerts 0, 1, 2, 0, which the loaded buffer keeps and the built
         // one trims to 3.
         return f.Raw("four.pk3", test::ZipBytes({{"maps/four.bsp", Quake3Level(false, 4)},
                                                  {"textures/floor.tga", test::TgaBytes(2, 2, 9, 99, 199)}}));
     },
     [](irr::scene::IAnimatedMesh* mesh) {
         ASSERT_EQ(mesh->getMeshBufferCount(), 1u);
         EXPECT_EQ(mesh->getMeshBuffer(0)->getIndexCount(), 3u);
     }},
    {"Quake3LevelWhoseTexturesAreMissing",
     [](const ImageFolder& f) {
         // The archive holds only the level, not its texture.
         return f.Raw("bare.pk3", test::ZipBytes({{"maps/bare.bsp", Quake3Level(true)}}));
     },
     // Plain Irrlicht leaves out the faces whose texture is missing: an empty level.
     [](irr::scene::IAnimatedMesh* mesh) {
         EXPECT_EQ(mesh->getMeshType(), irr::scene::EAMT_BSP);
         EXPECT_EQ(mesh->getMeshBufferCount(), 0u);
     }},
    // Files cut short, as plain Irrlicht reads them from disk.
    // Cut inside the second object: the first is read whole.
    {"ThreeDsCutShort", [](const ImageFolder& f) { return CutFile(f, ThreeDsOfTwoObjects(), 20); },
     [](irr::scene::IAnimatedMesh* mesh) { EXPECT_EQ(mesh->getMeshBufferCount(), 1u); }},
    {"ThreeDsCutToNoBuffer", [](const ImageFolder& f) { return CutFile(f, test::meshformat::ThreeDs(), 20); },
     [](irr::scene::IAnimatedMesh* mesh) { EXPECT_EQ(mesh->getMeshBufferCount(), 0u); }},
    {"StlBinaryCutShort",
     [](const ImageFolder& f) { return CutFile(f, test::meshformat::StlBinary(), 20); },
     {}},
    {"StlTextCutShort", [](const ImageFolder& f) { return CutFile(f, test::meshformat::StlText(), 5); }, {}},
    {"LwoCutShort", [](const ImageFolder& f) { return CutFile(f, test::meshformat::Lwo(), 4); }, {}},
    {"LwoCutToNoBuffer", [](const ImageFolder& f) { return CutFile(f, test::meshformat::Lwo(), 10); },
     [](irr::scene::IAnimatedMesh* mesh) { EXPECT_EQ(mesh->getMeshBufferCount(), 0u); }},
};

class MeshThroughAnswer : public testing::TestWithParam<SFileCase> {};

// Each case is loaded plainly on a probe device and rebuilt on a separate engine device, then
// checked against the plain load.
TEST_P(MeshThroughAnswer, IsTheMeshPlainIrrlichtLoads) {
    const SFileCase& c = GetParam();
    ImageFolder folder;
    const std::string path = c.write(folder);
    // Two devices keep the built textures apart from the loaded ones, so a texture cannot pass by
    // being looked up from the probe's cache.
    NullDevice probe, engine;
    // The probe's driver must keep the pixels of the textures it loads, or Pixels could not read
    // them back for the comparison.
    ASSERT_TRUE(DriverKeepsPixels(probe.device->getVideoDriver()));
    irr::scene::IAnimatedMesh* loaded = LoadPlain(probe.device, path);
    ASSERT_NE(loaded, nullptr) << "plain Irrlicht loads no mesh of " << path;
    std::string reason;
    irr::scene::IAnimatedMesh* built = ThroughAnswer(loaded, engine.Scene(), reason);
    ASSERT_NE(built, nullptr) << reason;
    ExpectSameMesh(built, loaded);
    // The case's own check runs on the built mesh, which by now matches the loaded one.
    if (c.check) c.check(built);
    // Only the built mesh is dropped; the loaded one belongs to the probe's mesh cache.
    built->drop();
}

// Test names come from the case names, which gtest requires to be made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Files, MeshThroughAnswer, testing::ValuesIn(kFileCases),
                         [](const testing::TestParamInfo<SFileCase>& info) { return info.param.name; });

// --- Damaged answers ---

// A good answer: two buffers (one 16-bit, one lightmapped), two materials, a picture.
SMeshAnswer GoodAnswer() {
    SMeshAnswer answer;
    answer.meshType = irr::scene::EAMT_OBJ;
    // The mesh box and the frame box are set to the same value, and both buffers reuse it below.
    answer.box = answer.frameBox = irr::core::aabbox3df(0, 0, 0, 8, 8, 4);
    SPictureAnswer picture;
    picture.name = "/media/tex.png";
    picture.width = 2;
    picture.height = 2;
    // The four pixels include a half-transparent and a fully transparent one, so alpha must
    // survive the trip too.
    picture.pixels = {0xFF000000u, 0xFFFFFFFFu, 0x80FF0000u, 0x00000000u};
    answer.pictures.push_back(picture);
    answer.materials.resize(2);
    // Only material 1's first layer names a picture, picture 0.
    answer.materials[1].layers[0].picture = 0;
    SBufferAnswer plain;
    for (int i = 0; i < 3; ++i)
        plain.standard.emplace_back(float(i), 1, 2, 0, 0, 1, irr::video::SColor(0xFFFFFFFF), 0, 0);
    plain.indices16 = {0, 1, 2};
    plain.material = 0;
    plain.box = answer.box;
    answer.buffers.push_back(plain);
    SBufferAnswer lit;
    lit.vertexType = irr::video::EVT_2TCOORDS;
    for (int i = 0; i < 4; ++i)
        lit.twoCoords.emplace_back(float(i), 1, 2, irr::video::SColor(0xFFFFFFFF), 0, 0, 0.5f, 0.5f);
    // Texture coordinates that are not finite, as plain Irrlicht's LightWave reader makes them.
    lit.twoCoords[1].TCoords.X = std::numeric_limits<float>::quiet_NaN();
    // This negative infinity, like the NaN above, must still be taken, since only positions and
    // other listed fields are refused when not finite.
    lit.twoCoords[2].TCoords2.Y = -std::numeric_limits<float>::infinity();
    // Two triangles over vertices 0 to 3, so any index of 4 or more falls past this buffer.
    lit.indices16 = {0, 1, 2, 2, 1, 3};
    lit.material = 1;
    lit.box = answer.box;
    answer.buffers.push_back(lit);
    return answer;
}

// Decodes the bytes and returns the refusal's reason, or an empty string if they are taken. The
// success flag must agree with the reader's failed state.
std::string DecodeReason(const std::string& bytes) {
    CAnswerReader reader(bytes.data(), bytes.size());
    SMeshAnswer answer;
    const bool ok = DecodeMesh(reader, answer);
    EXPECT_EQ(ok, !reader.Failed());
    // An accepted answer gives an empty reason. The damage test then fails, since no expected
    // reason is found in it.
    return ok ? std::string() : reader.Reason();
}

// Where the first buffer's vertex count lies in the good answer's bytes: the answer
// without buffers ends in the buffer count and the frame count; the first buffer's
// vertex count follows the buffer count and its vertex type.
std::size_t FirstVertexCountAt() {
    // The good answer without buffers has the same bytes before its buffer count. Subtracting 16
    // steps back over the 8-byte buffer count and the 8-byte frame count. Adding 8 then passes the
    // buffer count, and adding 1 passes the first buffer's one-byte vertex type.
    SMeshAnswer bare = GoodAnswer();
    bare.buffers.clear();
    return Encoded(bare).size() - 16 + 8 + 1;
}

// The picture count sits 60 bytes into an encoded answer.
constexpr std::size_t kPictureCountAt = 4 + 4 + 4 + 24 + 24;

// Overwrites 8 bytes at `at` in host byte order. The caller must make sure at + 8 does not pass
// the end of the string.
void PutU64(std::string& bytes, std::size_t at, std::uint64_t value) {
    std::memcpy(&bytes[at], &value, sizeof value);
}

// A damage changes the answer before encoding, its bytes after encoding, or both. reason must
// appear somewhere in the decoder's refusal.
struct SDamage {
    const char* name;
    std::function<void(SMeshAnswer&)> change;       // on the answer before it is encoded
    std::function<void(std::string&)> changeBytes;  // on its bytes
    const char* reason;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

const SDamage kDamages[] = {
    {"AVertexCountPastTheBytes",
     {},
     [](std::string& b) { PutU64(b, FirstVertexCountAt(), 1u << 20); },
     "counts more than its bytes hold"},
    {"APictureCountPastTheLimit",
     {},
     [](std::string& b) { PutU64(b, kPictureCountAt, kMaxAnswerPictures + 1); },
     "counts more than it may hold"},
    {"ACountOfEveryByte",
     {},
     [](std::string& b) { PutU64(b, kPictureCountAt, ~std::uint64_t{0}); },
     "counts more than it may hold"},
    {"AnIndexPastItsBuffer",
     [](SMeshAnswer& a) { a.buffers[1].indices16[4] = 4; },
     {},
     "an index past its buffer's vertices"},
    {"A32BitIndexPastItsBuffer",
     [](SMeshAnswer& a) {
         SBufferAnswer& buffer = a.buffers[0];
         buffer.indexType = irr::video::EIT_32BIT;
         // The first buffer's indices are moved to 32-bit and the 16-bit list emptied, so only the
         // 32-bit list is encoded.
         buffer.indices32.assign(buffer.indices16.begin(), buffer.indices16.end());
         buffer.indices16.resize(0);
         // The largest 32-bit index must be checked against the 3 vertices, just as a 16-bit one
         // is.
         buffer.indices32[0] = 0xFFFFFFFFu;
     },
     {},
     "an index past its buffer's vertices"},
    {"ANaNInAVertex",
     [](SMeshAnswer& a) { a.buffers[0].standard[1].Pos.Y = kNaN; },
     {},
     "vertex position that is not finite"},
    {"AnInfinityInAPosition",
     [](SMeshAnswer& a) { a.buffers[1].twoCoords[3].Pos.X = std::numeric_limits<float>::infinity(); },
     {},
     "vertex position that is not finite"},
    {"ANaNInABufferBox", [](SMeshAnswer& a) { a.buffers[1].box.MaxEdge.Z = kNaN; }, {}, "not finite"},
    {"ANaNInTheMeshBox", [](SMeshAnswer& a) { a.box.MinEdge.X = kNaN; }, {}, "not finite"},
    {"ANaNInAMaterial", [](SMeshAnswer& a) { a.materials[1].shininess = kNaN; }, {}, "not finite"},
    {"ANaNInATextureMatrix",
     [](SMeshAnswer& a) { a.materials[0].layers[3].matrix[5] = kNaN; },
     {},
     "not finite"},
    {"ANaNInABufferTransformation",
     [](SMeshAnswer& a) { a.buffers[0].transformation[12] = kNaN; },
     {},
     "not finite"},
    {"AHugePicture",
     [](SMeshAnswer& a) {
         // The width is 1,048,576. Only four pixels remain, but the reason expected is the size
         // one.
         a.pictures[0].width = 1u << 20;
         a.pictures[0].height = 1;
     },
     {},
     "larger than 16384 pixels a side"},
    {"APictureShortOfPixels",
     [](SMeshAnswer& a) { a.pictures[0].pixels.pop_back(); },
     {},
     "pixels do not fill its size"},
    {"AMaterialIndexOutOfRange",
     [](SMeshAnswer& a) { a.buffers[1].material = 2; },
     {},
     "names a material it does not hold"},
    {"ANegativeMaterialIndex",
     [](SMeshAnswer& a) { a.buffers[0].material = -1; },
     {},
     "names a material it does not hold"},
    {"APictureIndexOutOfRange",
     [](SMeshAnswer& a) { a.materials[0].layers[2].picture = 1; },
     {},
     "names a picture it does not hold"},
    {"AnUnknownVertexType",
     [](SMeshAnswer& a) { a.buffers[0].vertexType = 3; },
     {},
     "vertices of an unknown type"},
    {"AnUnknownIndexType",
     [](SMeshAnswer& a) { a.buffers[1].indexType = 2; },
     {},
     "indices of an unknown type"},
    {"AnUnknownMeshType",
     [](SMeshAnswer& a) { a.meshType = irr::scene::EAMT_SKINNED + 1; },
     {},
     "a mesh type out of range"},
    {"AnUnknownMaterialType",
     [](SMeshAnswer& a) { a.materials[0].materialType = irr::video::EMT_FORCE_32BIT; },
     {},
     "a material type out of range"},
    {"AMaterialFlagThatIsNoFlag",
     [](SMeshAnswer& a) { a.materials[1].flags[4] = 2; },
     {},
     "a material flag out of range"},
    {"ATextureWrapWiderThanItsField",
     [](SMeshAnswer& a) { a.materials[1].layers[0].wrapV = 16; },
     {},
     "a texture wrap out of range"},
    {"AnUnknownMappingHint",
     [](SMeshAnswer& a) { a.buffers[0].hintIndex = irr::scene::EHM_STREAM + 1; },
     {},
     "a mapping hint out of range"},
    {"AFrameBufferWithAnIndexPastIt",
     [](SMeshAnswer& a) {
         // Frame 0 copies the mesh's buffers and box. Its first buffer then gets index 3, past its
         // 3 vertices, so frame buffers are checked like the mesh's own.
         a.frames.push_back({a.buffers, a.box});
         a.frames[0].buffers[0].indices16[2] = 3;
     },
     {},
     "an index past its buffer's vertices"},
    {"ATooLongName",
     [](SMeshAnswer& a) { a.pictures[0].name.assign(kMaxAnswerNameBytes + 1, 'a'); },
     {},
     "counts more than it may hold"},
    // 100,000 empty buffers: 11 MB on the wire, some 90 MB once decoded and built.
    {"ManyEmptyBuffers",
     [](SMeshAnswer& a) {
         SBufferAnswer empty;
         empty.material = 0;
         // Each empty buffer names the one valid material 0. Nothing else is wrong, so only the
         // memory budget refuses them.
         a.buffers.assign(100000, empty);
     },
     {},
     "would take more memory to build than 4 times its size"},
    // A frame past frame 0 whose buffer count (first in its bytes) brings the buffers of
    // all frames past the limit.
    {"MoreBuffersInItsFramesThanItMayHold",
     [](SMeshAnswer& a) {
         // The added frame makes the first bytes past the good answer's length the frame's buffer
         // count.
         a.frames.push_back({a.buffers, a.box});
     },
     [](std::string& b) { PutU64(b, Encoded(GoodAnswer()).size(), kMaxAnswerBuffers - 1); },
     "more mesh buffers than it may in all its frames"},
    {"AFrameCountPastTheLimit",
     {},
     [](std::string& b) { PutU64(b, Encoded(GoodAnswer()).size() - 8, kMaxAnswerFrames + 1); },
     "counts more than it may hold"},
};

class DamagedAnswer : public testing::TestWithParam<SDamage> {};

TEST_P(DamagedAnswer, IsRefusedWithItsReason) {
    const SDamage& d = GetParam();
    // Every damage starts from the same good answer, which the test below shows is taken.
    SMeshAnswer answer = GoodAnswer();
    if (d.change) d.change(answer);
    std::string bytes = Encoded(answer);
    // Byte changes run on the encoded form, after the answer's own change.
    if (d.changeBytes) d.changeBytes(bytes);
    const std::string reason = DecodeReason(bytes);
    // The expected reason need only be part of the decoder's reason, not all of it.
    EXPECT_NE(reason.find(d.reason), std::string::npos) << "refused for: \"" << reason << "\"";
}

INSTANTIATE_TEST_SUITE_P(Answers, DamagedAnswer, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<SDamage>& info) { return info.param.name; });

TEST(DamagedAnswer, TheGoodAnswerIsTakenAndBuilt) {
    // The good answer must decode, use up every byte and build.
    const std::string bytes = Encoded(GoodAnswer());
    CAnswerReader reader(bytes.data(), bytes.size());
    SMeshAnswer answer;
    ASSERT_TRUE(DecodeMesh(reader, answer)) << reader.Reason();
    EXPECT_EQ(reader.Left(), 0u);
    NullDevice engine;
    irr::scene::IAnimatedMesh* mesh = BuildMesh(engine.Scene(), answer);
    EXPECT_EQ(mesh->getMeshType(), irr::scene::EAMT_OBJ);
    ASSERT_EQ(mesh->getMeshBufferCount(), 2u);
    // Buffer 1 has material 1, whose first layer holds picture 0.
    irr::video::ITexture* texture = mesh->getMeshBuffer(1)->getMaterial().TextureLayer[0].Texture;
    ASSERT_NE(texture, nullptr);
    // The built texture's pixels must be the answer's pixels exactly, alpha included.
    EXPECT_EQ(Pixels(texture), answer.pictures[0].pixels);
    mesh->drop();
}

// A level buffer whose index count is no multiple of 3 (0, 1, 2, 0, as Irrlicht's Quake 3
// reader makes it of a face's count): built of its whole triangles, which the octree
// triangle selector the level model makes reads in threes.
TEST(DamagedAnswer, ALevelBufferOfFourIndicesIsBuiltOfItsWholeTriangle) {
    // The same check runs for both index widths.
    for (const auto indexType : {irr::video::EIT_16BIT, irr::video::EIT_32BIT}) {
        SCOPED_TRACE(indexType == irr::video::EIT_16BIT ? "16-bit" : "32-bit");
        SMeshAnswer answer;
        answer.meshType = irr::scene::EAMT_BSP;
        answer.box = answer.frameBox = irr::core::aabbox3df(0, 0, 0, 8, 8, 0);
        answer.materials.resize(1);
        SBufferAnswer level;
        level.vertexType = irr::video::EVT_2TCOORDS;
        // The index type is carried as a one-byte number.
        level.indexType = static_cast<std::uint8_t>(indexType);
        level.twoCoords.emplace_back(0, 0, 0, irr::video::SColor(0xFFFFFFFF), 0, 0, 0, 0);
        level.twoCoords.emplace_back(8, 0, 0, irr::video::SColor(0xFFFFFFFF), 1, 0, 1, 0);
        level.twoCoords.emplace_back(0, 8, 0, irr::video::SColor(0xFFFFFFFF), 0, 1, 0, 1);
        if (indexType == irr::video::EIT_16BIT)
            level.indices16 = {0, 1, 2, 0};
        else
            level.indices32 = {0, 1, 2, 0};
        level.material = 0;
        level.box = answer.box;
        answer.buffers.push_back(level);
        const std::string bytes = Encoded(answer);
        CAnswerReader reader(bytes.data(), bytes.size());
        SMeshAnswer decoded;
        ASSERT_TRUE(DecodeMesh(reader, decoded)) << reader.Reason();
        NullDevice engine;
        // The answer is decoded and built directly, with no plain load to compare against.
        irr::scene::IAnimatedMesh* mesh = BuildMesh(engine.Scene(), decoded);
        irr::scene::IMesh* geometry = mesh->getMesh(0);
        ASSERT_EQ(geometry->getMeshBufferCount(), 1u);
        // Four indices are built as 3, one whole triangle.
        EXPECT_EQ(geometry->getMeshBuffer(0)->getIndexCount(), 3u);
        // The octree node and selector take the built geometry with at least 256 polygons per
        // node. The node belongs to the scene and is not dropped here.
        irr::scene::IMeshSceneNode* octree = engine.Scene()->addOctreeSceneNode(geometry, nullptr, -1, 256);
        ASSERT_NE(octree, nullptr);
        irr::scene::ITriangleSelector* selector =
            engine.Scene()->createOctreeTriangleSelector(geometry, octree, 256);
        ASSERT_NE(selector, nullptr);
        // A selector reading a fourth index would count part of a second triangle.
        EXPECT_EQ(selector->getTriangleCount(), 1);
        irr::core::triangle3df triangles[4];
        irr::s32 count = 0;
        // The buffer holds room for four triangles, but only one may be filled.
        selector->getTriangles(triangles, 4, count);
        ASSERT_EQ(count, 1);
        // Irrlicht's selectors read every buffer's indices as 16-bit ones.
        if (indexType == irr::video::EIT_16BIT) {
            EXPECT_EQ(triangles[0], irr::core::triangle3df({0, 0, 0}, {8, 0, 0}, {0, 8, 0}));
        }
        selector->drop();
        mesh->drop();
    }
}

// An animated mesh held as Irrlicht's SAnimatedMesh holds one, as its Half-Life reader's
// frames are answered: each frame a mesh of its own, frame f one triangle at x = f (or,
// without triangles, no buffer).
irr::scene::SAnimatedMesh* MeshOfFrames(std::uint32_t frames, bool withTriangles) {
    // The animated mesh starts with no mesh, and each frame's mesh is added after it.
    auto* animated = new irr::scene::SAnimatedMesh(nullptr, irr::scene::EAMT_MDL_HALFLIFE);
    for (std::uint32_t f = 0; f < frames; ++f) {
        // Each frame's mesh is dropped after addMesh, leaving the animated mesh as its only
        // holder.
        auto* mesh = new irr::scene::SMesh;
        if (withTriangles) {
            auto* buffer = new irr::scene::SMeshBuffer;
            for (int i = 0; i < 3; ++i)
                buffer->Vertices.push_back(irr::video::S3DVertex(static_cast<float>(f), float(i), 0, 0, 0, 1,
                                                                 irr::video::SColor(0xFFFFFFFF), 0, 0));
            for (irr::u16 i : {0, 1, 2})
                buffer->Indices.push_back(i);
            // The buffer's box is set from its vertices before it is added, so the frame box can
            // be built from it.
            buffer->recalculateBoundingBox();
            mesh->addMeshBuffer(buffer);
            buffer->drop();
            mesh->recalculateBoundingBox();
        }
        animated->addMesh(mesh);
        mesh->drop();
    }
    // The animated mesh's box is taken from its frames once they are all added.
    animated->recalculateBoundingBox();
    return animated;
}

TEST(AnimatedMeshThroughAnswer, KeepsEveryFrameOrIsRefused) {
    NullDevice engine;
    {
        SCOPED_TRACE("5,000 frames");
        // 5,000 frames, each of one triangle at x = f.
        irr::scene::SAnimatedMesh* loaded = MeshOfFrames(5000, true);
        std::string reason;
        irr::scene::IAnimatedMesh* built = ThroughAnswer(loaded, engine.Scene(), reason);
        ASSERT_NE(built, nullptr) << reason;
        EXPECT_EQ(built->getMeshType(), irr::scene::EAMT_MDL_HALFLIFE);
        ASSERT_EQ(built->getFrameCount(), 5000u);
        // Frame f's first vertex must sit at x = f, so no frame is dropped, repeated or reordered.
        for (irr::s32 f = 0; f < 5000; ++f) {
            irr::scene::IMesh* frame = built->getMesh(f);
            ASSERT_TRUE(frame && frame->getMeshBufferCount() == 1) << "frame " << f;
            const auto* vertices =
                static_cast<const irr::video::S3DVertex*>(frame->getMeshBuffer(0)->getVertices());
            ASSERT_EQ(vertices[0].Pos.X, static_cast<float>(f)) << "frame " << f;
        }
        built->drop();
        loaded->drop();
    }
    {
        SCOPED_TRACE("a frame past the limit");
        // The frames have no triangles, so only their number can exceed the limit, and extraction
        // refuses before any encoding.
        irr::scene::SAnimatedMesh* loaded = MeshOfFrames(kMaxAnswerFrames + 2, false);
        SMeshAnswer answer;
        std::string reason;
        EXPECT_FALSE(ExtractMesh(loaded, answer, reason));
        EXPECT_NE(reason.find("frames, more than an answer may hold"), std::string::npos) << reason;
        loaded->drop();
    }
}

// --- Materials ---

// Two materials of one mesh that differ in one field only stay two: each buffer is built
// with its own (a B3D model's brushes differ in their diffuse colour alone, say).
struct SMaterialChange {
    const char* name;
    std::function<void(irr::video::SMaterial&)> change;
};

const SMaterialChange kMaterialChanges[] = {
    {"DiffuseColour", [](irr::video::SMaterial& m) { m.DiffuseColor.set(255, 20, 40, 200); }},
    {"AmbientColour", [](irr::video::SMaterial& m) { m.AmbientColor.set(255, 1, 2, 3); }},
    {"EmissiveColour", [](irr::video::SMaterial& m) { m.EmissiveColor.set(255, 9, 8, 7); }},
    {"SpecularColour", [](irr::video::SMaterial& m) { m.SpecularColor.set(128, 50, 60, 70); }},
    {"Shininess", [](irr::video::SMaterial& m) { m.Shininess = 40.f; }},
    {"MaterialType", [](irr::video::SMaterial& m) { m.MaterialType = irr::video::EMT_TRANSPARENT_ALPHA_CHANNEL; }},
    {"MaterialTypeParam", [](irr::video::SMaterial& m) { m.MaterialTypeParam = 0.5f; }},
    {"MaterialTypeParam2", [](irr::video::SMaterial& m) { m.MaterialTypeParam2 = 0.25f; }},
    {"Thickness", [](irr::video::SMaterial& m) { m.Thickness = 3.f; }},
    {"ZBuffer", [](irr::video::SMaterial& m) { m.ZBuffer = irr::video::ECFN_ALWAYS; }},
    {"AntiAliasing", [](irr::video::SMaterial& m) { m.AntiAliasing = irr::video::EAAM_OFF; }},
    {"ColorMask", [](irr::video::SMaterial& m) { m.ColorMask = irr::video::ECP_RED; }},
    {"ColorMaterial", [](irr::video::SMaterial& m) { m.ColorMaterial = irr::video::ECM_DIFFUSE; }},
    {"BlendOperation", [](irr::video::SMaterial& m) { m.BlendOperation = irr::video::EBO_ADD; }},
    {"PolygonOffsetFactor", [](irr::video::SMaterial& m) { m.PolygonOffsetFactor = 3; }},
    {"PolygonOffsetDirection", [](irr::video::SMaterial& m) { m.PolygonOffsetDirection = irr::video::EPO_BACK; }},
    {"Wireframe", [](irr::video::SMaterial& m) { m.Wireframe = true; }},
    {"PointCloud", [](irr::video::SMaterial& m) { m.PointCloud = true; }},
    {"GouraudShading", [](irr::video::SMaterial& m) { m.GouraudShading = false; }},
    {"Lighting", [](irr::video::SMaterial& m) { m.Lighting = false; }},
    {"ZWriteEnable", [](irr::video::SMaterial& m) { m.ZWriteEnable = false; }},
    {"BackfaceCulling", [](irr::video::SMaterial& m) { m.BackfaceCulling = false; }},
    {"FrontfaceCulling", [](irr::video::SMaterial& m) { m.FrontfaceCulling = true; }},
    {"FogEnable", [](irr::video::SMaterial& m) { m.FogEnable = true; }},
    {"NormalizeNormals", [](irr::video::SMaterial& m) { m.NormalizeNormals = true; }},
    {"UseMipMaps", [](irr::video::SMaterial& m) { m.UseMipMaps = false; }},
    {"TextureWrapU", [](irr::video::SMaterial& m) { m.TextureLayer[1].TextureWrapU = irr::video::ETC_CLAMP; }},
    {"TextureWrapV", [](irr::video::SMaterial& m) { m.TextureLayer[2].TextureWrapV = irr::video::ETC_MIRROR; }},
    {"BilinearFilter", [](irr::video::SMaterial& m) { m.TextureLayer[0].BilinearFilter = false; }},
    {"TrilinearFilter", [](irr::video::SMaterial& m) { m.TextureLayer[3].TrilinearFilter = true; }},
    {"AnisotropicFilter", [](irr::video::SMaterial& m) { m.TextureLayer[0].AnisotropicFilter = 8; }},
    {"LODBias", [](irr::video::SMaterial& m) { m.TextureLayer[1].LODBias = -4; }},
    {"TextureMatrix",
     [](irr::video::SMaterial& m) {
         irr::core::matrix4 matrix;
         matrix.setTextureScale(2.f, 3.f);
         m.TextureLayer[1].setTextureMatrix(matrix);
     }},
};

class MaterialsThroughAnswer : public testing::TestWithParam<SMaterialChange> {};

TEST_P(MaterialsThroughAnswer, ThatDifferInOneFieldStayApart) {
    // As Irrlicht's B3D reader makes a brush's material: its colour the diffuse one,
    // colour material off.
    irr::video::SMaterial first;
    // Colour material is turned off so the diffuse colour is the material's own, and 200, 30, 30
    // is the brush's colour.
    first.ColorMaterial = irr::video::ECM_NONE;
    first.DiffuseColor.set(255, 200, 30, 30);
    // Irrlicht tells layers' matrices apart only where both have one.
    irr::core::matrix4 shift;
    shift.setTextureTranslate(0.5f, 0.f);
    // Both materials carry a layer 1 matrix, so a change to it is seen as a difference.
    first.TextureLayer[1].setTextureMatrix(shift);
    irr::video::SMaterial second = first;
    GetParam().change(second);
    // A change that left the two materials equal would test nothing, so it is asserted first.
    ASSERT_TRUE(first != second);
    auto* mesh = new irr::scene::SMesh;
    // Three buffers use first, second and first again, so a material shared by two buffers must be
    // answered once.
    for (const irr::video::SMaterial* material : {&first, &second, &first}) {
        auto* buffer = new irr::scene::SMeshBuffer;
        for (int i = 0; i < 3; ++i)
            buffer->Vertices.push_back(irr::video::S3DVertex(float(i), float(i % 2), 0, 0, 0, 1,
                                                             irr::video::SColor(0xFFFFFFFF), 0, 0));
        for (irr::u16 i : {0, 1, 2})
            buffer->Indices.push_back(i);
        buffer->Material = *material;
        buffer->recalculateBoundingBox();
        mesh->addMeshBuffer(buffer);
        buffer->drop();
    }
    mesh->recalculateBoundingBox();
    // The animated mesh holds the static mesh, whose own reference is then dropped.
    auto* loaded = new irr::scene::SAnimatedMesh(mesh, irr::scene::EAMT_UNKNOWN);
    mesh->drop();
    SMeshAnswer answer;
    std::string reason;
    // This extraction only counts materials; ThroughAnswer extracts the mesh again for the build.
    ASSERT_TRUE(ExtractMesh(loaded, answer, reason)) << reason;
    // The first and the last buffer share their material: two in all.
    EXPECT_EQ(answer.materials.size(), 2u);
    NullDevice engine;
    irr::scene::IAnimatedMesh* built = ThroughAnswer(loaded, engine.Scene(), reason);
    ASSERT_NE(built, nullptr) << reason;
    ExpectSameMesh(built, loaded);
    built->drop();
    loaded->drop();
}

INSTANTIATE_TEST_SUITE_P(Fields, MaterialsThroughAnswer, testing::ValuesIn(kMaterialChanges),
                         [](const testing::TestParamInfo<SMaterialChange>& info) { return info.param.name; });

TEST(DamagedAnswer, AnAnswerCutShortAtAnyByteIsRefused) {
    SMeshAnswer answer = GoodAnswer();
    // An added frame makes the cut fall in frame bytes too, not only in the mesh's own.
    answer.frames.push_back({answer.buffers, answer.box});
    const std::string bytes = Encoded(answer);
    // Every prefix from 0 bytes up to one short of the whole is tried, so each field's end is a
    // cut point.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const std::string cut = bytes.substr(0, size);
        CAnswerReader reader(cut.data(), cut.size());
        SMeshAnswer decoded;
        ASSERT_FALSE(DecodeMesh(reader, decoded)) << "cut at " << size;
        // Each refusal must give a reason that is not empty.
        EXPECT_FALSE(reader.Reason().empty());
    }
}

}  // namespace
}  // namespace kove
