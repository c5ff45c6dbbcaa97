// The animated parts of the probe's answer against plain Irrlicht on its null device: an
// MD2 model, a Quake 3 model and skinned meshes (.x, .b3d) loaded by Irrlicht, put into
// an answer, sent as bytes, checked and built again must animate to the same bytes as the
// meshes Irrlicht loaded; damaged answers are refused with their reason.
#include "kove/irrlicht/gate/format/AnimationAnswer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <irrlicht.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "IrrlichtFixtures.h"
#include "MeshFormatFixtures.h"
#include "TempFolder.h"
#include "kove/irrlicht/gate/engine/AnimationDecoding.h"
#include "kove/irrlicht/gate/engine/MeshBuilding.h"
#include "kove/irrlicht/gate/engine/MeshDecoding.h"
#include "kove/irrlicht/gate/probe/AnimationExtraction.h"
#include "kove/irrlicht/gate/probe/MeshExtraction.h"

namespace kove {
namespace {

using irr::core::vector3df;
using test::Bytes;
using testing::HasSubstr;

// --- Files built in code ---

struct SMd2Frame {
    std::string name;
    float scale[3];
    float translate[3];
    std::vector<std::array<std::uint8_t, 4>> vertices;  // x, y, z, normal index
};

// An MD2 model: a quad of two triangles over four vertices, in seven key frames named
// as exporters name them (stand01..., run01..., death01), every frame moving every vertex
// and turning its normal.
std::string Md2Model() {
    std::vector<SMd2Frame> frames;
    const char* names[] = {"stand01", "stand02", "stand03", "run01", "run02", "run03", "death01"};
    for (int k = 0; k < 7; ++k) {
        SMd2Frame frame{names[k], {0.5f + 0.1f * k, 0.25f, 1.5f - 0.2f * k}, {-3.0f + k, 0.0f, 2.5f * k}, {}};
        for (int i = 0; i < 4; ++i)
            frame.vertices.push_back({static_cast<std::uint8_t>((i * 60 + k * 17) % 256),
                                      static_cast<std::uint8_t>((i * 33 + k * 91) % 256),
                                      static_cast<std::uint8_t>((255 - i * 40 - k * 9) % 256),
                                      static_cast<std::uint8_t>((i * 31 + k * 13) % 162)});
        frames.push_back(frame);
    }
    const int numVertices = 4, numSt = 4, numTris = 2, numFrames = static_cast<int>(frames.size());
    const int frameSize = 40 + 4 * numVertices;
    const int ofsSkins = 68, ofsSt = ofsSkins, ofsTris = ofsSt + 4 * numSt,
              ofsFrames = ofsTris + 12 * numTris;
    const int ofsGlCmds = ofsFrames + frameSize * numFrames, ofsEnd = ofsGlCmds + 4;
    Bytes out;
    out.Text("IDP2", 4).I32(8).I32(64).I32(32).I32(frameSize).I32(0).I32(numVertices).I32(numSt).I32(numTris);
    out.I32(1).I32(numFrames).I32(ofsSkins).I32(ofsSt).I32(ofsTris).I32(ofsFrames).I32(ofsGlCmds).I32(ofsEnd);
    out.U16(0).U16(0).U16(63).U16(0).U16(63).U16(31).U16(0).U16(31);
    out.U16(0).U16(1).U16(2).U16(0).U16(1).U16(2);
    out.U16(0).U16(2).U16(3).U16(0).U16(2).U16(3);
    for (const SMd2Frame& frame : frames) {
        for (float s : frame.scale)
            out.F32(s);
        for (float t : frame.translate)
            out.F32(t);
        out.Text(frame.name, 16);
        for (const auto& v : frame.vertices)
            out.U8(v[0]).U8(v[1]).U8(v[2]).U8(v[3]);
    }
    out.I32(0);
    return out.data;
}

// A Blitz3D model skinned to three joints: a quad whose root joint turns over three keys
// and holds two corners and part of a third, an arm joint that moves and scales from its
// first frame (which Irrlicht's loader takes as frame -1), and a leg joint that turns;
// two corners are held by two joints each, in shares that do not add up to 1.
std::string B3dSkinned() {
    using test::meshformat::ChunkB3d;
    Bytes vertices, triangles, rootBones, armBones, rootKeys, armKeys, rootNode, armNode, legNode;
    vertices.I32(0).I32(0).I32(0);
    const float corners[4][3] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 1}, {0, 4, 1}};
    for (const auto& c : corners)
        vertices.F32(c[0]).F32(c[1]).F32(c[2]);
    triangles.I32(-1).I32(0).I32(1).I32(2).I32(0).I32(2).I32(3);
    rootBones.I32(0).F32(1).I32(1).F32(1).I32(3).F32(0.5f);
    armBones.I32(2).F32(1).I32(3).F32(0.25f);
    rootKeys.I32(4);  // rotations, as w, x, y, z
    const int rootFrames[3] = {1, 5, 11};
    for (int k = 0; k < 3; ++k) {
        const float half = 0.3f * static_cast<float>(k);
        rootKeys.I32(rootFrames[k]).F32(std::cos(half)).F32(0).F32(std::sin(half)).F32(0);
    }
    armKeys.I32(1 | 2);  // positions and scales
    const int armFrames[3] = {0, 4, 11};
    for (int k = 0; k < 3; ++k)
        armKeys.I32(armFrames[k]).F32(0.5f * k).F32(1.0f).F32(-0.25f * k).F32(1.0f + 0.1f * k).F32(1).F32(1);
    armNode.Append(std::string("arm", 4))
        .F32(0)
        .F32(4)
        .F32(0)
        .F32(1)
        .F32(1)
        .F32(1)
        .F32(1)
        .F32(0)
        .F32(0)
        .F32(0);
    armNode.Append(ChunkB3d("BONE", armBones.data)).Append(ChunkB3d("KEYS", armKeys.data));
    legNode.Append(std::string("leg", 4))
        .F32(4)
        .F32(0)
        .F32(0)
        .F32(1)
        .F32(1)
        .F32(1)
        .F32(1)
        .F32(0)
        .F32(0)
        .F32(0);
    legNode.Append(ChunkB3d("BONE", Bytes().I32(3).F32(0.3f).I32(1).F32(0.7f).data));
    legNode.Append(ChunkB3d(
        "KEYS",
        Bytes().I32(4).I32(1).F32(1).F32(0).F32(0).F32(0).I32(11).F32(0.8f).F32(0.6f).F32(0).F32(0).data));
    const std::string mesh = ChunkB3d(
        "MESH", Bytes().I32(-1).data + ChunkB3d("VRTS", vertices.data) + ChunkB3d("TRIS", triangles.data));
    rootNode.Append(std::string("root", 5))
        .F32(0)
        .F32(0)
        .F32(0)
        .F32(1)
        .F32(1)
        .F32(1)
        .F32(1)
        .F32(0)
        .F32(0)
        .F32(0);
    rootNode.Append(mesh).Append(ChunkB3d("BONE", rootBones.data)).Append(ChunkB3d("KEYS", rootKeys.data));
    rootNode.Append(ChunkB3d("NODE", armNode.data)).Append(ChunkB3d("NODE", legNode.data));
    rootNode.Append(ChunkB3d("ANIM", Bytes().I32(0).I32(11).F32(20.0f).data));
    return ChunkB3d("BB3D", Bytes().I32(1).data + ChunkB3d("NODE", rootNode.data));
}

// The cube's normals (out from its middle) and texture coordinates, so that Irrlicht's
// .x loader leaves none of its vertices' fields unset.
std::string XCubeNormalsAndCoordinates() {
    using test::meshformat::kCubeCorners;
    using test::meshformat::kCubeTriangles;
    std::string normals = "MeshNormals {\n8;\n", coordinates = "MeshTextureCoords {\n8;\n";
    for (int i = 0; i < 8; ++i) {
        const auto& c = kCubeCorners[i];
        const char* end = i < 7 ? ";,\n" : ";;\n";
        normals += std::to_string(c[0] - 0.5f) + ";" + std::to_string(c[1] - 0.5f) + ";" +
                   std::to_string(c[2] - 0.5f) + end;
        coordinates += std::to_string(c[0]) + ";" + std::to_string(c[1]) + end;
    }
    normals += "12;\n";
    for (int i = 0; i < 12; ++i) {
        const auto& t = kCubeTriangles[i];
        normals += "3;" + std::to_string(t[0]) + "," + std::to_string(t[1]) + "," + std::to_string(t[2]) +
                   (i < 11 ? ";,\n" : ";;\n");
    }
    return normals + "}\n" + coordinates + "}\n";
}

