// How a mesh turns its materials and faces into primitives: which materials may share
// a draw state, the index list of a strip, and the failures of making a primitive's
// buffers and bucket, which come back as their codes and leave no texture behind.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "BufferTestUtil.h"
#include "MeshTestKit.h"
#include "vrn/render/CMesh.h"
#include "vrn/render/IBuffer.h"

namespace {

using meshtest::Face;
using meshtest::RecordImporter;
using meshtest::SubMeshRecord;
using vrn::CMesh;
using vrn::SMaterial;
using vrn::SMeshFace;

// The three wrapper classes pass every call to the managers that meshtest::Managers owns and
// change only a few of them: CountingTextures keeps a running count of file textures made and
// given back, FailingBuffers makes one numbered CreateBuffer call fail, and FailingRenderer makes
// every GetRenderBucket call fail while a code is set. The fixture hands the wrappers, not the
// real managers, to the CMesh constructor, so each texture, buffer and bucket a mesh asks for
// passes through them and a test can break one step of Import. Each test sets the switches, builds
// a RecordImporter with a root and one sub-mesh, imports, and checks the materials, primitives or
// count. kGroup is the resource group in spec.
constexpr unsigned kGroup = 5;

// The texture manager of the test, counting the textures the mesh holds.
class CountingTextures : public vrn::ITextureManager {
public:
    // real must outlive the wrapper; it is not owned and is never checked for null.
    explicit CountingTextures(vrn::ITextureManager* real) : real_(real) {}

    int CheckTextureSurfaceFormat(unsigned caps, vrn::STextureFormat* format,
                                  vrn::ERoundingMethod rounding) override {
        return real_->CheckTextureSurfaceFormat(caps, format, rounding);
    }
    int CheckTextureFormat(unsigned caps, vrn::STextureFormat* texture,
                           vrn::STextureFormat* surface) override {
        return real_->CheckTextureFormat(caps, texture, surface);
    }
    int CreateTextureSurface(unsigned caps, const vrn::STextureFormat* format, unsigned group,
                             vrn::ITextureSurface** surface) override {
        return real_->CreateTextureSurface(caps, format, group, surface);
    }
    int DeleteTextureSurface(vrn::ITextureSurface* surface) override {
        return real_->DeleteTextureSurface(surface);
    }
    int CreateTexture(unsigned caps, const std::string& file, unsigned group,
                      vrn::ITexture** texture) override {
        // Only a creation that returns 0 or 1 and hands back a texture counts, so a file that
        // cannot be loaded adds nothing; the overload built from a format below is not counted.
        const int r = real_->CreateTexture(caps, file, group, texture);
        if ((r == 0 || r == 1) && *texture) ++held;
        return r;
    }
    int CreateTexture(unsigned caps, const vrn::STextureFormat* format, unsigned group,
                      vrn::ITexture** texture) override {
        return real_->CreateTexture(caps, format, group, texture);
    }
    int DeleteTexture(vrn::ITexture* texture) override {
        // Deleting or releasing lowers the count only when the real manager returns 0.
        const int r = real_->DeleteTexture(texture);
        if (r == 0) --held;
        return r;
    }
    int ReleaseTexture(vrn::ITexture* texture) override {
        const int r = real_->ReleaseTexture(texture);
        if (r == 0) --held;
        return r;
    }
    int AllocateGroupResources(unsigned group) override { return real_->AllocateGroupResources(group); }
    void ReleaseGroupResources(unsigned group) override { real_->ReleaseGroupResources(group); }
    void DeleteGroupTextureSurfaces(unsigned group) override { real_->DeleteGroupTextureSurfaces(group); }
    vrn::IFont* CreateFont(const std::string& face, int height) override {
        return real_->CreateFont(face, height);
    }
    bool RemoveFont(vrn::IFont* font) override { return real_->RemoveFont(font); }
    vrn::ISprite* CreateSprite(const std::string& file, vrn::CVector3 position) override {
        return real_->CreateSprite(file, position);
    }
    bool RemoveSprite(vrn::ISprite* sprite) override { return real_->RemoveSprite(sprite); }
    void RenderSprites() override { real_->RenderSprites(); }

    // Net count of file textures currently held; the tests expect 0 after any failed import and 2
    // after importing two textured materials.
    int held = 0;

private:
    vrn::ITextureManager* real_;
};

// The buffer manager of the test: the real one, except that the call numbered
// failingCall (from 1) of CreateBuffer fails with failure.
class FailingBuffers : public vrn::IBufferManager {
public:
    explicit FailingBuffers(vrn::IBufferManager* real) : real_(real) {}

