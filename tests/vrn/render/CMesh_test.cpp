// Meshes built from hand-made importer records on the null graphics device:
// face blocks by material, vertex ranges per block, materials grouped, GPU data
// read back after allocation, texture coordinates moved into texture areas, and
// the failures of a build leaving nothing behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BufferTestUtil.h"
#include "MeshTestKit.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/CMesh.h"
#include "vrn/render/CRenderBucket.h"
#include "vrn/render/IBuffer.h"
#include "vrn/render/ITexture.h"
#include "vrn/render/ITextureSurface.h"

namespace {

using meshtest::Face;
using meshtest::RecordImporter;
using meshtest::SubMeshRecord;
using vrn::CMesh;
using vrn::CVector3;
using vrn::SMeshFace;

// The mesh is made from world.Device(), the real managers on the null device, and
// gpu.script->liveObjects counts the device objects alive, which lets a test compare the count
// before any mesh with the count after a mesh is rebuilt or destroyed. ThreeMaterials and
// TexturedTriangle build importer records; Triangles and FirstXs read results back from the
// enumeration and from the vertex buffers. The order of use is Import, then AllocateResources,
// which fills the buffers, then Render, which queues into buckets that the renderer's own Render
// empties. Every mesh uses the same spec, so all of them share the group kGroup.
constexpr unsigned kGroup = 5;

using Triangle = std::vector<float>;  // nine coordinates

Triangle Coordinates(const CVector3& a, const CVector3& b, const CVector3& c) {
    // x, y, z of a, then b, then c, so whole triangles compare with EXPECT_EQ.
    return {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
}

class MeshTest : public ::testing::Test {
protected:
    // gpu is declared before world, so gpu.device exists when world is built from it.
    MeshTest() : world(gpu.device) {}

    // Every mesh gets the same spec, and with it the same group.
    std::unique_ptr<CMesh> NewMesh() { return std::make_unique<CMesh>(world.Device(), &spec); }

    // The live device objects once the render manager and the render processes it keeps
    // (shaders, declarations) are gone: with no mesh holding anything, the count from
    // before any mesh was made. No mesh may allocate afterwards.
    std::uint32_t LiveWithoutRenderProcesses() {
        // Destroys the render manager, so a test may only call this as its last step.
        world.renderer.reset();
        return gpu.script->liveObjects;
    }

    // Every triangle the enumeration gives.
    static std::vector<Triangle> Triangles(CMesh& mesh) {
        // BeginEnumTriangles restarts the enumeration; GetTriangle returns false once every
        // triangle is given.
        std::vector<Triangle> out;
        CVector3 a, b, c;
        mesh.BeginEnumTriangles();
        while (mesh.GetTriangle(&a, &b, &c))
            out.push_back(Coordinates(a, b, c));
        return out;
    }

    NullGfxDevice gpu;
    meshtest::Managers world;
    vrn::SResourceSpec spec{"Mesh", "test.x", 0, kGroup};
};

// Five vertices (vertex i at (i, 10 i, 0)), vertex 4 unused; materials A red, B
// blue, C red like A.
RecordImporter ThreeMaterials() {
    RecordImporter importer;
    importer.AddRoot();
    SubMeshRecord s;
    for (int i = 0; i < 5; ++i)
        s.floats.insert(s.floats.end(), {float(i), float(10 * i), 0.0f});
    // Material indices 0, 1, 2, 0: A has the first and last face, B the second, C the third.
    s.faces = {Face(0, 1, 2, 0), Face(0, 2, 3, 1), Face(1, 2, 3, 2), Face(3, 2, 1, 0)};
    importer.subMeshes.push_back(s);
    importer.materials = {meshtest::Material("A", 1, 0, 0), meshtest::Material("B", 0, 0, 1),
                          meshtest::Material("C", 1, 0, 0)};
    return importer;
}

TEST_F(MeshTest, FacesAreBlockedByMaterialWithTheirOwnVertices) {
    RecordImporter importer = ThreeMaterials();
    auto mesh = NewMesh();
    // The four faces in the importer's order, with vertex i at (i, 10 i, 0).
    const std::vector<Triangle> before = {{0, 0, 0, 1, 10, 0, 2, 20, 0},
                                          {0, 0, 0, 2, 20, 0, 3, 30, 0},
                                          {1, 10, 0, 2, 20, 0, 3, 30, 0},
                                          {3, 30, 0, 2, 20, 0, 1, 10, 0}};
    ASSERT_EQ(mesh->Import(&importer), 0);
    EXPECT_TRUE(mesh->IsLoaded());
    EXPECT_FALSE(mesh->IsAllocated());

    // The sharable red materials come together: A, C, B.
    std::vector<std::string> names;
    for (const auto& m : mesh->GetMaterials())
        names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "B"}));

    // at(0) checks that a sub-mesh was made.
    const vrn::SSubMesh& s = mesh->GetSubMeshes().at(0);
    // The defaulted == (C++20) lets whole block lists be compared.
    struct Block {
        uint32_t material, firstFace, numFaces, firstVertex, numVertices;
        bool operator==(const Block&) const = default;
    };
    std::vector<Block> blocks;
    for (const auto& b : s.blocks)
        blocks.push_back({b.material, b.firstFace, b.numFaces, b.firstVertex, b.numVertices});
    // A's faces (0,1,2) and (3,2,1) share all their vertices: 4 of them; C's face
    // (1,2,3) and B's face (0,2,3) have 3 each. A and C stay apart: blocks split on
    // the material, not on sharing.
    EXPECT_EQ(blocks, (std::vector<Block>{{0, 0, 2, 0, 4}, {1, 2, 1, 4, 3}, {2, 3, 1, 7, 3}}));
    EXPECT_EQ(s.numVertices, 10u) << "shared vertices are stored once per block, the unused one dropped";
    EXPECT_EQ(mesh->GetNumVertices(), 10);

    // In a block, vertices are numbered in the order its faces first use them.
    std::vector<uint32_t> firstBlock;
    for (int f = 0; f < 2; ++f)
        firstBlock.insert(firstBlock.end(), s.faces[f].index, s.faces[f].index + 3);
    // Block 0's faces (0,1,2) and (3,2,1) are renumbered in order of first use: original 3 becomes
    // 3, then 2 and 1 are reused.
    EXPECT_EQ(firstBlock, (std::vector<uint32_t>{0, 1, 2, 3, 2, 1}));
    std::vector<float> positions;
    CVector3 p;
    mesh->BeginEnumVertices();
    while (mesh->GetVertex(&p))
        positions.push_back(p.x);
    // x of each stored vertex: A's block holds originals 0, 1, 2, 3, C's block 1, 2, 3, B's block
    // 0, 2, 3.
    EXPECT_EQ(positions, (std::vector<float>{0, 1, 2, 3, 1, 2, 3, 0, 2, 3}));

    // The enumeration gives every original triangle, in block order.
    EXPECT_EQ(mesh->GetNumTriangles(), 4);
    const std::vector<Triangle> after = Triangles(*mesh);
    // A's two faces (0 and 3), then C's (2), then B's (1): the order of the blocks.
    EXPECT_EQ(after, (std::vector<Triangle>{before[0], before[3], before[2], before[1]}));
    CVector3 a;
    EXPECT_FALSE(mesh->GetTriangle(&a, &a, &a)) << "the end stays the end";

    // One primitive per block, each in a bucket.
    ASSERT_EQ(mesh->GetPrimitives().size(), 3u);
    // Each primitive has one bucket and two streams, vertex and index, with draw type 1, unlike
    // the strip's type 0.
    for (const auto& prim : mesh->GetPrimitives()) {
        EXPECT_EQ(prim.buckets.size(), 1u);
        EXPECT_EQ(prim.data.numStreams, 2u);
        EXPECT_EQ(prim.drawCall.type, 1);
        EXPECT_EQ(prim.drawCall.reserved, 1);
    }
    // The first block: two faces, so 6 indices, over 4 vertices.
    EXPECT_EQ(mesh->GetPrimitives()[0].drawCall.numIndices, 6u);
    EXPECT_EQ(mesh->GetPrimitives()[0].drawCall.numVertices, 4u);
}