// A Milkshape 3D model (version 4) skinned to two joints: a quad whose corners follow a
// root joint that turns and moves over two keys, or a tip joint 8 units out (named its
// child by the root's name) that turns further over one key.
std::string Ms3dSkinned() {
    Bytes out;
    out.Text("MS3D000000", 10).I32(4);
    const float corners[4][3] = {{0, 0, 0}, {8, 0, 0}, {8, 8, 0}, {0, 8, 0}};
    const std::uint8_t bones[4] = {0, 1, 1, 0};
    out.U16(4);
    for (int i = 0; i < 4; ++i)
        out.U8(0).F32(corners[i][0]).F32(corners[i][1]).F32(corners[i][2]).U8(bones[i]).U8(1);
    const std::uint16_t triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
    out.U16(2);
    for (const auto& t : triangles) {
        out.U16(0).U16(t[0]).U16(t[1]).U16(t[2]);
        for (int i = 0; i < 3; ++i)
            out.F32(0).F32(0).F32(1);
        for (int i = 0; i < 3; ++i)
            out.F32(corners[t[i]][0] / 8);
        for (int i = 0; i < 3; ++i)
            out.F32(corners[t[i]][1] / 8);
        out.U8(1).U8(0);
    }
    out.U16(1).U8(0).Text("quad", 32).U16(2).U16(0).U16(1).U8(0xFF);
    out.U16(0);                  // materials
    out.F32(24).F32(0).I32(48);  // frames per second, current time, frames
    out.U16(2);                  // joints: flags, name, parent, rotation, translation, key counts
    out.U8(0).Text("root", 32).Text("", 32).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).U16(2).U16(2);
    out.F32(0.5f).F32(0).F32(0).F32(0).F32(2.0f).F32(0).F32(0.8f).F32(0);  // rotation keys
    out.F32(0.5f).F32(0).F32(0).F32(0).F32(2.0f).F32(1).F32(2).F32(0);     // translation keys
    out.U8(0).Text("tip", 32).Text("root", 32).F32(0).F32(0).F32(0.3f).F32(8).F32(0).F32(0).U16(1).U16(0);
    out.F32(1.0f).F32(0).F32(0).F32(0.5f);
    return out.data;
}

// A text .x cube without skin weights in the frame of an arm joint, which Irrlicht moves
// as a whole (an attached mesh): the arm stands 2 units out and turns and rises over
// three keys of a 20-frame animation.
std::string XRigidAnimated() {
    using test::meshformat::XCubeLists;
    using test::meshformat::XIdentity;
    using test::meshformat::XMaterialList;
    const std::string arm =
        "Frame Arm {\nFrameTransformMatrix {\n1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,"
        "2.0,0.0,0.0,1.0;;\n}\nMesh Box {\n" +
        XCubeLists() + XMaterialList() + XCubeNormalsAndCoordinates() + "}\n}\n";
    const std::string animation =
        "AnimationSet Swing {\nAnimation {\n{ Arm }\n"
        "AnimationKey "
        "{\n0;\n3;\n0;4;1.0,0.0,0.0,0.0;;,\n10;4;0.8,0.0,0.6,0.0;;,\n20;4;0.6,0.0,0.8,0.0;;;\n}\n"
        "AnimationKey {\n2;\n2;\n0;3;2.0,0.0,0.0;;,\n20;3;2.0,1.5,0.0;;;\n}\n}\n}\n";
    return "xof 0303txt 0032\nFrame Base {\n" + XIdentity() + arm + "}\n" + animation;
}

// The animated .x cube with one more weight of its hand joint, naming vertex 100 of eight.
std::string XWithFarWeight() {
    std::string text = test::meshformat::XDeclDataAnimated()[0].second;
    const std::string hand = "2;\n3,7;\n1.0,1.0;\n";
    const auto at = text.find(hand);
    if (at == std::string::npos) return {};
    return text.replace(at, hand.size(), "3;\n3,7,100;\n1.0,1.0,1.0;\n");
}

// A Quake 3 model of three key frames and two tags (tag_head, tag_weapon): a triangle
// and a quad, every vertex moving and turning its normal from frame to frame (packed
// normal 0, 0 among them: a normal whose x and y are zeros of either sign), the tags
// moving and turning by rotations near each other (Irrlicht then blends them linearly),
// far apart, and on opposite sides (it then turns the first the short way round).
// halfTurn: tag_weapon's first rotation is a half turn whose matrix's last row is
// (0, 0, -1).
std::string Md3Model(bool halfTurn = false) {
    const int frames = 3, tags = 2, header = 108, surfaceHeader = 108, tagBytes = 112;
    const int vertexCounts[2] = {3, 4};
    const std::vector<std::array<int, 3>> triangles[2] = {{{0, 1, 2}}, {{0, 1, 2}, {0, 2, 3}}};
    // The third row of each tag's rotation, which is all Irrlicht reads of it.
    float rows[frames][tags][3] = {{{0.0f, 0.3f, 1.0f}, {0.2f, -0.1f, 0.9f}},
                                   {{0.4f, 0.9f, -0.8f}, {0.21f, -0.08f, 0.92f}},
                                   {{-0.5f, -0.8f, -0.95f}, {-0.6f, 0.7f, 0.1f}}};
    if (halfTurn) {
        rows[0][1][0] = rows[0][1][1] = 0.0f;
        rows[0][1][2] = -1.0f;
    }
    const int surfaces = header + frames * tags * tagBytes;
    Bytes body;
    for (int s = 0; s < 2; ++s) {
        const int n = vertexCounts[s], t = static_cast<int>(triangles[s].size());
        const int ofsTriangles = surfaceHeader, ofsSt = ofsTriangles + 12 * t, ofsVertices = ofsSt + 8 * n,
                  ofsEnd = ofsVertices + 8 * n * frames;
        body.Text("IDP3", 4).Text(s == 0 ? "triangle" : "quad", 68).I32(frames).I32(0).I32(n).I32(t);
        body.I32(ofsTriangles).I32(ofsSt).I32(ofsSt).I32(ofsVertices).I32(ofsEnd);
        for (const auto& triangle : triangles[s])
            body.I32(triangle[0]).I32(triangle[1]).I32(triangle[2]);
        for (int i = 0; i < n; ++i)
            body.F32(0.25f * i).F32(1.0f - 0.125f * i * s);
        for (int k = 0; k < frames; ++k)
            for (int i = 0; i < n; ++i)
                body.U16(static_cast<std::uint16_t>(static_cast<std::int16_t>(i * 37 + k * 50 - 60 + s * 11)))
                    .U16(static_cast<std::uint16_t>(static_cast<std::int16_t>(7 - i * 23 + k * 19)))
                    .U16(static_cast<std::uint16_t>(static_cast<std::int16_t>(k * k * 13 - i * 5 + s)))
                    .U8(static_cast<std::uint8_t>((i * 61 + k * 97 + s * 13) % 256))
                    .U8(static_cast<std::uint8_t>((i * 29 + k * 71) % 256));
    }
    Bytes out;
    out.Text("IDP3", 4).I32(15).Text("model.md3", 68);
    out.I32(frames).I32(tags).I32(2).I32(0).I32(header).I32(header).I32(surfaces);
    out.I32(surfaces + static_cast<int>(body.Size()));
    for (int k = 0; k < frames; ++k) {
        for (int t = 0; t < tags; ++t) {
            out.Text(t == 0 ? "tag_head" : "tag_weapon", 64);
            out.F32(2.0f * t + 1.5f * k).F32(-0.75f * k).F32(3.0f + t - 0.5f * k);
            out.F32(1).F32(0).F32(0).F32(0).F32(1).F32(0);
            for (float m : rows[k][t])
                out.F32(m);
        }
    }
    return out.data + body.data;
}

// --- Plain Irrlicht and the answer's way side by side ---

class AnimationAnswerTest : public testing::Test {
protected:
    void SetUp() override {
        device_ = irr::createDevice(irr::video::EDT_NULL);
        ASSERT_NE(device_, nullptr);
        device_->getLogger()->setLogLevel(irr::ELL_NONE);
        smgr_ = device_->getSceneManager();
    }
    void TearDown() override {
        if (device_) device_->drop();
    }

    // The mesh plain Irrlicht loads from the file.
    irr::scene::IAnimatedMesh* LoadPlain(const std::string& name, const std::string& bytes) {
        folder_.Write(name, bytes);
        return smgr_->getMesh(folder_.Path(name).c_str());
    }

    // The mesh as the engine gets it: the probe's answer of the loaded mesh, sent as
    // bytes, read back and checked, and built (null when any step fails).
    irr::scene::IAnimatedMesh* Answered(irr::scene::IAnimatedMesh* loaded, SMeshAnswer& received) {
        SMeshAnswer sent;
        std::string reason;
        EXPECT_TRUE(ExtractMesh(loaded, sent, reason)) << reason;
        CAnswerWriter writer;
        EncodeMesh(sent, writer);
        CAnswerReader reader(writer.Bytes().data(), writer.Bytes().size());
        EXPECT_TRUE(DecodeMesh(reader, received)) << reader.Reason();
        EXPECT_EQ(reader.Left(), 0u);
        if (reader.Failed()) return nullptr;
        return BuildMesh(smgr_, received);
    }

    irr::IrrlichtDevice* device_ = nullptr;
    irr::scene::ISceneManager* smgr_ = nullptr;
    TempFolder folder_;
};