    int CreateBuffer(unsigned caps, const std::vector<vrn::SMeshDataType>& layout, unsigned count,
                     unsigned group, vrn::IBuffer** out) override {
        // calls is raised before the test, so the first call is number 1 and a failingCall of 0
        // never matches; the failing call returns failure without calling the real manager or
        // writing out. calls is never reset, so it keeps counting across imports.
        if (++calls == failingCall) return failure;
        return real_->CreateBuffer(caps, layout, count, group, out);
    }
    int DeleteBuffer(vrn::IBuffer* subBuffer, bool compact) override {
        return real_->DeleteBuffer(subBuffer, compact);
    }
    int ReleaseBuffer(vrn::IBuffer* subBuffer) override { return real_->ReleaseBuffer(subBuffer); }
    int CreateRootBuffer(unsigned caps, const std::vector<vrn::SMeshDataType>& layout, unsigned count,
                         vrn::IBuffer** out) override {
        return real_->CreateRootBuffer(caps, layout, count, out);
    }
    int DeleteRootBuffer(vrn::IBuffer* root) override { return real_->DeleteRootBuffer(root); }
    int AllocateGroupResources(unsigned group) override { return real_->AllocateGroupResources(group); }
    void ReleaseGroupResources(unsigned group) override { real_->ReleaseGroupResources(group); }
    void DeleteGroupBuffers(unsigned group) override { real_->DeleteGroupBuffers(group); }

    int calls = 0;
    // Number of the CreateBuffer call to fail, counted from 1; 0 lets every call through.
    int failingCall = 0;
    int failure = 0;

private:
    vrn::IBufferManager* real_;
};

// The render manager of the test: the real one, except that GetRenderBucket fails
// with failure when it is not 0.
class FailingRenderer : public vrn::IRenderManager {
public:
    explicit FailingRenderer(vrn::IRenderManager* real) : real_(real) {}

    int CreateRenderProcessSpec(const vrn::SRenderState& state, const vrn::SRenderData& data,
                                vrn::SRenderProcessSpec* out) override {
        return real_->CreateRenderProcessSpec(state, data, out);
    }
    int GetRenderProcess(const vrn::SRenderState& state, const vrn::SRenderData& data,
                         vrn::CRenderProcess** out) override {
        return real_->GetRenderProcess(state, data, out);
    }
    int GetRenderBucket(const vrn::SRenderState& state, const vrn::SRenderData& data,
                        vrn::CRenderBucket** out) override {
        // While failure is set, the real manager is never asked and out is left untouched.
        if (failure != 0) return failure;
        return real_->GetRenderBucket(state, data, out);
    }
    void SortBuckets() override { real_->SortBuckets(); }
    void Render(const vrn::CMatrix4x4& camera, const vrn::CMatrix4x4& projection) override {
        real_->Render(camera, projection);
    }
    void DrawPrimitive(const vrn::SDrawCall& drawCall) override { real_->DrawPrimitive(drawCall); }
    void DrawIndexedPrimitive(const vrn::SDrawCall& drawCall) override {
        real_->DrawIndexedPrimitive(drawCall);
    }

    int failure = 0;

private:
    vrn::IRenderManager* real_;
};

class MeshPrimitivesTest : public ::testing::Test {
protected:
    // Members are built in declaration order: gpu first, then world from gpu.device, then the
    // wrappers from world's managers. Declaring a wrapper above world would hand it a pointer from
    // a manager not yet built.
    MeshPrimitivesTest()
        : world(gpu.device),
          textures(world.textures.get()),
          buffers(world.buffers.get()),
          renderer(world.renderer.get()) {
        // Two 4x4 images of different colours for the textured cases; no file named missing.png is
        // written.
        world.folder.SolidPng("a.png", 4, 4, 0x808080);
        world.folder.SolidPng("b.png", 4, 4, 0x404040);
    }

    std::unique_ptr<CMesh> NewMesh() {
        // Every mesh gets the wrappers and the one spec of the fixture.
        return std::make_unique<CMesh>(&buffers, &textures, &renderer, &spec);
    }