TEST_F(MeshTest, AllocationWritesEachBlockIntoItsSubBuffers) {
    RecordImporter importer = ThreeMaterials();
    auto mesh = NewMesh();
    ASSERT_EQ(mesh->Import(&importer), 0);
    // The most vertices a block may hold.
    EXPECT_EQ(vrn::CMesh::kMaxBlockVertices, 65536u);
    const vrn::CMatrix4x4* none = nullptr;
    // Render before allocation raises rather than drawing; the pointer it gets is never used.
    EXPECT_EQ(RaisedMessage([&] { mesh->Render(&none); }), "Mesh is not allocated");
    ASSERT_EQ(mesh->AllocateResources(), 0);
    EXPECT_TRUE(mesh->IsAllocated());
    // The second call returns 0 and the mesh stays allocated.
    EXPECT_EQ(mesh->AllocateResources(), 0) << "a second call does nothing";

    const vrn::SSubMesh& s = mesh->GetSubMeshes()[0];
    for (size_t b = 0; b < s.blocks.size(); ++b) {
        SCOPED_TRACE(b);
        const auto& block = s.blocks[b];
        const auto& prim = mesh->GetPrimitives()[b];
        vrn::IBuffer* vertices = prim.data.streams[0];
        vrn::IBuffer* indices = prim.data.streams[1];
        // baseVertex and startIndex are the sub-buffers' offsets in their root buffers, so a
        // block's local indices reach its own vertices in the shared root.
        EXPECT_EQ(prim.drawCall.baseVertex, static_cast<int>(vertices->GetRootOffset()));
        EXPECT_EQ(prim.drawCall.startIndex, indices->GetRootOffset());
        EXPECT_EQ(indices->GetDataStruct(), kIndex16);
        EXPECT_EQ(vertices->GetNumElts(), block.numVertices);

        // Three floats, 12 bytes, per vertex; a block's vertices start firstVertex * 12 bytes into
        // vertexData, so C's block at vertex 4 starts at byte 48.
        std::vector<float> written(block.numVertices * 3);
        std::memcpy(written.data(), vertices->ReadLock(0, block.numVertices), written.size() * 4);
        vertices->Unlock();
        std::vector<float> expected(block.numVertices * 3);
        std::memcpy(expected.data(), s.vertexData.get() + block.firstVertex * 12, expected.size() * 4);
        EXPECT_EQ(written, expected);

        // The index buffer holds the block's face indices, narrowed to 16 bits, in face order.
        std::vector<uint16_t> list(block.numFaces * 3);
        std::memcpy(list.data(), indices->ReadLock(0, block.numFaces * 3), list.size() * 2);
        indices->Unlock();
        std::vector<uint16_t> faces;
        for (uint32_t f = 0; f < block.numFaces; ++f)
            for (uint32_t v : s.faces[block.firstFace + f].index)
                faces.push_back(static_cast<uint16_t>(v));
        EXPECT_EQ(list, faces);
    }

    // Render queues every primitive in its bucket with the given matrices.
    const vrn::CMatrix4x4* nodes = &vrn::kIdentityMatrix;
    mesh->Render(&nodes);
    for (const auto& prim : mesh->GetPrimitives()) {
        const vrn::CRenderBucket* bucket = prim.buckets[0];
        ASSERT_EQ(bucket->GetPrimitives().size(), 1u);
        EXPECT_EQ(bucket->GetPrimitives()[0].matrices, &nodes);
        // The bucket points at the primitive's own draw call.
        EXPECT_EQ(bucket->GetPrimitives()[0].drawCall, &prim.drawCall);
    }
    world.renderer->Render(vrn::kIdentityMatrix, vrn::kIdentityMatrix);
    // Drawing through the renderer empties the buckets.
    EXPECT_TRUE(mesh->GetPrimitives()[0].buckets[0]->GetPrimitives().empty());
}