// Byte for byte: vertices, indices and box of every buffer, and the mesh's box.
void ExpectSameMesh(irr::scene::IMesh* plain, irr::scene::IMesh* ours, const std::string& when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(plain->getMeshBufferCount(), ours->getMeshBufferCount());
    for (irr::u32 b = 0; b < plain->getMeshBufferCount(); ++b) {
        irr::scene::IMeshBuffer* p = plain->getMeshBuffer(b);
        irr::scene::IMeshBuffer* o = ours->getMeshBuffer(b);
        ASSERT_EQ(p->getVertexType(), o->getVertexType());
        ASSERT_EQ(p->getVertexCount(), o->getVertexCount());
        ASSERT_EQ(p->getIndexCount(), o->getIndexCount());
        const std::size_t vertexBytes =
            irr::video::getVertexPitchFromType(p->getVertexType()) * p->getVertexCount();
        EXPECT_EQ(std::memcmp(p->getVertices(), o->getVertices(), vertexBytes), 0) << "buffer " << b;
        EXPECT_EQ(std::memcmp(p->getIndices(), o->getIndices(), p->getIndexCount() * 2), 0) << "buffer " << b;
        EXPECT_EQ(p->getBoundingBox(), o->getBoundingBox()) << "buffer " << b;
    }
    EXPECT_EQ(plain->getBoundingBox(), ours->getBoundingBox());
}

// --- MD2 ---

class Md2AnswerTest : public AnimationAnswerTest {
protected:
    void SetUp() override {
        AnimationAnswerTest::SetUp();
        irr::scene::IAnimatedMesh* loaded = LoadPlain("model.md2", Md2Model());
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->getMeshType(), irr::scene::EAMT_MD2);
        plain_ = static_cast<irr::scene::IAnimatedMeshMD2*>(loaded);
        ours_ = Answered(plain_, answer_);
        ASSERT_NE(ours_, nullptr);
    }
    void TearDown() override {
        if (ours_) ours_->drop();
        AnimationAnswerTest::TearDown();
    }

    irr::scene::IAnimatedMeshMD2* plain_ = nullptr;
    SMeshAnswer answer_;
    irr::scene::IAnimatedMesh* ours_ = nullptr;
};

TEST_F(Md2AnswerTest, AnswersItsAnimationsAsIrrlichtsMesh) {
    ASSERT_EQ(ours_->getMeshType(), irr::scene::EAMT_MD2);
    auto* ours = static_cast<irr::scene::IAnimatedMeshMD2*>(ours_);
    EXPECT_EQ(ours->getFrameCount(), plain_->getFrameCount());
    EXPECT_EQ(ours->getFrameCount(), 28u);
    EXPECT_EQ(ours->getAnimationSpeed(), plain_->getAnimationSpeed());
    ASSERT_EQ(ours->getAnimationCount(), 3);
    ASSERT_EQ(ours->getAnimationCount(), plain_->getAnimationCount());
    for (irr::s32 i = 0; i < plain_->getAnimationCount(); ++i) {
        const std::string name = plain_->getAnimationName(i);
        EXPECT_EQ(name, ours->getAnimationName(i));
        irr::s32 plainLoop[3] = {}, ourLoop[3] = {};
        EXPECT_TRUE(plain_->getFrameLoop(name.c_str(), plainLoop[0], plainLoop[1], plainLoop[2]));
        EXPECT_TRUE(ours->getFrameLoop(name.c_str(), ourLoop[0], ourLoop[1], ourLoop[2]));
        EXPECT_THAT(ourLoop, testing::ElementsAreArray(plainLoop)) << name;
    }
    EXPECT_EQ(ours->getAnimationName(3), nullptr);
    EXPECT_EQ(ours->getAnimationName(-1), nullptr);
    irr::s32 begin = -7, end = -7, fps = -7;
    EXPECT_FALSE(ours->getFrameLoop("walk", begin, end, fps));
    EXPECT_EQ(begin, -7);
    for (int type = 0; type < irr::scene::EMAT_COUNT; ++type) {
        irr::s32 plainLoop[3] = {}, ourLoop[3] = {};
        plain_->getFrameLoop(static_cast<irr::scene::EMD2_ANIMATION_TYPE>(type), plainLoop[0], plainLoop[1],
                             plainLoop[2]);
        ours->getFrameLoop(static_cast<irr::scene::EMD2_ANIMATION_TYPE>(type), ourLoop[0], ourLoop[1],
                           ourLoop[2]);
        EXPECT_THAT(ourLoop, testing::ElementsAreArray(plainLoop)) << "type " << type;
    }
}

TEST_F(Md2AnswerTest, InterpolatesToIrrlichtsBytesAtEveryFrame) {
    // As loaded: the loader leaves frame 0 in the buffer.
    ExpectSameMesh(plain_, ours_, "as loaded");
    // Every quarter frame of the whole model, its end included.
    for (irr::s32 frame = 0; frame <= 28; ++frame)
        ExpectSameMesh(plain_->getMesh(frame), ours_->getMesh(frame), "frame " + std::to_string(frame));
    struct SCase {
        irr::s32 frame, start, end;
    };
    const SCase cases[] = {
        {12, 12, 23},  {15, 12, 23},  {21, 12, 23}, {23, 12, 23},  // "run", across its end back to its start
        {22, 12, 23},  {26, 24, 27},  {27, 24, 27},                // "death": a loop of one key frame
        {30, 0, 159},  {150, 0, 159},                              // Quake 2's "stand" on a short model
        {8, 8, 8},     {13, 12, 12},  {27, 0, 0},                  // loops of no length
        {10, 20, 8},                                               // a loop backwards
        {100, -1, -1}, {-5, -1, -1},  {29, 12, 23},                // frames past the end wrap
    };
    for (const SCase& c : cases)
        ExpectSameMesh(plain_->getMesh(c.frame, 255, c.start, c.end),
                       ours_->getMesh(c.frame, 255, c.start, c.end),
                       "frame " + std::to_string(c.frame) + " of " + std::to_string(c.start) + ".." +
                           std::to_string(c.end));
}

// The probe's own load checks animate a mesh before it answers: ours starts where a
// fresh load of Irrlicht's does, and animates as it does.
TEST_F(Md2AnswerTest, MeshAnimatedBeforeItsAnswerStartsAtFrame0) {
    plain_->getMesh(27);
    SMeshAnswer answer;
    irr::scene::IAnimatedMesh* ours = Answered(plain_, answer);
    ASSERT_NE(ours, nullptr);
    irr::scene::IAnimatedMesh* fresh = LoadPlain("again.md2", Md2Model());
    ASSERT_NE(fresh, nullptr);
    ExpectSameMesh(fresh, ours, "as loaded");
    ExpectSameMesh(fresh->getMesh(13), ours->getMesh(13), "frame 13");
    ours->drop();
}

// Where Irrlicht's own mesh would read past its key frames, ours takes the nearest one.
TEST_F(Md2AnswerTest, FramesPastTheKeyFramesTakeTheNearestOne) {
    // The model's end in a loop of no length: the last key frame.
    ours_->getMesh(28, 255, 8, 8);
    ExpectSameMesh(plain_->getMesh(24, 255, 24, 24), ours_, "end in a loop of no length");
    // A loop starting before frame 0 wraps to key frame 0.
    ours_->getMesh(6, 255, -8, 4);
    ExpectSameMesh(plain_->getMesh(6, 255, 0, 4), ours_, "loop from before frame 0");
    ours_->getMesh(-3, 255, -4, -4);
    ExpectSameMesh(plain_->getMesh(0, 255, 0, 0), ours_, "negative loop of no length");
}

TEST_F(Md2AnswerTest, SceneNodeSetsItsAnimationsAndAnimatesIt) {
    irr::scene::IAnimatedMeshSceneNode* plainNode = smgr_->addAnimatedMeshSceneNode(plain_);
    irr::scene::IAnimatedMeshSceneNode* ourNode = smgr_->addAnimatedMeshSceneNode(ours_);
    ASSERT_TRUE(plainNode && ourNode);
    for (const char* name : {"stand", "death", "run"}) {
        EXPECT_TRUE(plainNode->setMD2Animation(name));
        EXPECT_TRUE(ourNode->setMD2Animation(name)) << name;
        EXPECT_EQ(ourNode->getStartFrame(), plainNode->getStartFrame()) << name;
        EXPECT_EQ(ourNode->getEndFrame(), plainNode->getEndFrame()) << name;
        EXPECT_EQ(ourNode->getFrameNr(), plainNode->getFrameNr()) << name;
    }
    EXPECT_FALSE(ourNode->setMD2Animation("walk"));
    // The node plays "run" (set last) in time, around its loop.
    for (irr::u32 time = 1; time < 1500; time += 61) {
        plainNode->OnAnimate(time);
        ourNode->OnAnimate(time);
        ASSERT_EQ(ourNode->getFrameNr(), plainNode->getFrameNr());
        ExpectSameMesh(plain_, ours_, "time " + std::to_string(time));
    }
    EXPECT_TRUE(plainNode->setMD2Animation(irr::scene::EMAT_RUN));
    EXPECT_TRUE(ourNode->setMD2Animation(irr::scene::EMAT_RUN));
    EXPECT_EQ(ourNode->getStartFrame(), plainNode->getStartFrame());
    EXPECT_EQ(ourNode->getEndFrame(), plainNode->getEndFrame());
}

