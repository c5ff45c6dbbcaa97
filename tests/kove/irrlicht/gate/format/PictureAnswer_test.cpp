// Pictures, materials and mesh buffers through a probe's answer: what the probe's
// textures keep of a picture, and that an answer's picture, material and buffer come
// back as they went.
#include <gtest/gtest.h>
#include <irrlicht.h>

#include <cstring>
#include <string>
#include <vector>

#include "IrrlichtFixtures.h"
#include "TempFolder.h"
#include "TestImages.h"
#include "kove/irrlicht/gate/engine/BufferBuilding.h"
#include "kove/irrlicht/gate/engine/MeshBuilding.h"
#include "kove/irrlicht/gate/engine/MeshDecoding.h"
#include "kove/irrlicht/gate/engine/PictureDecoding.h"
#include "kove/irrlicht/gate/engine/TextureBuilding.h"
#include "kove/irrlicht/gate/probe/MeshExtraction.h"
#include "kove/irrlicht/gate/probe/PictureExtraction.h"
#include "kove/irrlicht/gate/probe/PixelTextures.h"

namespace kove {
namespace {

using irr::video::SColor;
using test::NullDevice;

// Copies a texture's pixels into one 32-bit word per pixel, row by row, so tests can compare
// textures from different drivers. It returns an empty vector when the texture cannot be locked,
// so a comparison against expected pixels fails instead of reading null.
std::vector<std::uint32_t> TexturePixels(irr::video::ITexture* texture) {
    const auto size = texture->getSize();
    // Width is widened to size_t before multiplying, so the pixel count is computed in size_t
    // rather than in 32-bit unsigned arithmetic.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.Width) * size.Height);
    const auto* rows = static_cast<const char*>(texture->lock(irr::video::ETLM_READ_ONLY));
    if (!rows) return {};
    // Each row starts at y times the pitch, which may be larger than the row's data, and copies
    // Width times 4 bytes. This assumes the texture holds four bytes per pixel, as the A8R8G8B8
    // check below expects.
    for (irr::u32 y = 0; y < size.Height; ++y)
        std::memcpy(&pixels[y * size.Width], rows + y * texture->getPitch(), size.Width * 4);
    texture->unlock();
    return pixels;
}

// Encodes with `encode` and decodes with `decode` (which reads the answer back).
template <class Encode, class Decode>
bool RoundTrip(Encode encode, Decode decode, std::string& reason) {
    // The reader walks the exact bytes the writer produced, so what is decoded is only what the
    // encoder wrote.
    CAnswerWriter writer;
    encode(writer);
    CAnswerReader reader(writer.Bytes().data(), writer.Bytes().size());
    const bool ok = decode(reader);
    reason = reader.Reason();
    // Success needs both the decoder's own result and every byte consumed. A decoder that reads
    // less than the encoder wrote fails here even if it returned true. The reason is copied out in
    // either case, for the failure message.
    return ok && reader.Left() == 0;
}

TEST(PixelTextures, TheNullDriversTexturesKeepTheDecodedPixelsAs32Bit) {
    NullDevice device;
    // The pixel checks below only make sense when the null driver keeps decoded pixels, so the
    // test stops if it does not.
    ASSERT_TRUE(DriverKeepsPixels(device.Driver()));
    TempFolder folder;
    // RGBA bytes, rows top first; a 24-bit picture gets an opaque alpha.
    folder.Write("rgba.png",
                 testimages::EncodePng(
                     2, 2, 4, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}));
    // A 3x1 green picture with no alpha channel, expected back as opaque green, 0xFF00FF00.
    folder.Write("green.tga", test::TgaBytes(3, 1, 0, 255, 0));
    irr::video::ITexture* rgba = device.Driver()->getTexture(folder.Path("rgba.png").c_str());
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->getColorFormat(), irr::video::ECF_A8R8G8B8);
    // Words are A8R8G8B8. The first PNG pixel, bytes 10, 20, 30, 40 as R, G, B, A, becomes 0x28
    // (40) in the top byte, then 0x0A, 0x14 and 0x1E, giving 0x280A141E.
    EXPECT_EQ(TexturePixels(rgba),
              (std::vector<std::uint32_t>{0x280A141Eu, 0x50323C46u, 0x785A646Eu, 0xA0828C96u}));
    irr::video::ITexture* green = device.Driver()->getTexture(folder.Path("green.tga").c_str());
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(TexturePixels(green), std::vector<std::uint32_t>(3, 0xFF00FF00u));
}