TEST_F(MeshTest, AMeshNeverImportedAllocatesNothing) {
    auto mesh = NewMesh();
    // With nothing imported there is nothing to allocate: the call returns 0 and the mesh reports
    // itself allocated.
    EXPECT_EQ(mesh->AllocateResources(), 0);
    EXPECT_TRUE(mesh->IsAllocated());
    EXPECT_EQ(mesh->GetNumTriangles(), 0);
    CVector3 a;
    mesh->BeginEnumTriangles();
    EXPECT_FALSE(mesh->GetTriangle(&a, &a, &a));
    // There is no node 0 to return.
    EXPECT_EQ(RaisedMessage([&] { mesh->GetNode(0); }), "Invalid parameter");
    EXPECT_EQ(RaisedMessage([&] { mesh->Load("x"); }), "Function unimplemented");
}

// A run of one material too big for 16-bit indices is split into blocks that are not.
TEST_F(MeshTest, BlocksNeverOutgrowSixteenBitIndices) {
    RecordImporter importer;
    importer.AddRoot();
    SubMeshRecord s;
    constexpr uint32_t kFaces = 30000;  // 90000 vertices, none shared
    // Vertex i has x = i, so each position names its original vertex.
    for (uint32_t i = 0; i < kFaces * 3; ++i)
        s.floats.insert(s.floats.end(), {float(i), 0.0f, 0.0f});
    for (uint32_t f = 0; f < kFaces; ++f)
        s.faces.push_back(Face(3 * f, 3 * f + 1, 3 * f + 2, 0));
    importer.subMeshes.push_back(s);
    importer.materials = {meshtest::Material("A", 1, 0, 0)};
    auto mesh = NewMesh();
    ASSERT_EQ(mesh->Import(&importer), 0);
    const auto& blocks = mesh->GetSubMeshes()[0].blocks;
    ASSERT_EQ(blocks.size(), 2u);
    // 21845 faces fill 65535 vertices; one more face would need 65538, over kMaxBlockVertices.
    EXPECT_EQ(blocks[0].numVertices, 65535u) << "a face never straddles two blocks";
    EXPECT_EQ(blocks[1].firstVertex, 65535u);
    // The second block takes the other 8155 faces, 24465 vertices.
    EXPECT_EQ(blocks[0].numFaces + blocks[1].numFaces, kFaces);
    ASSERT_EQ(mesh->AllocateResources(), 0);
    // The last triangle still reads its own positions.
    CVector3 a, b, c;
    mesh->BeginEnumTriangles();
    for (uint32_t f = 0; f < kFaces; ++f)
        ASSERT_TRUE(mesh->GetTriangle(&a, &b, &c));
    // The last vertex, 89999, is read from the second block's part of the data.
    EXPECT_EQ(c.x, float(kFaces * 3 - 1));
    const auto& prim = mesh->GetPrimitives()[1];
    const auto* list = static_cast<const uint16_t*>(prim.data.streams[1]->ReadLock(0, 3));
    // The second block's indices start again at 0, not at 65535: indices are local to their block.
    EXPECT_EQ(list[0], 0u);
    prim.data.streams[1]->Unlock();
}