TEST_F(Md2AnswerTest, KeepsHintsBoxAndMaterialFlagsAsIrrlichtsMesh) {
    plain_->setHardwareMappingHint(irr::scene::EHM_STATIC, irr::scene::EBT_INDEX);
    ours_->setHardwareMappingHint(irr::scene::EHM_STATIC, irr::scene::EBT_INDEX);
    EXPECT_EQ(ours_->getMeshBuffer(0)->getHardwareMappingHint_Index(), irr::scene::EHM_STATIC);
    EXPECT_EQ(ours_->getMeshBuffer(0)->getHardwareMappingHint_Vertex(),
              plain_->getMeshBuffer(0)->getHardwareMappingHint_Vertex());
    const irr::u32 changed = ours_->getMeshBuffer(0)->getChangedID_Vertex();
    ours_->setDirty(irr::scene::EBT_VERTEX);
    EXPECT_EQ(ours_->getMeshBuffer(0)->getChangedID_Vertex(), changed + 1);
    ours_->setMaterialFlag(irr::video::EMF_WIREFRAME, true);
    EXPECT_TRUE(ours_->getMeshBuffer(0)->getMaterial().Wireframe);
    EXPECT_EQ(ours_->getMeshBuffer(ours_->getMeshBuffer(0)->getMaterial()), ours_->getMeshBuffer(0));
    EXPECT_EQ(ours_->getMeshBuffer(1), nullptr);
    const irr::core::aabbox3df box(-1, -2, -3, 4, 5, 6);
    ours_->setBoundingBox(box);
    EXPECT_EQ(ours_->getBoundingBox(), box);
}

// --- MD3 ---

class Md3AnswerTest : public AnimationAnswerTest {
protected:
    void SetUp() override {
        AnimationAnswerTest::SetUp();
        irr::scene::IAnimatedMesh* loaded = LoadPlain("model.md3", Md3Model());
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->getMeshType(), irr::scene::EAMT_MD3);
        plain_ = static_cast<irr::scene::IAnimatedMeshMD3*>(loaded);
        irr::scene::IAnimatedMesh* built = Answered(plain_, answer_);
        ASSERT_NE(built, nullptr);
        ASSERT_EQ(built->getMeshType(), irr::scene::EAMT_MD3);
        ours_ = static_cast<irr::scene::IAnimatedMeshMD3*>(built);
    }
    void TearDown() override {
        if (ours_) ours_->drop();
        AnimationAnswerTest::TearDown();
    }

    irr::scene::IAnimatedMeshMD3* plain_ = nullptr;
    SMeshAnswer answer_;
    irr::scene::IAnimatedMeshMD3* ours_ = nullptr;
};

template <class T>
bool SameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

void ExpectSameTag(const irr::scene::SMD3QuaternionTag& plain, const irr::scene::SMD3QuaternionTag& ours,
                   const std::string& when) {
    EXPECT_EQ(plain.Name, ours.Name) << when;
    EXPECT_TRUE(SameBytes(plain.position, ours.position)) << when << ": " << plain.Name.c_str();
    EXPECT_TRUE(SameBytes(plain.rotation, ours.rotation)) << when << ": " << plain.Name.c_str();
}

// The meshes and tag lists of both at the frame and loop, byte for byte.
void ExpectSameFrame(irr::scene::IAnimatedMeshMD3* plain, irr::scene::IAnimatedMeshMD3* ours, irr::s32 frame,
                     irr::s32 start, irr::s32 end, const std::string& settings) {
    const std::string when = settings + ", frame " + std::to_string(frame) + " of " + std::to_string(start) +
                             ".." + std::to_string(end);
    ExpectSameMesh(plain->getMesh(frame, 255, start, end), ours->getMesh(frame, 255, start, end), when);
    irr::scene::SMD3QuaternionTagList* plainTags = plain->getTagList(frame, 255, start, end);
    irr::scene::SMD3QuaternionTagList* ourTags = ours->getTagList(frame, 255, start, end);
    ASSERT_TRUE(plainTags && ourTags) << when;
    ASSERT_EQ(plainTags->size(), ourTags->size()) << when;
    for (irr::u32 i = 0; i < plainTags->size(); ++i)
        ExpectSameTag((*plainTags)[i], (*ourTags)[i], when);
}

// As Irrlicht's loader leaves its MD3 mesh until the first getMesh: the boxes unset,
// indices, colours and texture coordinates in place. It leaves positions and normals as
// the memory held them; ours are at the origin.
void ExpectSameAsLoaded(irr::scene::IMesh* plain, irr::scene::IMesh* ours) {
    EXPECT_EQ(plain->getBoundingBox(), ours->getBoundingBox());
    ASSERT_EQ(plain->getMeshBufferCount(), ours->getMeshBufferCount());
    for (irr::u32 b = 0; b < plain->getMeshBufferCount(); ++b) {
        SCOPED_TRACE("buffer " + std::to_string(b));
        irr::scene::IMeshBuffer* p = plain->getMeshBuffer(b);
        irr::scene::IMeshBuffer* o = ours->getMeshBuffer(b);
        ASSERT_EQ(o->getVertexType(), irr::video::EVT_2TCOORDS);
        ASSERT_EQ(p->getVertexCount(), o->getVertexCount());
        ASSERT_EQ(p->getIndexCount(), o->getIndexCount());
        EXPECT_EQ(std::memcmp(p->getIndices(), o->getIndices(), p->getIndexCount() * 2), 0);
        EXPECT_EQ(p->getBoundingBox(), o->getBoundingBox());
        EXPECT_EQ(p->getMaterial(), o->getMaterial());
        const auto* plainVertices = static_cast<const irr::video::S3DVertex2TCoords*>(p->getVertices());
        const auto* ourVertices = static_cast<const irr::video::S3DVertex2TCoords*>(o->getVertices());
        for (irr::u32 i = 0; i < p->getVertexCount(); ++i) {
            const irr::video::S3DVertex2TCoords& a = plainVertices[i];
            const irr::video::S3DVertex2TCoords& z = ourVertices[i];
            EXPECT_TRUE(SameBytes(a.Color, z.Color) && SameBytes(a.TCoords, z.TCoords) &&
                        SameBytes(a.TCoords2, z.TCoords2))
                << "vertex " << i;
            EXPECT_EQ(z.Pos, vector3df(0, 0, 0)) << "vertex " << i;
            EXPECT_EQ(z.Normal, vector3df(0, 0, 0)) << "vertex " << i;
        }
    }
}

TEST_F(Md3AnswerTest, AnswersAsIrrlichtsMeshAsLoaded) {
    EXPECT_EQ(ours_->getFrameCount(), plain_->getFrameCount());
    EXPECT_EQ(ours_->getFrameCount(), 3u);
    EXPECT_EQ(ours_->getAnimationSpeed(), plain_->getAnimationSpeed());
    ExpectSameAsLoaded(plain_, ours_);
    // The file's own data is not answered.
    EXPECT_EQ(ours_->getOriginalMesh(), nullptr);
    ASSERT_EQ(answer_.md3.tagNames.size(), 2u);
    EXPECT_EQ(answer_.md3.tagNames[1], "tag_weapon");
}

TEST_F(Md3AnswerTest, InterpolatesVerticesAndTagsToIrrlichtsBytes) {
    for (irr::u32 shift : {0u, 1u, 2u, 3u}) {
        for (irr::u32 loopMode : {0u, 1u}) {
            const std::string settings = "shift " + std::to_string(shift) + (loopMode ? ", looping" : "");
            plain_->setInterpolationShift(shift, loopMode);
            ours_->setInterpolationShift(shift, loopMode);
            const auto frames = static_cast<irr::s32>(plain_->getFrameCount());
            ASSERT_EQ(static_cast<irr::s32>(ours_->getFrameCount()), frames) << settings;
            // Loops in which Irrlicht's own mesh reads only its key frames: the whole model
            // (as the default -1, -1 and as numbers), its end, its last frame alone, and
            // backwards; looping, a frame past the end is read past the key frames.
            const std::pair<irr::s32, irr::s32> loops[] = {{-1, -1},
                                                           {0, frames - 1},
                                                           {frames / 3, frames - 1},
                                                           {frames - 1, frames - 1},
                                                           {frames - 1, 0}};
            const irr::s32 last = loopMode ? frames - 1 : frames + 1;
            for (const auto& [start, end] : loops)
                for (irr::s32 frame = -2; frame <= last; ++frame)
                    ExpectSameFrame(plain_, ours_, frame, start, end, settings);
        }
    }
}

TEST_F(Md3AnswerTest, KeepsTheLastFrameAskedForAsIrrlichtsMeshDoes) {
    ExpectSameFrame(plain_, ours_, 1, -1, -1, "shift 0");
    // The same frame and loop asked again after a new shift: the mesh built before.
    plain_->setInterpolationShift(2, 0);
    ours_->setInterpolationShift(2, 0);
    ExpectSameFrame(plain_, ours_, 1, -1, -1, "shift 2, frame asked before");
    ExpectSameFrame(plain_, ours_, 6, -1, -1, "shift 2");
}

// The probe's own load checks animate a mesh before it answers: ours starts where a
// fresh load of Irrlicht's does, and animates as it does.
TEST_F(Md3AnswerTest, MeshAnimatedBeforeItsAnswerStartsAsLoaded) {
    plain_->getMesh(2);
    SMeshAnswer answer;
    irr::scene::IAnimatedMesh* ours = Answered(plain_, answer);
    ASSERT_NE(ours, nullptr);
    irr::scene::IAnimatedMesh* fresh = LoadPlain("again.md3", Md3Model());
    ASSERT_NE(fresh, nullptr);
    ExpectSameAsLoaded(fresh, ours);
    ExpectSameMesh(fresh->getMesh(1), ours->getMesh(1), "frame 1");
    ours->drop();
}