// Every pixel of this picture has the key colour, so after makeColorKeyTexture every extracted
// pixel should be transparent. This shows extraction reads the texture as it is now, not the file
// it came from.
TEST(PixelTextures, WhatALoaderDoesToATextureEndsUpInItsPixels) {
    NullDevice device;
    TempFolder folder;
    folder.Write("key.tga", test::TgaBytes(2, 2, 0, 255, 0));
    irr::video::ITexture* texture = device.Driver()->getTexture(folder.Path("key.tga").c_str());
    ASSERT_NE(texture, nullptr);
    device.Driver()->makeColorKeyTexture(texture, SColor(255, 0, 255, 0));
    SPictureAnswer picture;
    std::string reason;
    ASSERT_TRUE(ExtractPicture(texture, picture, reason)) << reason;
    // Shifting right by 24 leaves the alpha byte of an A8R8G8B8 word.
    for (std::uint32_t pixel : picture.pixels)
        EXPECT_EQ(pixel >> 24, 0u);
}

TEST(PictureAnswer, APictureComesBackAsATextureOfItsNameAndPixels) {
    // One device loads and extracts, and a second builds from the decoded answer. A match
    // therefore comes from the answer's bytes, not from a texture shared between them.
    NullDevice probe;
    TempFolder folder;
    folder.Write("p.png", testimages::EncodePng(3, 2, 4, Noise(3, 2, 4)));
    irr::video::ITexture* loaded = probe.Driver()->getTexture(folder.Path("p.png").c_str());
    ASSERT_NE(loaded, nullptr);
    SPictureAnswer picture;
    std::string reason;
    ASSERT_TRUE(ExtractPicture(loaded, picture, reason)) << reason;
    // The answer's name is the texture's path as Irrlicht stores it, which the built texture must
    // carry too.
    EXPECT_EQ(picture.name, std::string(loaded->getName().getPath().c_str()));
    EXPECT_EQ(picture.width, 3u);
    EXPECT_EQ(picture.height, 2u);

    SPictureAnswer decoded;
    ASSERT_TRUE(RoundTrip([&](CAnswerWriter& w) { EncodePicture(picture, w); },
                          [&](CAnswerReader& r) { return DecodePicture(r, decoded); }, reason))
        << reason;
    NullDevice engine;
    // BuildTexture registers the decoded picture with the engine device's driver under the
    // picture's name.
    irr::video::ITexture* built = BuildTexture(engine.Driver(), decoded);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->getName().getPath(), loaded->getName().getPath());
    EXPECT_EQ(built->getSize(), loaded->getSize());
    EXPECT_EQ(TexturePixels(built), TexturePixels(loaded));
    // The driver's texture of that name is used again, as Irrlicht's getTexture finds it.
    const irr::u32 textures = engine.Driver()->getTextureCount();
    EXPECT_EQ(BuildTexture(engine.Driver(), decoded), built);
    EXPECT_EQ(engine.Driver()->getTextureCount(), textures);
}

// The test texture answers lock with null, and extraction is expected to fail with a reason naming
// the missing pixels rather than return an empty picture.
TEST(PictureAnswer, ATextureWithoutPixelsIsNotAnswered) {
    // A texture made outside the null driver's replacement keeps nothing to answer.
    class CNoPixels : public irr::video::ITexture {
    public:
        CNoPixels() : ITexture("none.png") {}
        void* lock(irr::video::E_TEXTURE_LOCK_MODE, irr::u32) override { return nullptr; }
        void unlock() override {}
        const irr::core::dimension2d<irr::u32>& getOriginalSize() const override { return size_; }
        const irr::core::dimension2d<irr::u32>& getSize() const override { return size_; }
        irr::video::E_DRIVER_TYPE getDriverType() const override { return irr::video::EDT_NULL; }
        irr::video::ECOLOR_FORMAT getColorFormat() const override { return irr::video::ECF_A8R8G8B8; }
        // A pitch of 8 matches two A8R8G8B8 pixels per row of the 2x2 size.
        irr::u32 getPitch() const override { return 8; }
        void regenerateMipMapLevels(void*) override {}

    private:
        irr::core::dimension2d<irr::u32> size_{2, 2};
    };
    CNoPixels texture;
    SPictureAnswer picture;
    std::string reason;
    EXPECT_FALSE(ExtractPicture(&texture, picture, reason));
    EXPECT_NE(reason.find("keeps no pixels"), std::string::npos) << reason;
}