TEST_F(MeshTest, TextureCoordinatesLandOnTexelCentresOfTheTextureArea) {
    // Four texels wide, eight high.
    world.folder.SolidPng("wall.png", 4, 8, 0x808080);
    RecordImporter importer;
    importer.AddRoot();
    SubMeshRecord s;
    s.layout = meshtest::kPosUV;
    // Five floats per vertex: vertex 0 at (0,0,0) with coordinates (0,0), vertex 1 at (1,0,0) with
    // (1,0), vertex 2 at (0,1,0) with (0,1).
    s.floats = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    s.faces = {Face(0, 1, 2, 0)};
    importer.subMeshes.push_back(s);
    importer.materials = {meshtest::Material("Wall", 1, 1, 1, "wall.png")};
    auto mesh = NewMesh();
    ASSERT_EQ(mesh->Import(&importer), 0);
    ASSERT_EQ(mesh->AllocateResources(), 0);

    vrn::ITexture* texture = mesh->GetMaterials()[0].textures[0].texture;
    ASSERT_NE(texture, nullptr);
    const vrn::ITextureSurface* surface = texture->GetSurface();
    EXPECT_TRUE(surface->IsAllocated());
    // The primitive draws from the surface that holds the texture, which sits in an area of it at
    // (x, y).
    EXPECT_EQ(mesh->GetPrimitives()[0].data.textures[0], surface);
    int x = 0, y = 0;
    texture->GetSurfacePosition(&x, &y);
    const float W = float(surface->GetWidth()), H = float(surface->GetHeight());
    // A coordinate t from 0 to 1 maps from the first texel's centre to the last's: 0 gives x + 0.5
    // and 1 gives x + 3.5 across the four-texel width, divided by the surface width; v uses 7 for
    // the eight-texel height. With x = 0 and W = 4, u(1) is 0.875.
    auto u = [&](float t) { return (x + 0.5f + t * 3.0f) / W; };
    auto v = [&](float t) { return (y + 0.5f + t * 7.0f) / H; };

    vrn::IBuffer* vertices = mesh->GetPrimitives()[0].data.streams[0];
    float read[15];
    // Three vertices of five floats; coordinates sit at floats 3 and 4 of each.
    std::memcpy(read, vertices->ReadLock(0, 3), sizeof read);
    vertices->Unlock();
    const float expected[6] = {u(0), v(0), u(1), v(0), u(0), v(1)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(read[5 * i + 3], expected[2 * i]) << i;
        EXPECT_FLOAT_EQ(read[5 * i + 4], expected[2 * i + 1]) << i;
    }
    // The mesh's own records keep the file's coordinates.
    float kept[2];
    // Vertex 1 starts at byte 20 (five floats); 12 more bytes skip its position, so kept[0] is its
    // file coordinate u, 1.
    std::memcpy(kept, mesh->GetSubMeshes()[0].vertexData.get() + 20 + 12, sizeof kept);
    EXPECT_EQ(kept[0], 1.0f);
}