// Irrlicht's loader makes a tag's half turn a rotation that is not a number: the model
// loads through the answer as plain Irrlicht loads it, that rotation included.
TEST_F(AnimationAnswerTest, Md3ModelWithAHalfTurnedTagLoadsAsPlainIrrlichtLoadsIt) {
    irr::scene::IAnimatedMesh* loaded = LoadPlain("turned.md3", Md3Model(true));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getMeshType(), irr::scene::EAMT_MD3);
    auto* plain = static_cast<irr::scene::IAnimatedMeshMD3*>(loaded);
    SMeshAnswer answer;
    irr::scene::IAnimatedMesh* built = Answered(plain, answer);
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(built->getMeshType(), irr::scene::EAMT_MD3);
    auto* ours = static_cast<irr::scene::IAnimatedMeshMD3*>(built);
    for (const irr::s32 frame : {0, 1, 2}) {
        const irr::scene::SMD3QuaternionTagList* plainTags = plain->getTagList(frame, 255, -1, -1);
        const irr::scene::SMD3QuaternionTagList* ourTags = ours->getTagList(frame, 255, -1, -1);
        ASSERT_TRUE(plainTags && ourTags && plainTags->size() == 2 && ourTags->size() == 2);
        if (frame == 0) {
            EXPECT_TRUE(std::isnan((*plainTags)[1].rotation.W));
        }
        for (irr::u32 i = 0; i < 2; ++i)
            ExpectSameTag((*plainTags)[i], (*ourTags)[i], "frame " + std::to_string(frame));
    }
    ours->drop();
}

// Irrlicht's scene node takes any EAMT_MD3 mesh for an IAnimatedMeshMD3: it animates ours
// and places its tags (with the node's own position and rotation) as it does Irrlicht's.
TEST_F(Md3AnswerTest, SceneNodeAnimatesItAndPlacesItsTags) {
    plain_->setInterpolationShift(2, 1);
    ours_->setInterpolationShift(2, 1);
    irr::scene::IAnimatedMeshSceneNode* plainNode = smgr_->addAnimatedMeshSceneNode(plain_);
    irr::scene::IAnimatedMeshSceneNode* ourNode = smgr_->addAnimatedMeshSceneNode(ours_);
    ASSERT_TRUE(plainNode && ourNode);
    for (irr::scene::IAnimatedMeshSceneNode* node : {plainNode, ourNode}) {
        node->setPosition(vector3df(1, 2, 3));
        node->setRotation(vector3df(0, 30, 0));
    }
    EXPECT_EQ(ourNode->getEndFrame(), plainNode->getEndFrame());
    for (irr::u32 time = 1; time < 1500; time += 61) {
        const std::string when = "time " + std::to_string(time);
        for (irr::scene::IAnimatedMeshSceneNode* node : {plainNode, ourNode}) {
            node->OnAnimate(time);
            node->updateAbsolutePosition();
        }
        ASSERT_EQ(ourNode->getFrameNr(), plainNode->getFrameNr()) << when;
        ExpectSameMesh(plain_, ours_, when);
        // The tags the node last asked for (the meshes keep them).
        ExpectSameFrame(plain_, ours_, static_cast<irr::s32>(plainNode->getFrameNr()),
                        plainNode->getStartFrame(), plainNode->getEndFrame(), when);
        // The node's placed tags: it names them none, so "" finds the first.
        for (const char* name : {"", "tag_head"}) {
            const irr::scene::SMD3QuaternionTag* plainTag = plainNode->getMD3TagTransformation(name);
            const irr::scene::SMD3QuaternionTag* ourTag = ourNode->getMD3TagTransformation(name);
            ASSERT_EQ(plainTag == nullptr, ourTag == nullptr) << when << ": " << name;
            if (plainTag) ExpectSameTag(*plainTag, *ourTag, when);
        }
        EXPECT_NE(ourNode->getMD3TagTransformation(""), nullptr) << when;
    }
}

// --- Skinned meshes ---

class SkinAnswerTest : public AnimationAnswerTest {
protected:
    // The skinned mesh plain Irrlicht loads and ours built from its answer. animatedFirst:
    // the probe's mesh is answered after it was animated at its first and last frames, and
    // ours is compared with a second load of plain Irrlicht's.
    void LoadBoth(const std::string& name, const std::string& bytes, bool animatedFirst = false) {
        irr::scene::IAnimatedMesh* loaded = LoadPlain(name, bytes);
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->getMeshType(), irr::scene::EAMT_SKINNED);
        if (animatedFirst) {
            loaded->getMesh(0);
            loaded->getMesh(static_cast<irr::s32>(loaded->getFrameCount()) - 1);
        }
        irr::scene::IAnimatedMesh* built = Answered(loaded, answer_);
        ASSERT_NE(built, nullptr);
        if (animatedFirst) loaded = LoadPlain("again-" + name, bytes);
        plain_ = static_cast<irr::scene::ISkinnedMesh*>(loaded);
        ASSERT_EQ(built->getMeshType(), irr::scene::EAMT_SKINNED);
        ours_ = static_cast<irr::scene::ISkinnedMesh*>(built);
    }
    void TearDown() override {
        if (ours_) ours_->drop();
        AnimationAnswerTest::TearDown();
    }

    // The joints, their places, and where they put the buffers they move whole.
    void ExpectSameJoints() {
        ASSERT_EQ(ours_->getMeshBuffers().size(), plain_->getMeshBuffers().size());
        for (irr::u32 b = 0; b < plain_->getMeshBuffers().size(); ++b)
            EXPECT_EQ(std::memcmp(ours_->getMeshBuffers()[b]->Transformation.pointer(),
                                  plain_->getMeshBuffers()[b]->Transformation.pointer(), 64),
                      0)
                << "buffer " << b;
        ASSERT_EQ(ours_->getJointCount(), plain_->getJointCount());
        for (irr::u32 i = 0; i < plain_->getJointCount(); ++i) {
            EXPECT_STREQ(ours_->getJointName(i), plain_->getJointName(i));
            const irr::scene::ISkinnedMesh::SJoint& p = *plain_->getAllJoints()[i];
            const irr::scene::ISkinnedMesh::SJoint& o = *ours_->getAllJoints()[i];
            ASSERT_EQ(o.Children.size(), p.Children.size()) << p.Name.c_str();
            for (irr::u32 c = 0; c < p.Children.size(); ++c)
                EXPECT_EQ(ours_->getAllJoints().linear_search(o.Children[c]),
                          plain_->getAllJoints().linear_search(p.Children[c]))
                    << p.Name.c_str() << "'s child " << c;
            EXPECT_EQ(o.Weights.size(), p.Weights.size()) << p.Name.c_str();
            EXPECT_EQ(o.PositionKeys.size(), p.PositionKeys.size()) << p.Name.c_str();
            EXPECT_EQ(o.RotationKeys.size(), p.RotationKeys.size()) << p.Name.c_str();
            EXPECT_EQ(o.ScaleKeys.size(), p.ScaleKeys.size()) << p.Name.c_str();
            EXPECT_EQ(std::memcmp(o.GlobalAnimatedMatrix.pointer(), p.GlobalAnimatedMatrix.pointer(), 64), 0)
                << p.Name.c_str();
        }
    }

    // Both meshes at the same frames, whole and between keys, forwards and back.
    void ExpectSameAnimation(irr::u32 frames) {
        ASSERT_EQ(ours_->getFrameCount(), plain_->getFrameCount());
        ASSERT_EQ(frames, plain_->getFrameCount());
        EXPECT_EQ(ours_->getAnimationSpeed(), plain_->getAnimationSpeed());
        EXPECT_EQ(ours_->isStatic(), plain_->isStatic());
        ExpectSameMesh(plain_, ours_, "as loaded");
        ExpectSameJoints();
        const float last = static_cast<float>(frames);
        for (float frame : {0.0f, 2.5f, 3.0f, 7.25f, last / 2, last - 0.5f, last, 1.0f, last + 3}) {
            plain_->animateMesh(frame, 1.0f);
            plain_->skinMesh();
            ours_->animateMesh(frame, 1.0f);
            ours_->skinMesh();
            ExpectSameMesh(plain_, ours_, "frame " + std::to_string(frame));
            ExpectSameJoints();
        }
        for (irr::s32 frame : {5, 0, static_cast<irr::s32>(frames)})
            ExpectSameMesh(plain_->getMesh(frame), ours_->getMesh(frame), "getMesh " + std::to_string(frame));
        // The model does move: its first and last frames differ.
        const irr::core::aabbox3df first = plain_->getMesh(0)->getBoundingBox();
        EXPECT_NE(plain_->getMesh(static_cast<irr::s32>(frames))->getBoundingBox(), first);
    }

    irr::scene::ISkinnedMesh* plain_ = nullptr;
    SMeshAnswer answer_;
    irr::scene::ISkinnedMesh* ours_ = nullptr;
};