// A material with every field away from its default, a texture in layers 0 and 2.
irr::video::SMaterial UnusualMaterial(irr::video::ITexture* texture) {
    // Starts from a default SMaterial and changes each field, so a field the answer drops would
    // come back as its default and show as a mismatch.
    irr::video::SMaterial m;
    m.MaterialType = irr::video::EMT_LIGHTMAP_M4;
    m.AmbientColor = SColor(1, 2, 3, 4);
    m.DiffuseColor = SColor(5, 6, 7, 8);
    m.EmissiveColor = SColor(9, 10, 11, 12);
    m.SpecularColor = SColor(13, 14, 15, 16);
    m.Shininess = 17.5f;
    m.MaterialTypeParam = 0.25f;
    m.MaterialTypeParam2 = -3.0f;
    m.Thickness = 2.5f;
    m.ZBuffer = irr::video::ECFN_ALWAYS;
    m.AntiAliasing = 3;
    // Two flags together, so the mask is not any single enum value and must survive as a bit
    // combination.
    m.ColorMask = irr::video::ECP_RED | irr::video::ECP_ALPHA;
    m.ColorMaterial = irr::video::ECM_SPECULAR;
    m.BlendOperation = irr::video::EBO_MAX;
    m.PolygonOffsetFactor = 5;
    m.PolygonOffsetDirection = irr::video::EPO_BACK;
    m.Wireframe = true;
    m.PointCloud = true;
    m.GouraudShading = false;
    m.Lighting = false;
    m.ZWriteEnable = false;
    m.BackfaceCulling = false;
    m.FrontfaceCulling = true;
    m.FogEnable = true;
    m.NormalizeNormals = true;
    m.UseMipMaps = false;
    m.TextureLayer[0].Texture = texture;
    m.TextureLayer[0].TextureWrapU = irr::video::ETC_MIRROR;
    m.TextureLayer[0].TextureWrapV = irr::video::ETC_CLAMP_TO_BORDER;
    m.TextureLayer[0].BilinearFilter = false;
    m.TextureLayer[0].TrilinearFilter = true;
    m.TextureLayer[0].AnisotropicFilter = 8;
    m.TextureLayer[0].LODBias = -4;
    // A scale of 2 by 3 makes layer 0's texture matrix differ from identity, so the matrix must
    // really be carried. Layer 1 is left alone and is later checked to stay identity.
    irr::core::matrix4 scale;
    scale.setTextureScale(2, 3);
    m.TextureLayer[0].setTextureMatrix(scale);
    // The same texture in a second layer checks that the answer keeps one picture and points both
    // layers at it.
    m.TextureLayer[2].Texture = texture;
    return m;
}