// A textured material on vertices without texture coordinates fails before any
// buffer is locked, so every buffer can be locked again afterwards.
TEST_F(MeshTest, TexturedMaterialWithoutCoordinatesFailsWithNothingLocked) {
    world.folder.SolidPng("wall.png", 4, 4, 0x808080);
    RecordImporter importer;
    importer.AddRoot();
    SubMeshRecord s;
    // Positions only, three floats per vertex, so no texture coordinates.
    s.floats = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    s.faces = {Face(0, 1, 2, 0)};
    importer.subMeshes.push_back(s);
    importer.materials = {meshtest::Material("Wall", 1, 1, 1, "wall.png")};
    auto mesh = NewMesh();
    // Import still succeeds; the missing coordinates are found when the buffers are filled.
    ASSERT_EQ(mesh->Import(&importer), 0);
    // The raised error's call stack names AllocateResources.
    const std::string stack = RaisedCallStack([&] { mesh->AllocateResources(); });
    EXPECT_NE(stack.find("vrn::CMesh::AllocateResources"), std::string::npos) << stack;
    // A second attempt fails the same way, and the mesh is still not marked allocated.
    EXPECT_EQ(RaisedMessage([&] { mesh->AllocateResources(); }), "Invalid data");
    EXPECT_FALSE(mesh->IsAllocated());
    for (unsigned i = 0; i < 2; ++i) {
        vrn::IBuffer* buffer = mesh->GetPrimitives()[0].data.streams[i];
        // Each buffer can be locked again and unlocked with 0.
        EXPECT_NE(buffer->Lock(0, 0), nullptr);
        EXPECT_EQ(buffer->Unlock(), 0);
    }
}

TEST_F(MeshTest, AMissingTextureIsReportedAndTheMeshDropsItsRecords) {
    world.folder.SolidPng("here.png", 4, 4, 0x808080);
    RecordImporter importer = ThreeMaterials();
    importer.subMeshes[0].layout = meshtest::kPosUV;
    importer.subMeshes[0].floats.clear();
    for (int i = 0; i < 5; ++i)
        importer.subMeshes[0].floats.insert(importer.subMeshes[0].floats.end(), {float(i), 0, 0, 0, 0});
    importer.materials[0] = meshtest::Material("A", 1, 1, 1, "here.png");
    // B's file is never written.
    importer.materials[1] = meshtest::Material("B", 1, 1, 1, "missing.png");
    auto mesh = NewMesh();
    testing::internal::CaptureStdout();
    EXPECT_EQ(mesh->Import(&importer), vrn::result::kUnreadableFile);
    // Exactly one line, naming only the file that failed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't find/load texture: missing.png\n");
    EXPECT_FALSE(mesh->IsLoaded());
    EXPECT_EQ(mesh->GetNumTriangles(), 0);
    EXPECT_EQ(mesh->GetNumNodes(), 0);
    EXPECT_TRUE(mesh->GetMaterials().empty());
    EXPECT_TRUE(mesh->GetPrimitives().empty());
}