TEST_F(SkinAnswerTest, AnimatedXFileAnimatesAsIrrlichts) {
    LoadBoth("wave.x", test::meshformat::XDeclDataAnimated()[0].second);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(answer_.skin.joints.size(), 3u);
    EXPECT_EQ(answer_.skin.joints[0].name, "Root");
    EXPECT_THAT(answer_.skin.joints[0].children, testing::ElementsAre(1));
    EXPECT_FALSE(answer_.skin.joints[2].weights.empty());
    ExpectSameAnimation(24);
}

TEST_F(SkinAnswerTest, B3dModelAnimatesAsIrrlichts) {
    LoadBoth("quad.b3d", B3dSkinned());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(answer_.skin.joints.size(), 3u);
    EXPECT_THAT(answer_.skin.joints[0].children, testing::ElementsAre(1, 2));
    EXPECT_EQ(answer_.animationSpeed, 20.0f);
    // The loader starts the arm's keys at frame -1; finalize() adds one at 0 before it.
    ASSERT_FALSE(answer_.skin.joints[1].positionKeys.empty());
    EXPECT_EQ(answer_.skin.joints[1].positionKeys[1].frame, -1.0f);
    ExpectSameAnimation(10);
}

TEST_F(SkinAnswerTest, Ms3dModelAnimatesAsIrrlichts) {
    LoadBoth("quad.ms3d", Ms3dSkinned());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(answer_.skin.joints.size(), 2u);
    EXPECT_THAT(answer_.skin.joints[0].children, testing::ElementsAre(1));
    EXPECT_EQ(answer_.animationSpeed, 24.0f);
    ExpectSameAnimation(47);
}

TEST_F(SkinAnswerTest, XFileMovingAMeshWholeAnimatesAsIrrlichts) {
    LoadBoth("rigid.x", XRigidAnimated());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(answer_.skin.joints.size(), 2u);
    EXPECT_THAT(answer_.skin.joints[1].attachedMeshes, testing::ElementsAre(0));
    ExpectSameAnimation(20);
}

TEST_F(SkinAnswerTest, StillSkinnedMeshesLoadAsIrrlichts) {
    // Irrlicht's .b3d and .ms3d loaders make skinned meshes of still models too.
    const test::FileSet files[] = {test::meshformat::B3d(), test::meshformat::Ms3d()};
    for (const test::FileSet& file : files) {
        SCOPED_TRACE(file[0].first);
        if (ours_) ours_->drop();
        ours_ = nullptr;
        LoadBoth(file[0].first, file[0].second);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(ours_->isStatic(), plain_->isStatic());
        EXPECT_EQ(ours_->getFrameCount(), plain_->getFrameCount());
        ExpectSameMesh(plain_, ours_, "as loaded");
        ExpectSameJoints();
        ExpectSameMesh(plain_->getMesh(0), ours_->getMesh(0), "frame 0");
    }
}

// The probe's own load checks animate a mesh before it answers: the answer is still of
// the mesh as its loader left it.
TEST_F(SkinAnswerTest, MeshAnimatedBeforeItsAnswerAnimatesAsIrrlichts) {
    LoadBoth("wave.x", test::meshformat::XDeclDataAnimated()[0].second, true);
    ASSERT_FALSE(HasFatalFailure());
    ExpectSameAnimation(24);
    if (ours_) ours_->drop();
    ours_ = nullptr;
    LoadBoth("quad.b3d", B3dSkinned(), true);
    ASSERT_FALSE(HasFatalFailure());
    ExpectSameAnimation(10);
    if (ours_) ours_->drop();
    ours_ = nullptr;
    LoadBoth("rigid.x", XRigidAnimated(), true);
    ASSERT_FALSE(HasFatalFailure());
    ExpectSameAnimation(20);
}

TEST_F(SkinAnswerTest, XFileWhoseWeightNamesAVertexPastTheEndLoadsAsIrrlichts) {
    const std::string x = XWithFarWeight();
    ASSERT_FALSE(x.empty());
    LoadBoth("far.x", x);
    ASSERT_FALSE(HasFatalFailure());
    ExpectSameAnimation(24);
}

TEST_F(SkinAnswerTest, SceneNodeAnimatesItAsIrrlichtsMesh) {
    LoadBoth("wave.x", test::meshformat::XDeclDataAnimated()[0].second);
    ASSERT_FALSE(HasFatalFailure());
    irr::scene::IAnimatedMeshSceneNode* plainNode = smgr_->addAnimatedMeshSceneNode(plain_);
    irr::scene::IAnimatedMeshSceneNode* ourNode = smgr_->addAnimatedMeshSceneNode(ours_);
    ASSERT_TRUE(plainNode && ourNode);
    EXPECT_EQ(ourNode->getJointCount(), plainNode->getJointCount());
    ASSERT_NE(ourNode->getJointNode("Hand"), nullptr);
    for (irr::u32 time = 1; time < 3000; time += 97) {
        plainNode->OnAnimate(time);
        ourNode->OnAnimate(time);
        ASSERT_EQ(ourNode->getFrameNr(), plainNode->getFrameNr());
        ExpectSameMesh(plain_, ours_, "time " + std::to_string(time));
    }
}

// The game's own .x models, which Irrlicht's .x loader makes skinned meshes of: loaded by
// a probe's device, answered, and built on an engine's device of their own.
TEST(GameModelsThroughAnswer, AreTheMeshesPlainIrrlichtLoads) {
    irr::IrrlichtDevice* probe = irr::createDevice(irr::video::EDT_NULL);
    irr::IrrlichtDevice* engine = irr::createDevice(irr::video::EDT_NULL);
    ASSERT_TRUE(probe && engine);
    probe->getLogger()->setLogLevel(irr::ELL_NONE);
    engine->getLogger()->setLogLevel(irr::ELL_NONE);
    int models = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(KOVE_GAME_DIR) / "media/models")) {
        if (entry.path().extension() != ".x") continue;
        ++models;
        SCOPED_TRACE(entry.path().filename().string());
        irr::scene::IAnimatedMesh* loaded = probe->getSceneManager()->getMesh(entry.path().string().c_str());
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->getMeshType(), irr::scene::EAMT_SKINNED);
        SMeshAnswer sent, received;
        std::string reason;
        ASSERT_TRUE(ExtractMesh(loaded, sent, reason)) << reason;
        CAnswerWriter writer;
        EncodeMesh(sent, writer);
        CAnswerReader reader(writer.Bytes().data(), writer.Bytes().size());
        ASSERT_TRUE(DecodeMesh(reader, received)) << reader.Reason();
        irr::scene::IAnimatedMesh* built = BuildMesh(engine->getSceneManager(), received);
        EXPECT_EQ(built->getMeshType(), irr::scene::EAMT_SKINNED);
        EXPECT_EQ(built->getFrameCount(), loaded->getFrameCount());
        ExpectSameMesh(loaded, built, "as loaded");
        for (irr::u32 b = 0; b < loaded->getMeshBufferCount(); ++b) {
            const irr::video::ITexture* plain = loaded->getMeshBuffer(b)->getMaterial().getTexture(0);
            const irr::video::ITexture* ours = built->getMeshBuffer(b)->getMaterial().getTexture(0);
            ASSERT_EQ(ours != nullptr, plain != nullptr) << "buffer " << b;
            if (plain) {
                EXPECT_EQ(ours->getName().getPath(), plain->getName().getPath()) << "buffer " << b;
            }
        }
        for (irr::s32 frame : {0, static_cast<irr::s32>(loaded->getFrameCount()) / 2})
            ExpectSameMesh(loaded->getMesh(frame), built->getMesh(frame), "frame " + std::to_string(frame));
        built->drop();
    }
    EXPECT_GE(models, 10);
    engine->drop();
    probe->drop();
}

// --- Damaged answers ---

// A small answer as the probe sends it: an MD2 model of two key frames over one
// triangle, or a skin of three joints (a root with two children) over two buffers.
SBufferAnswer TriangleBuffer() {
    SBufferAnswer buffer;
    for (int i = 0; i < 3; ++i)
        buffer.standard.emplace_back(static_cast<float>(i), 0.f, 0.f, 0.f, 1.f, 0.f,
                                     irr::video::SColor(255, 255, 255, 255), 0.f, 0.f);
    buffer.indices16 = {0, 1, 2};
    return buffer;
}

SMeshAnswer Md2Answer() {
    SMeshAnswer answer;
    answer.meshType = irr::scene::EAMT_MD2;
    answer.frameCount = 8;
    answer.buffers = {TriangleBuffer()};
    SMd2Answer& md2 = answer.md2;
    md2.keyFrames = 2;
    md2.vertexCount = 3;
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < 3; ++i) {
            md2.positions.emplace_back(static_cast<float>(i + k), 1.f, 2.f);
            md2.normals.emplace_back(0.f, 1.f, 0.f);
        }
        md2.boxes.emplace_back(0.f, 1.f, 2.f, 3.f, 1.f, 2.f);
    }
    md2.animations = {{"stand", 0, 3, 28}, {"run", 4, 7, 28}};
    return answer;
}