TEST(MaterialAnswer, EveryFieldOfAMaterialComesBack) {
    NullDevice probe;
    TempFolder folder;
    folder.Write("t.tga", test::TgaBytes(2, 2, 200, 100, 50));
    irr::video::ITexture* texture = probe.Driver()->getTexture(folder.Path("t.tga").c_str());
    ASSERT_NE(texture, nullptr);
    const irr::video::SMaterial material = UnusualMaterial(texture);

    SMeshAnswer answer;
    std::string reason;
    // AddMaterial returns the material's index in answer.materials, and 0 for the first one added.
    ASSERT_EQ(AddMaterial(material, answer, reason), 0) << reason;
    // The same material again is the same index; its texture is one picture.
    EXPECT_EQ(AddMaterial(material, answer, reason), 0);
    ASSERT_EQ(answer.pictures.size(), 1u);
    EXPECT_EQ(answer.materials[0].layers[2].picture, 0);
    // An empty layer gets picture -1, not a reference to picture 0.
    EXPECT_EQ(answer.materials[0].layers[1].picture, -1);
    irr::video::SMaterial plain;
    // The default material differs from the first, so it is stored as a new entry with index 1.
    EXPECT_EQ(AddMaterial(plain, answer, reason), 1);

    SMaterialAnswer decoded;
    ASSERT_TRUE(RoundTrip([&](CAnswerWriter& w) { EncodeMaterial(answer.materials[0], w); },
                          [&](CAnswerReader& r) { return DecodeMaterial(r, decoded, 1); }, reason))
        << reason;
    // Picture index 0 maps to the probe's own texture, so the built material's texture pointers
    // can equal the original's and the whole-material comparison holds.
    const irr::video::SMaterial built = BuildMaterial(decoded, {texture});
    // SMaterial offers operator!=, so equality is tested as not unequal.
    EXPECT_FALSE(built != material);
    // Bit fields SMaterial's comparison leaves out.
    EXPECT_EQ(built.ColorMask, material.ColorMask);
    EXPECT_EQ(built.BlendOperation, material.BlendOperation);
    EXPECT_EQ(built.PolygonOffsetFactor, material.PolygonOffsetFactor);
    EXPECT_EQ(built.PolygonOffsetDirection, material.PolygonOffsetDirection);
    EXPECT_EQ(built.TextureLayer[0].LODBias, -4);
    EXPECT_EQ(built.getTextureMatrix(0), material.getTextureMatrix(0));
    EXPECT_EQ(built.getTextureMatrix(1), irr::core::IdentityMatrix);
    // The plain material is built straight from the answer, without passing through bytes.
    const irr::video::SMaterial builtPlain = BuildMaterial(answer.materials[1], {texture});
    EXPECT_FALSE(builtPlain != plain);
}

template <class Buffer, class Vertex>
Buffer* FilledBuffer(const std::vector<Vertex>& vertices, const std::vector<irr::u16>& indices) {
    // The buffer is created with new and handed to the caller, who drops it when done.
    auto* buffer = new Buffer;
    for (const Vertex& v : vertices)
        buffer->Vertices.push_back(v);
    for (irr::u16 i : indices)
        buffer->Indices.push_back(i);
    // The box is recomputed from the vertices, so the round trip must carry a box that matches
    // them.
    buffer->recalculateBoundingBox();
    // The vertex and index hints are set to different non-default values, so swapping them in the
    // answer would show.
    buffer->setHardwareMappingHint(irr::scene::EHM_STATIC, irr::scene::EBT_VERTEX);
    buffer->setHardwareMappingHint(irr::scene::EHM_STREAM, irr::scene::EBT_INDEX);
    // A non-default diffuse colour makes the buffer's material something the answer must carry
    // back.
    buffer->getMaterial().DiffuseColor = SColor(255, 1, 2, 3);
    return buffer;
}

// Whether two buffers hold the same vertices (byte for byte), indices, box, hints and material.
void ExpectSameBuffer(irr::scene::IMeshBuffer* a, irr::scene::IMeshBuffer* b) {
    // Type and count are asserted before the memcmp calls, so both buffers span the same number of
    // bytes. A failed assert returns from this function early.
    ASSERT_EQ(a->getVertexType(), b->getVertexType());
    ASSERT_EQ(a->getVertexCount(), b->getVertexCount());
    const std::size_t vertexBytes =
        irr::video::getVertexPitchFromType(a->getVertexType()) * a->getVertexCount();
    EXPECT_EQ(std::memcmp(a->getVertices(), b->getVertices(), vertexBytes), 0);
    ASSERT_EQ(a->getIndexType(), b->getIndexType());
    ASSERT_EQ(a->getIndexCount(), b->getIndexCount());
    // For the 32-bit case below, three indices compare 12 bytes. Sixteen-bit indices take 2 bytes
    // each.
    const std::size_t indexBytes = (a->getIndexType() == irr::video::EIT_16BIT ? 2 : 4) * a->getIndexCount();
    EXPECT_EQ(std::memcmp(a->getIndices(), b->getIndices(), indexBytes), 0);
    EXPECT_EQ(a->getBoundingBox(), b->getBoundingBox());
    EXPECT_EQ(a->getHardwareMappingHint_Vertex(), b->getHardwareMappingHint_Vertex());
    EXPECT_EQ(a->getHardwareMappingHint_Index(), b->getHardwareMappingHint_Index());
    // The material is compared only through operator!=, so fields that comparison leaves out are
    // not checked here.
    EXPECT_FALSE(a->getMaterial() != b->getMaterial());
}