TEST_F(MeshTest, RecordsThatDoNotHoldTogetherAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(RecordImporter&);
        int code;
    };
    const Case cases[] = {
        {"unimported importer", [](RecordImporter& i) { i.imported = false; }, 12},
        {"vertex out of range", [](RecordImporter& i) { i.subMeshes[0].faces[1].index[2] = 5; }, 12},
        {"material out of range", [](RecordImporter& i) { i.subMeshes[0].faces[0].material = 3; }, 12},
        {"node out of range", [](RecordImporter& i) { i.subMeshes[0].node = 1; }, 12},
        {"child before its parent",
         [](RecordImporter& i) {
             // A copy of the root becomes node 1 with parent 1, its own index, so no parent comes
             // before it.
             i.nodes.push_back(i.nodes[0]);
             i.nodes[1].parent = 1;
         },
         12},
        {"no position first",
         [](RecordImporter& i) {
             // The layout is replaced by a single entry, so the first entry is not the position.
             i.subMeshes[0].layout = {{vrn::kTypeFloat3, 6}};
         },
         12},
        {"sub-mesh not handed out", [](RecordImporter& i) { i.subMeshFailure = 22; }, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh importer and mesh for every case, so one case's failure cannot carry into the
        // next.
        RecordImporter importer = ThreeMaterials();
        c.spoil(importer);
        auto mesh = NewMesh();
        // Each record error gives 12; the importer's own failure, 22, comes back unchanged.
        EXPECT_EQ(mesh->Import(&importer), c.code);
        EXPECT_FALSE(mesh->IsLoaded());
        EXPECT_EQ(mesh->GetNumNodes(), 0);
        EXPECT_TRUE(mesh->GetSubMeshes().empty());
    }
    auto mesh = NewMesh();
    // A null importer is refused with the same 12.
    EXPECT_EQ(mesh->Import(nullptr), 12);
}

TEST_F(MeshTest, FailuresInsideTheBuildDropTheRecordsAndTheTextures) {
    world.folder.SolidPng("wall.png", 4, 4, 0x808080);
    {
        RecordImporter importer = ThreeMaterials();
        // An empty sub-mesh raises "Empty face list" rather than returning a code.
        importer.subMeshes.push_back(SubMeshRecord{});  // no faces
        auto mesh = NewMesh();
        EXPECT_EQ(RaisedMessage([&] { mesh->Import(&importer); }), "Empty face list");
        EXPECT_FALSE(mesh->IsLoaded());
        EXPECT_TRUE(mesh->GetSubMeshes().empty());
    }
    {
        RecordImporter importer = ThreeMaterials();
        // The importer raises while materials are read; the call stack shows it passed through
        // CMesh::Import, and the records made before it are dropped.
        importer.throwOnMaterial = true;
        auto mesh = NewMesh();
        const std::string stack = RaisedCallStack([&] { mesh->Import(&importer); });
        EXPECT_NE(stack.find("vrn::CMesh::Import"), std::string::npos) << stack;
        EXPECT_TRUE(mesh->GetSubMeshes().empty());
    }
}

// A textured triangle whose vertex i lies at (first + i, 0, 0).
RecordImporter TexturedTriangle(float first, const std::string& texture) {
    RecordImporter importer;
    importer.AddRoot();
    SubMeshRecord s;
    s.layout = meshtest::kPosUV;
    for (int i = 0; i < 3; ++i)
        s.floats.insert(s.floats.end(), {first + float(i), 0, 0, 0, 0});
    s.faces = {Face(0, 1, 2, 0)};
    importer.subMeshes.push_back(s);
    importer.materials = {meshtest::Material("M", 1, 1, 1, texture)};
    return importer;
}

std::vector<float> FirstXs(vrn::IBuffer* vertices) {
    // Three vertices of five floats; x of each is at float 0, 5 and 10; the buffer must be filled
    // by AllocateResources first.
    float read[15];
    std::memcpy(read, vertices->ReadLock(0, 3), sizeof read);
    vertices->Unlock();
    return {read[0], read[5], read[10]};
}