SMeshAnswer Md3Answer() {
    SMeshAnswer answer;
    answer.meshType = irr::scene::EAMT_MD3;
    answer.frameCount = 2;
    SBufferAnswer buffer;
    buffer.vertexType = irr::video::EVT_2TCOORDS;
    buffer.twoCoords.resize(3);
    buffer.indices16 = {0, 1, 2};
    answer.buffers = {buffer};
    SMd3Answer& md3 = answer.md3;
    md3.keyFrames = 2;
    md3.vertices = {{{{0, 0, 0}, {0, 0}},
                     {{64, 0, 0}, {10, 20}},
                     {{0, 64, 0}, {30, 40}},
                     {{0, 0, 64}, {0, 0}},
                     {{64, 64, 0}, {50, 60}},
                     {{-64, 0, 64}, {70, 80}}}};
    md3.tagNames = {"tag_head", "tag_weapon"};
    for (int k = 0; k < 2; ++k)
        for (int t = 0; t < 2; ++t)
            md3.tags.push_back({vector3df(1.f * k, 2.f * t, 3.f), irr::core::quaternion(0, 0.6f, 0, 0.8f)});
    return answer;
}

SMeshAnswer SkinAnswer() {
    SMeshAnswer answer;
    answer.meshType = irr::scene::EAMT_SKINNED;
    answer.buffers = {TriangleBuffer(), TriangleBuffer()};
    answer.skin.joints.resize(3);
    SJointAnswer& root = answer.skin.joints[0];
    root.name = "root";
    root.children = {1, 2};
    root.attachedMeshes = {1};
    root.positionKeys = {{0.f, vector3df(0, 0, 0)}, {10.f, vector3df(1, 2, 3)}};
    root.rotationKeys = {{0.f, irr::core::quaternion()}, {10.f, irr::core::quaternion(0, 0, 1, 0)}};
    root.weights = {{0, 0, 1.f}, {0, 1, 0.5f}};
    SJointAnswer& arm = answer.skin.joints[1];
    arm.name = "arm";
    arm.scaleKeys = {{0.f, vector3df(1, 1, 1)}, {10.f, vector3df(2, 2, 2)}};
    arm.weights = {{0, 1, 0.5f}, {0, 2, 1.f}};
    answer.skin.joints[2].name = "leg";
    return answer;
}

// The skin's joints made count in all, those past the root's two children each the
// child of the one before: Irrlicht walks a chain recursively, and finds the roots of any
// joints in time as the square of their number.
void ChainJoints(SMeshAnswer& answer, std::uint64_t count) {
    std::vector<SJointAnswer>& joints = answer.skin.joints;
    joints.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 3; i < joints.size(); ++i) {
        joints[i].name = "link" + std::to_string(i);
        joints[i - 1].children = {static_cast<std::int32_t>(i)};
        joints[i].positionKeys = {{0.f, vector3df(0, 1, 0)}, {10.f, vector3df(0, 2, 0)}};
    }
}

struct SDamage {
    const char* what;
    std::function<void(SMeshAnswer&)> damage;
    const char* reason;
};

// Encodes the answer's animated part (MD2, MD3 or skin).
std::string AnimatedPart(const SMeshAnswer& answer) {
    CAnswerWriter writer;
    if (answer.meshType == irr::scene::EAMT_MD2)
        EncodeMd2(answer.md2, writer);
    else if (answer.meshType == irr::scene::EAMT_MD3)
        EncodeMd3(answer.md3, writer);
    else
        EncodeSkin(answer.skin, writer);
    return writer.Bytes();
}

// Decodes the damaged answer's part the way DecodeMesh does, after its buffers.
bool DecodeDamaged(const SMeshAnswer& damaged, const std::function<void(std::string&)>& cut,
                   std::string& reason) {
    std::string bytes = AnimatedPart(damaged);
    if (cut) cut(bytes);
    SMeshAnswer received = damaged;
    CAnswerReader reader(bytes.data(), bytes.size());
    bool read = false;
    if (damaged.meshType == irr::scene::EAMT_MD2)
        read = DecodeMd2(reader, received.md2, received);
    else if (damaged.meshType == irr::scene::EAMT_MD3)
        read = DecodeMd3(reader, received.md3, received);
    else
        read = DecodeSkin(reader, received.skin, received);
    reason = reader.Reason();
    return read;
}

// Each damage done to a fresh answer is refused by its decoding, with its reason.
template <std::size_t N>
void ExpectEachRefused(SMeshAnswer (*make)(), const SDamage (&damages)[N]) {
    for (const SDamage& d : damages) {
        SMeshAnswer answer = make();
        d.damage(answer);
        std::string reason;
        EXPECT_FALSE(DecodeDamaged(answer, nullptr, reason)) << d.what;
        EXPECT_THAT(reason, HasSubstr(d.reason)) << d.what;
    }
}

TEST(AnimationAnswerCheckTest, WholeAnswersPass) {
    std::string reason;
    EXPECT_TRUE(DecodeDamaged(Md2Answer(), nullptr, reason)) << reason;
    EXPECT_TRUE(DecodeDamaged(Md3Answer(), nullptr, reason)) << reason;
    EXPECT_TRUE(DecodeDamaged(SkinAnswer(), nullptr, reason)) << reason;
}

TEST(AnimationAnswerCheckTest, DamagedMd2AnswersAreRefusedWithTheirReason) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const SDamage damages[] = {
        {"no key frames", [](SMeshAnswer& a) { a.md2.keyFrames = 0; }, "count of key frames is out of range"},
        {"huge key frames", [](SMeshAnswer& a) { a.md2.keyFrames = 0x7fffffff; }, "out of range"},
        {"more key frames than sent", [](SMeshAnswer& a) { a.md2.keyFrames = 3; }, "miss vertices"},
        {"vertices unlike the buffer's", [](SMeshAnswer& a) { a.md2.vertexCount = 4; }, "differ in vertices"},
        {"a position short", [](SMeshAnswer& a) { a.md2.positions.pop_back(); }, "miss vertices"},
        {"a normal short", [](SMeshAnswer& a) { a.md2.normals.pop_back(); }, "miss vertices"},
        {"a box short", [](SMeshAnswer& a) { a.md2.boxes.pop_back(); }, "miss their boxes"},
        {"NaN position", [nan](SMeshAnswer& a) { a.md2.positions[4].Y = nan; }, "not finite"},
        {"infinite normal", [inf](SMeshAnswer& a) { a.md2.normals[0].X = -inf; }, "not finite"},
        {"infinite box", [inf](SMeshAnswer& a) { a.md2.boxes[1].MaxEdge.Z = inf; }, "not finite"},
        {"animation before frame 0", [](SMeshAnswer& a) { a.md2.animations[0].begin = -4; }, "outside"},
        {"animation past the last frame", [](SMeshAnswer& a) { a.md2.animations[1].end = 8; }, "outside"},
        {"animation backwards",
         [](SMeshAnswer& a) { a.md2.animations[1].begin = 6, a.md2.animations[1].end = 5; }, "outside"},
        {"more animations than key frames",
         [](SMeshAnswer& a) {
             a.md2.animations.push_back({"jump", 0, 3, 28});
         },
         "counts more than it may hold"},
        {"long animation name", [](SMeshAnswer& a) { a.md2.animations[0].name = std::string(17, 'a'); },
         "counts more than it may hold"},
        {"two buffers", [](SMeshAnswer& a) { a.buffers.push_back(TriangleBuffer()); },
         "other than one buffer"},
        {"no buffer", [](SMeshAnswer& a) { a.buffers.clear(); }, "other than one buffer"},
        {"buffer of two texture coordinates",
         [](SMeshAnswer& a) {
             a.buffers[0].vertexType = irr::video::EVT_2TCOORDS;
             a.buffers[0].twoCoords.resize(3);
         },
         "not of standard vertices"},
        {"buffer of 32-bit indices", [](SMeshAnswer& a) { a.buffers[0].indexType = irr::video::EIT_32BIT; },
         "not of standard vertices"},
    };
    ExpectEachRefused(Md2Answer, damages);
}

TEST(AnimationAnswerCheckTest, DamagedMd3AnswersAreRefusedWithTheirReason) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const SDamage damages[] = {
        {"no key frames", [](SMeshAnswer& a) { a.md3.keyFrames = a.frameCount = 0; },
         "count of key frames is out of range"},
        {"huge key frames", [](SMeshAnswer& a) { a.md3.keyFrames = a.frameCount = 0x7fffffff; },
         "out of range"},
        {"frames unlike the key frames", [](SMeshAnswer& a) { a.frameCount = 8; }, "frame count is not"},
        {"more key frames than sent", [](SMeshAnswer& a) { a.md3.keyFrames = a.frameCount = 3; },
         "miss vertices"},
        {"a vertex short", [](SMeshAnswer& a) { a.md3.vertices[0].pop_back(); }, "miss vertices"},
        {"a vertex too many", [](SMeshAnswer& a) { a.md3.vertices[0].push_back({}); },
         "counts more than it may hold"},
        {"key frames of a buffer not held", [](SMeshAnswer& a) { a.md3.vertices.push_back({}); },
         "key frames and buffers differ"},
        {"a tag short", [](SMeshAnswer& a) { a.md3.tags.pop_back(); }, "miss tags"},
        {"a tag name more", [](SMeshAnswer& a) { a.md3.tagNames.push_back("tag_torso"); }, "miss tags"},
        {"a tag too many", [](SMeshAnswer& a) { a.md3.tags.push_back({}); }, "counts more than it may hold"},
        {"NaN tag position", [nan](SMeshAnswer& a) { a.md3.tags[3].position.Z = nan; }, "not finite"},
        // A rotation is taken as Irrlicht leaves it (not a number for a half turn); a position is not.
        {"infinite tag position", [inf](SMeshAnswer& a) { a.md3.tags[2].position.X = -inf; }, "not finite"},
        {"long tag name",
         [](SMeshAnswer& a) { a.md3.tagNames[1] = std::string(kMaxAnswerNameBytes + 1, 't'); },
         "counts more than it may hold"},
        {"more tags than a frame may hold",
         [](SMeshAnswer& a) {
             a.md3.tagNames.resize(kMaxMd3Tags + 1);
             a.md3.tags.resize(2 * (kMaxMd3Tags + 1));
         },
         "more MD3 tags than it may"},
        {"buffer of standard vertices",
         [](SMeshAnswer& a) {
             a.buffers[0].vertexType = irr::video::EVT_STANDARD;
             a.buffers[0].standard.resize(3);
         },
         "not of lightmap vertices"},
        {"buffer of 32-bit indices", [](SMeshAnswer& a) { a.buffers[0].indexType = irr::video::EIT_32BIT; },
         "not of lightmap vertices"},
        {"frames besides the key frames",
         [](SMeshAnswer& a) {
             a.frames.push_back({a.buffers, a.box});
         },
         "frames besides its key frames"},
    };
    ExpectEachRefused(Md3Answer, damages);
}