    NullGfxDevice gpu;
    meshtest::Managers world;
    CountingTextures textures;
    FailingBuffers buffers;
    FailingRenderer renderer;
    vrn::SResourceSpec spec{"Mesh", "test.x", 0, kGroup};
};

// --- sharable materials ----------------------------------------------------------------

// Materials A, B (another colour) and C, where C is A with one change: sharable ones
// come together as A, C, B; others stay A, B, C.
struct SharingCase {
    // Printed in failure messages and turned into the test's name.
    const char* what;
    // Runs after C is copied from A, so it can set something on both or on C alone.
    std::function<void(SMaterial& a, SMaterial& c)> change;  // to both, then to C
    // Expected answer: true when C is placed next to A.
    bool shared;
};

// gtest uses this to print the case by its what text instead of its raw bytes.
void PrintTo(const SharingCase& c, std::ostream* os) {
    *os << c.what;
}

class MaterialSharing : public MeshPrimitivesTest, public testing::WithParamInterface<SharingCase> {};

TEST_P(MaterialSharing, FollowsTheColoursAndPowerTheStateUses) {
    RecordImporter importer;
    importer.AddRoot();
    SubMeshRecord s;
    s.layout = meshtest::kPosUV;
    // Three vertices of five floats each, position then texture coordinates: x is i, y is i % 2,
    // the rest 0.
    for (int i = 0; i < 3; ++i)
        s.floats.insert(s.floats.end(), {float(i), float(i % 2), 0, 0, 0});
    // One face per material, so each of the three materials is used.
    s.faces = {Face(0, 1, 2, 0), Face(0, 1, 2, 1), Face(0, 1, 2, 2)};
    importer.subMeshes.push_back(s);
    SMaterial a = meshtest::Material("A", 1, 0, 0);
    // C starts as a copy of A, differing only by its name until the case changes it.
    SMaterial c = a;
    c.name = "C";
    GetParam().change(a, c);
    // The importer's order is A, B, C; the mesh lists C second only if it is grouped with A.
    importer.materials = {a, meshtest::Material("B", 0, 0, 1), c};

    auto mesh = NewMesh();
    ASSERT_EQ(mesh->Import(&importer), 0);
    std::vector<std::string> names;
    for (const SMaterial& m : mesh->GetMaterials())
        names.push_back(m.name);
    EXPECT_EQ(names, GetParam().shared ? (std::vector<std::string>{"A", "C", "B"})
                                       : (std::vector<std::string>{"A", "B", "C"}));
}

// colour must have room for four floats; it receives red, green, blue and alpha in that order.
void Colour(float* colour, float r, float g, float b, float alpha) {
    const float rgba[4] = {r, g, b, alpha};
    std::memcpy(colour, rgba, sizeof rgba);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaterialSharing,
    testing::Values(
        SharingCase{"same", [](SMaterial&, SMaterial&) {}, true},
        SharingCase{"other state", [](SMaterial&, SMaterial& c) { c.state.cullMode(2); }, false},
        SharingCase{"diffuse colour, opaque", [](SMaterial&, SMaterial& c) { c.diffuse[1] = 0.5f; }, false},
        SharingCase{"diffuse alpha, opaque", [](SMaterial&, SMaterial& c) { c.diffuse[3] = 0.5f; }, true},
        SharingCase{"diffuse alpha, translucent",
                    [](SMaterial& a, SMaterial& c) {
                        // Both use diffuse mode 2 and their alphas differ (0.5 against 0.25): they
                        // split, while the default-mode case above shares despite C's changed
                        // alpha.
                        a.state.diffuseMode(2);
                        c.state.diffuseMode(2);
                        a.diffuse[3] = 0.5f;
                        c.diffuse[3] = 0.25f;
                    },
                    false},
        SharingCase{"diffuse colour, white mode",
                    [](SMaterial& a, SMaterial& c) {
                        // With diffuse mode 0 on both, C's different blue does not split them.
                        a.state.diffuseMode(0);
                        c.state.diffuseMode(0);
                        c.diffuse[2] = 0.5f;
                    },
                    true},
        SharingCase{"specular colour, coloured",
                    [](SMaterial& a, SMaterial& c) {
                        // In specular mode 1 a different green splits them; the next case, in the
                        // default mode, shares despite the same change.
                        a.state.specularMode(1);
                        c.state.specularMode(1);
                        Colour(a.specular, 1, 1, 1, 0);
                        Colour(c.specular, 1, 0.5f, 1, 0);
                    },
                    false},
        SharingCase{"specular colour, black mode",
                    [](SMaterial&, SMaterial& c) { Colour(c.specular, 1, 0.5f, 1, 0); }, true},
        SharingCase{"specular alpha, coloured",
                    [](SMaterial& a, SMaterial& c) {
                        // Specular mode 1 ignores a change of specular alpha alone, whereas mode 2
                        // in the next case splits on it.
                        a.state.specularMode(1);
                        c.state.specularMode(1);
                        Colour(a.specular, 1, 1, 1, 0);
                        Colour(c.specular, 1, 1, 1, 0.5f);
                    },
                    true},
        SharingCase{"specular alpha, translucent",
                    [](SMaterial& a, SMaterial& c) {
                        a.state.specularMode(2);
                        c.state.specularMode(2);
                        Colour(a.specular, 1, 1, 1, 0);
                        Colour(c.specular, 1, 1, 1, 0.5f);
                    },
                    false},
        SharingCase{"power, lit with specular power",
                    [](SMaterial& a, SMaterial& c) {
                        // With specularPower(1) on both, powers 20 and 8 split them; without it,
                        // as in the next case, they share.
                        a.state.specularPower(1);
                        c.state.specularPower(1);
                        a.power = 20;
                        c.power = 8;
                    },
                    false},
        SharingCase{"power, no specular power",
                    [](SMaterial& a, SMaterial& c) {
                        a.power = 20;
                        c.power = 8;
                    },
                    true},
        SharingCase{"power, unlit",
                    [](SMaterial& a, SMaterial& c) {
                        // With lighting and lightingAux off, the power difference no longer splits
                        // them even with specularPower(1) set.
                        for (SMaterial* m : {&a, &c}) {
                            m->state.lighting(0);
                            m->state.lightingAux(0);
                            m->state.specularPower(1);
                        }
                        a.power = 20;
                        c.power = 8;
                    },
                    true},
        SharingCase{"texture file",
                    [](SMaterial& a, SMaterial& c) {
                        // Both are rebuilt with different image files and still share: the texture
                        // file does not split materials.
                        a = meshtest::Material("A", 1, 0, 0, "a.png");
                        c = meshtest::Material("C", 1, 0, 0, "b.png");
                    },
                    true}),
    [](const testing::TestParamInfo<SharingCase>& info) {
        // gtest names allow only letters, digits and underscores, so only alphanumerics are kept:
        // "diffuse colour, opaque" becomes "diffusecolouropaque".
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

// --- strips ----------------------------------------------------------------------------

// A strip of three triangles over five vertices: one primitive of type 0 whose index list
// holds the first face's three corners, then the last corner of each later face.
TEST_F(MeshPrimitivesTest, AStripListsTheFirstFaceThenOneCornerPerFace) {
    RecordImporter importer;
    importer.AddRoot();
    SubMeshRecord s;
    // Position-only vertices, three floats each, with x = i.
    for (int i = 0; i < 5; ++i)
        s.floats.insert(s.floats.end(), {float(i), float(i % 2), 0});
    // Each face reuses two corners of the one before it: (0,1,2), (2,1,3), (2,3,4).
    s.faces = {Face(0, 1, 2, 0), Face(2, 1, 3, 0), Face(2, 3, 4, 0)};
    s.primitiveType = 0;
    importer.subMeshes.push_back(s);
    importer.materials = {meshtest::Material("A", 1, 0, 0)};

    auto mesh = NewMesh();
    ASSERT_EQ(mesh->Import(&importer), 0);
    ASSERT_EQ(mesh->GetPrimitives().size(), 1u);
    const vrn::SPrimitive& prim = mesh->GetPrimitives()[0];
    EXPECT_EQ(prim.drawCall.type, 0);
    EXPECT_EQ(prim.drawCall.numVertices, 5u);
    // Five indices: three for the first face, then one for each of the other two.
    EXPECT_EQ(prim.drawCall.numIndices, 5u);
    // Stream 1 is the index buffer, stream 0 the vertex buffer.
    vrn::IBuffer* indices = prim.data.streams[1];
    EXPECT_EQ(indices->GetNumElts(), 5u);

    // The index buffer is only filled by AllocateResources, so it is read after that call.
    ASSERT_EQ(mesh->AllocateResources(), 0);
    std::vector<uint16_t> list(5);
    // ReadLock counts in elements: five 16-bit indices, ten bytes.
    std::memcpy(list.data(), indices->ReadLock(0, 5), list.size() * 2);
    indices->Unlock();
    // 0, 1, 2 from the first face, then 3 and 4, the last corners of faces two and three.
    EXPECT_EQ(list, (std::vector<uint16_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(mesh->GetNumTriangles(), 3);
}

// --- failures while making primitives ----------------------------------------------------

struct PrimitiveFailure {
    const char* what;
    // Number of the CreateBuffer call that fails, counted from 1.
    int failingBufferCall;  // 0: none
    // Code GetRenderBucket returns.
    int bucketFailure;      // 0: none
};

void PrintTo(const PrimitiveFailure& c, std::ostream* os) {
    *os << c.what;
}

class PrimitiveCreation : public MeshPrimitivesTest, public testing::WithParamInterface<PrimitiveFailure> {};

// Two textured materials, so two primitives: the failure's code comes back from Import,
// and the mesh keeps neither its records nor a texture.
TEST_P(PrimitiveCreation, AFailureComesBackAsItsCodeAndReleasesTheTextures) {
    RecordImporter importer;
    importer.AddRoot();
    SubMeshRecord s;
    s.layout = meshtest::kPosUV;
    for (int i = 0; i < 3; ++i)
        s.floats.insert(s.floats.end(), {float(i), float(i % 2), 0, 0, 0});
    // Two faces with materials 0 and 1; A and B differ in colour, so they stay apart and make two
    // primitives.
    s.faces = {Face(0, 1, 2, 0), Face(0, 1, 2, 1)};
    importer.subMeshes.push_back(s);
    importer.materials = {meshtest::Material("A", 1, 0, 0, "a.png"),
                          meshtest::Material("B", 0, 0, 1, "b.png")};
    buffers.failingCall = GetParam().failingBufferCall;
    // Any buffer failure returns 6.
    buffers.failure = 6;
    renderer.failure = GetParam().bucketFailure;

    auto mesh = NewMesh();
    // A failing buffer call yields 6; with no buffer failing, the bucket's code comes back
    // unchanged.
    EXPECT_EQ(mesh->Import(&importer), GetParam().failingBufferCall != 0 ? 6 : GetParam().bucketFailure);
    EXPECT_FALSE(mesh->IsLoaded());
    EXPECT_TRUE(mesh->GetPrimitives().empty());
    EXPECT_TRUE(mesh->GetMaterials().empty());
    EXPECT_EQ(mesh->GetNumTriangles(), 0);
    EXPECT_EQ(textures.held, 0) << "every texture the import made is given back";

    // The same mesh imports once nothing fails any more.
    buffers.failingCall = 0;
    // buffers.calls keeps its count, but with failingCall at 0 no call can fail.
    renderer.failure = 0;
    // The same mesh object imports again, so the failed import left it usable.
    ASSERT_EQ(mesh->Import(&importer), 0);
    EXPECT_EQ(mesh->GetPrimitives().size(), 2u);
    // One texture each for a.png and b.png.
    EXPECT_EQ(textures.held, 2);
}

// Calls 1 to 4 are the four CreateBuffer calls of the two primitives, named as a vertex buffer,
// then an index buffer, for each primitive in turn.
INSTANTIATE_TEST_SUITE_P(Cases, PrimitiveCreation,
                         testing::Values(PrimitiveFailure{"first vertex buffer", 1, 0},
                                         PrimitiveFailure{"first index buffer", 2, 0},
                                         PrimitiveFailure{"second vertex buffer", 3, 0},
                                         PrimitiveFailure{"second index buffer", 4, 0},
                                         PrimitiveFailure{"bucket", 0, 12}),
                         [](const testing::TestParamInfo<PrimitiveFailure>& info) {
                             // Only spaces are dropped: "first vertex buffer" becomes
                             // "firstvertexbuffer".
                             std::string name;
                             for (const char* p = info.param.what; *p != '\0'; ++p)
                                 if (*p != ' ') name += *p;
                             return name;
                         });

// A texture that cannot be read, after one that could: the import fails with the file's
// code, and the texture already made is given back too.
TEST_F(MeshPrimitivesTest, AFailedTextureGivesBackTheTexturesMadeBeforeIt) {
    RecordImporter importer;
    importer.AddRoot();
    SubMeshRecord s;
    s.layout = meshtest::kPosUV;
    for (int i = 0; i < 3; ++i)
        s.floats.insert(s.floats.end(), {float(i), float(i % 2), 0, 0, 0});
    s.faces = {Face(0, 1, 2, 0), Face(0, 1, 2, 1)};
    importer.subMeshes.push_back(s);
    // missing.png is never written by the fixture, so B's texture cannot be loaded.
    importer.materials = {meshtest::Material("A", 1, 0, 0, "a.png"),
                          meshtest::Material("B", 0, 0, 1, "missing.png")};

    auto mesh = NewMesh();
    // The mesh prints a message for the file it cannot load; capturing keeps it out of the test
    // output, and the text is thrown away.
    testing::internal::CaptureStdout();
    EXPECT_EQ(mesh->Import(&importer), 33);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(mesh->IsLoaded());
    // The texture already made for a.png was given back, so the count is back to zero.
    EXPECT_EQ(textures.held, 0);
}

}  // namespace