void ExpectBufferRoundTrip(irr::scene::IMeshBuffer* original) {
    SMeshAnswer answer;
    SBufferAnswer buffer;
    std::string reason;
    // Extraction fills buffer and adds the buffer's material to answer.materials.
    ASSERT_TRUE(ExtractBuffer(original, answer, buffer, reason)) << reason;
    SBufferAnswer decoded;
    ASSERT_TRUE(RoundTrip([&](CAnswerWriter& w) { EncodeBuffer(buffer, w); },
                          [&](CAnswerReader& r) { return DecodeBuffer(r, decoded, answer.materials.size()); },
                          reason))
        << reason;
    std::vector<irr::video::SMaterial> materials;
    for (const SMaterialAnswer& m : answer.materials)
        materials.push_back(BuildMaterial(m, {}));
    irr::scene::IMeshBuffer* built = BuildBuffer(decoded, materials);
    ASSERT_NE(built, nullptr);
    ExpectSameBuffer(built, original);
    // The built buffer is dropped only after the comparison.
    built->drop();
}

TEST(BufferAnswer, BuffersOfEveryVertexTypeAndIndexWidthComeBack) {
    using irr::video::S3DVertex;
    // Two triangles over four vertices, sharing vertices 1 and 2.
    const std::vector<irr::u16> indices{0, 1, 2, 2, 1, 3};
    std::vector<S3DVertex> standard;
    // Each vertex differs through i in position, colour and texture coordinate, so reordered or
    // mixed-up vertices fail the byte comparison.
    for (int i = 0; i < 4; ++i)
        standard.emplace_back(float(i), float(i * i), -1.5f, 0, 1, 0, SColor(255, i, 2 * i, 3 * i), 0.5f * i,
                              0.25f);
    auto* plain = FilledBuffer<irr::scene::SMeshBuffer>(standard, indices);
    ExpectBufferRoundTrip(plain);
    plain->drop();

    std::vector<irr::video::S3DVertex2TCoords> twoCoords;
    for (int i = 0; i < 4; ++i)
        twoCoords.emplace_back(float(i), 2, 3, SColor(0x80FFFFFF), 0.1f * i, 0.2f, 0.3f, 0.4f * i);
    auto* lightmapped = FilledBuffer<irr::scene::SMeshBufferLightMap>(twoCoords, indices);
    ExpectBufferRoundTrip(lightmapped);
    lightmapped->drop();

    std::vector<irr::video::S3DVertexTangents> tangents;
    for (int i = 0; i < 4; ++i)
        tangents.emplace_back(float(i), 1, 2, 0, 0, 1, SColor(0xFF102030), 0.5f, 0.5f * i, 1, 0, 0, 0, 1, 0);
    auto* tangent = FilledBuffer<irr::scene::SMeshBufferTangents>(tangents, indices);
    ExpectBufferRoundTrip(tangent);
    tangent->drop();

    // 32-bit indices, past what 16 bits hold.
    auto* wide = new irr::scene::CDynamicMeshBuffer(irr::video::EVT_STANDARD, irr::video::EIT_32BIT);
    for (irr::u32 i = 0; i < 70000; ++i)
        wide->getVertexBuffer().push_back(S3DVertex(float(i), 0, 0, 0, 0, 1, SColor(0xFFFFFFFF), 0, 0));
    for (irr::u32 i : {0u, 69999u, 65536u})
        wide->getIndexBuffer().push_back(i);
    wide->recalculateBoundingBox();
    // This buffer keeps its default hints and material, unlike the FilledBuffer ones.
    ExpectBufferRoundTrip(wide);
    wide->drop();
}

}  // namespace
}  // namespace kove