TEST(AnimationAnswerCheckTest, DamagedSkinAnswersAreRefusedWithTheirReason) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const SDamage damages[] = {
        {"child past the joints", [](SMeshAnswer& a) { a.skin.joints[0].children[1] = 3; }, "not among"},
        {"negative child", [](SMeshAnswer& a) { a.skin.joints[0].children[0] = -1; }, "not among"},
        {"joint with two parents", [](SMeshAnswer& a) { a.skin.joints[1].children = {2}; }, "two parents"},
        {"child twice",
         [](SMeshAnswer& a) {
             a.skin.joints[0].children = {1, 1};
         },
         "two parents"},
        {"joint its own child",
         [](SMeshAnswer& a) {
             a.skin.joints[0].children = {1};
             a.skin.joints[2].children = {2};
         },
         "cycle"},
        {"joints in a ring",
         [](SMeshAnswer& a) {
             a.skin.joints[0].children = {1};
             a.skin.joints[1].children = {2};
             a.skin.joints[2].children = {0};
         },
         "cycle"},
        {"ring beside a tree",
         [](SMeshAnswer& a) {
             a.skin.joints[0].children = {};
             a.skin.joints[1].children = {2};
             a.skin.joints[2].children = {1};
         },
         "cycle"},
        {"weight in a buffer past the end", [](SMeshAnswer& a) { a.skin.joints[1].weights[0].buffer = 2; },
         "do not hold"},
        {"weight on a vertex past the end", [](SMeshAnswer& a) { a.skin.joints[0].weights[1].vertex = 3; },
         "do not hold"},
        {"attached to a buffer past the end", [](SMeshAnswer& a) { a.skin.joints[2].attachedMeshes = {2}; },
         "does not hold"},
        {"NaN weight", [nan](SMeshAnswer& a) { a.skin.joints[0].weights[0].strength = nan; }, "not finite"},
        {"NaN key frame", [nan](SMeshAnswer& a) { a.skin.joints[0].positionKeys[1].frame = nan; },
         "not finite"},
        {"infinite rotation", [inf](SMeshAnswer& a) { a.skin.joints[0].rotationKeys[0].rotation.W = inf; },
         "not finite"},
        {"infinite scale", [inf](SMeshAnswer& a) { a.skin.joints[1].scaleKeys[1].scale.Y = inf; },
         "not finite"},
        {"NaN local matrix", [nan](SMeshAnswer& a) { a.skin.joints[2].localMatrix[13] = nan; }, "not finite"},
        {"NaN inverse matrix", [nan](SMeshAnswer& a) { a.skin.joints[1].globalInversedMatrix[0] = nan; },
         "not finite"},
        {"NaN pose", [nan](SMeshAnswer& a) { a.skin.joints[1].animatedRotation.X = nan; }, "not finite"},
        {"long joint name",
         [](SMeshAnswer& a) { a.skin.joints[0].name = std::string(kMaxAnswerNameBytes + 1, 'j'); },
         "counts more than it may hold"},
        {"buffer of 32-bit indices", [](SMeshAnswer& a) { a.buffers[1].indexType = irr::video::EIT_32BIT; },
         "16-bit"},
        {"a chain of joints past the limit", [](SMeshAnswer& a) { ChainJoints(a, kMaxSkinJoints + 1); },
         "more joints than it may"},
    };
    ExpectEachRefused(SkinAnswer, damages);
}

// A chain of as many joints as an answer may hold is taken and built (the time it takes
// is bounded by the limit: see AnimationAnswer.h).
TEST(AnimationAnswerCheckTest, AChainOfJointsAtTheLimitIsBuilt) {
    SMeshAnswer answer = SkinAnswer();
    ChainJoints(answer, kMaxSkinJoints);
    answer.materials.resize(1);
    for (SBufferAnswer& buffer : answer.buffers)
        buffer.material = 0;
    CAnswerWriter writer;
    EncodeMesh(answer, writer);
    CAnswerReader reader(writer.Bytes().data(), writer.Bytes().size());
    SMeshAnswer received;
    ASSERT_TRUE(DecodeMesh(reader, received)) << reader.Reason();
    irr::IrrlichtDevice* device = irr::createDevice(irr::video::EDT_NULL);
    ASSERT_NE(device, nullptr);
    device->getLogger()->setLogLevel(irr::ELL_NONE);
    irr::scene::IAnimatedMesh* built = BuildMesh(device->getSceneManager(), received);
    ASSERT_EQ(built->getMeshType(), irr::scene::EAMT_SKINNED);
    auto* skinned = static_cast<irr::scene::ISkinnedMesh*>(built);
    EXPECT_EQ(skinned->getJointCount(), kMaxSkinJoints);
    EXPECT_EQ(skinned->getAllJoints()[kMaxSkinJoints - 1]->PositionKeys.size(), 2u);
    skinned->animateMesh(5.f, 1.f);
    skinned->skinMesh();
    built->drop();
    device->drop();
}

// Writes value's bytes over the answer's at offset.
template <class T>
void Patch(std::string& bytes, std::size_t offset, T value) {
    std::memcpy(&bytes[offset], &value, sizeof value);
}

TEST(AnimationAnswerCheckTest, CountsPastTheBytesAreRefused) {
    // Counts each within what the engine accepts, but past the bytes that follow.
    struct SCount {
        const char* what;
        SMeshAnswer (*answer)();
        std::function<void(std::string&)> patch;
    };
    // An MD3 answer of the most key frames the engine accepts, its packed vertices and tag
    // names sent as counts alone.
    const auto md3OfMostKeyFrames = [] {
        SMeshAnswer answer = Md3Answer();
        answer.md3.keyFrames = answer.frameCount = kMaxMd3KeyFrames;
        return answer;
    };
    const SCount counts[] = {
        {"joints", SkinAnswer, [](std::string& b) { Patch<std::uint64_t>(b, 0, kMaxSkinJoints); }},
        {"a joint name's bytes", SkinAnswer,
         [](std::string& b) { Patch<std::uint64_t>(b, 8, kMaxAnswerNameBytes); }},
        {"position keys", SkinAnswer, [](std::string& b) { Patch<std::uint64_t>(b, 216, 1 << 20); }},
        {"weights", SkinAnswer, [](std::string& b) { Patch<std::uint64_t>(b, 312, 1 << 20); }},
        {"MD2 positions", Md2Answer,
         [](std::string& b) {
             Patch<std::uint32_t>(b, 0, 1 << 20);
             Patch<std::uint64_t>(b, 8, 9 << 20);
         }},
        // Key frames, buffers, then the first buffer's count of packed vertices.
        {"MD3 vertices", md3OfMostKeyFrames,
         [](std::string& b) { Patch<std::uint64_t>(b, 12, std::uint64_t{3} * kMaxMd3KeyFrames); }},
        {"MD3 tags", Md3Answer,
         [](std::string& b) { Patch<std::uint64_t>(b, 4 + 8 + 8 + 6 * 8, kMaxMd3Tags); }},
    };
    for (const SCount& c : counts) {
        std::string reason;
        EXPECT_FALSE(DecodeDamaged(c.answer(), c.patch, reason)) << c.what;
        EXPECT_THAT(reason, HasSubstr("counts more than its bytes hold")) << c.what;
    }
}

TEST(AnimationAnswerCheckTest, AnswersCutAnywhereAreRefused) {
    for (const SMeshAnswer& answer : {Md2Answer(), Md3Answer(), SkinAnswer()}) {
        const std::size_t whole = AnimatedPart(answer).size();
        for (std::size_t size = 0; size < whole; ++size) {
            std::string reason;
            EXPECT_FALSE(DecodeDamaged(
                answer, [size](std::string& bytes) { bytes.resize(size); }, reason))
                << "cut at " << size << " of " << whole;
            EXPECT_FALSE(reason.empty());
        }
    }
}

}  // namespace
}  // namespace kove