// Importing a mesh that was imported and allocated before builds it anew: its old
// buffers and textures go, the new ones are filled at the next allocation, and a
// re-import that fails leaves a mesh that is not loaded.
TEST_F(MeshTest, ImportingAgainRebuildsFromTheNewRecordsAndGivesBackTheOld) {
    world.folder.SolidPng("old.png", 4, 4, 0xFF0000);
    world.folder.SolidPng("new.png", 4, 4, 0x00FF00);
    // Device objects alive before any mesh exists.
    const std::uint32_t empty = gpu.script->liveObjects;  // before any mesh
    auto mesh = NewMesh();
    RecordImporter first = TexturedTriangle(10, "old.png");
    ASSERT_EQ(mesh->Import(&first), 0);
    ASSERT_EQ(mesh->AllocateResources(), 0);
    // Device objects alive after the first build is allocated.
    const std::uint32_t built = gpu.script->liveObjects;
    ASSERT_GT(built, empty);

    RecordImporter second = TexturedTriangle(20, "new.png");
    ASSERT_EQ(mesh->Import(&second), 0);
    EXPECT_TRUE(mesh->IsLoaded());
    // Re-importing returns 0 but leaves the new buffers unfilled until AllocateResources runs
    // again.
    EXPECT_FALSE(mesh->IsAllocated()) << "the new buffers are not filled yet";
    ASSERT_EQ(mesh->AllocateResources(), 0);
    EXPECT_EQ(FirstXs(mesh->GetPrimitives()[0].data.streams[0]), (std::vector<float>{20, 21, 22}));
    vrn::ITexture* texture = mesh->GetMaterials()[0].textures[0].texture;
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture->GetFileSource().find("new.png"), std::string::npos);
    ASSERT_EQ(world.textures->GetSurfaces().size(), 1u) << "the old texture's surface went";
    // The old buffers and texture were released and the new build made as many objects again.
    EXPECT_EQ(gpu.script->liveObjects, built);

    RecordImporter spoilt = TexturedTriangle(30, "new.png");
    // Index 7 is past the three vertices, so the import fails with 12.
    spoilt.subMeshes[0].faces[0].index[2] = 7;
    EXPECT_EQ(mesh->Import(&spoilt), 12);
    EXPECT_FALSE(mesh->IsLoaded());
    EXPECT_FALSE(mesh->IsAllocated());
    EXPECT_EQ(mesh->GetNumNodes(), 0);
    EXPECT_TRUE(mesh->GetPrimitives().empty());
    // The failed import also gave back the previous build's texture and buffers.
    EXPECT_TRUE(world.textures->GetSurfaces().empty());
    EXPECT_EQ(LiveWithoutRenderProcesses(), empty) << "the failed import kept buffers of the old one";
}

// A mesh that goes gives back its buffers and texture surfaces, but not a texture
// another mesh uses, and it moves no buffer of another mesh of its group.
TEST_F(MeshTest, DestroyingAMeshGivesBackWhatNoOtherMeshUses) {
    world.folder.SolidPng("shared.png", 4, 4, 0x0000FF);
    const std::uint32_t empty = gpu.script->liveObjects;  // before any mesh
    RecordImporter firstRecords = TexturedTriangle(10, "shared.png");
    RecordImporter secondRecords = TexturedTriangle(20, "shared.png");
    auto first = NewMesh();
    // Same spec, so the same group: both meshes' sub-buffers share root buffers.
    auto second = NewMesh();  // the same group
    ASSERT_EQ(first->Import(&firstRecords), 0);
    ASSERT_EQ(second->Import(&secondRecords), 0);
    ASSERT_EQ(first->AllocateResources(), 0);
    ASSERT_EQ(second->AllocateResources(), 0);
    // The primitive is copied so its pointers and offsets can be checked after first goes.
    const vrn::SPrimitive kept = second->GetPrimitives()[0];
    vrn::ITexture* texture = second->GetMaterials()[0].textures[0].texture;
    // Both meshes loaded shared.png and hold the same texture object.
    ASSERT_EQ(texture, first->GetMaterials()[0].textures[0].texture) << "one texture resource";

    first.reset();
    ASSERT_EQ(world.textures->GetSurfaces().size(), 1u);
    // Destroying first kept the texture, since second still uses it.
    EXPECT_EQ(texture->GetSurface(), kept.data.textures[0]) << "the other mesh still uses it";
    vrn::IBuffer* vertices = kept.data.streams[0];
    // Offsets match the second mesh's draw call: its sub-buffers were not moved within their root
    // when first's were freed.
    EXPECT_EQ(static_cast<int>(vertices->GetRootOffset()), kept.drawCall.baseVertex)
        << "the other mesh's buffers did not move";
    EXPECT_EQ(kept.data.streams[1]->GetRootOffset(), kept.drawCall.startIndex);
    EXPECT_EQ(FirstXs(vertices), (std::vector<float>{20, 21, 22}));

    second.reset();
    EXPECT_TRUE(world.textures->GetSurfaces().empty());
    // With both meshes gone and the renderer reset, the count is back to what it was before any
    // mesh.
    EXPECT_EQ(LiveWithoutRenderProcesses(), empty) << "a mesh that went kept device objects";
}

}  // namespace
