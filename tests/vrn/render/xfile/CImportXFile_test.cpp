/*
 * Exercises CImportXFile end to end. Each test writes an X file, as text or converted to binary
 * with TextToBinary, into a temporary folder of its own, imports it, and reads back the node tree,
 * sub-meshes and materials through the importer's getters. Warnings reach the global log, which
 * CLines collects line by line; Import clears those lines first, so each check sees only that
 * import's output. The tests cover frame numbering, polygon fanning, vertex splitting by
 * per-corner normals, material sharing and render states, skinning, and the result codes and
 * warnings for malformed, truncated, corrupted or over-expanding files.
 */
#include "vrn/render/dx/CImportXFile.h"

#include "../../../plat/xfile/XFileTextToBinary.h"
#include "TestImages.h"
#include "vrn/common/CLog.h"
#include "vrn/render/CResourceManager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using vrn::CImportXFile;

namespace {

// Collects the lines the global log receives.
class CLines : public vrn::CLogStream {
public:
    // Attaches to vrn::gLog through the base constructor, so text logged anywhere during an import
    // lands here.
    CLines() : vrn::CLogStream(&vrn::gLog) {}
    // A line may come in several pieces; they build up in line_ until NewLine closes it.
    void Append(const char* text, int count) override { line_.append(text, static_cast<size_t>(count)); }
    void NewLine() override {
        lines.push_back(line_);
        line_.clear();
    }
    void Flush() override {}
    std::vector<std::string> lines;

private:
    std::string line_;
};

// A warning as the log prints it, for example W(2, "x") gives "Warning level 2: x".
std::string W(int level, const char* text) {
    return "Warning level " + std::to_string(level) + ": " + text;
}

const char* const kParse = "Error parsing data objects in X-File";

// The reader's line for a file that does not parse, with where and what cut off.
const char* const kReaderLine = "X-File parse error at ...";

// Parse-error lines name a line and column for text but a byte offset for binary, so the place is
// cut off to let one expected list fit both forms. rfind with position 0 is a prefix test.
std::vector<std::string> WithoutPlaces(std::vector<std::string> lines) {
    for (auto& line : lines)
        if (line.rfind("X-File parse error at ", 0) == 0) line = kReaderLine;
    return lines;
}

enum class EForm {
    Text,
    Binary,
};

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and tests from sharing files; TearDown
        // removes the whole folder.
        dir_ = std::filesystem::temp_directory_path() /
               ("import_xfile_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is returned and read. Binary mode writes the bytes unchanged; Binary form converts
    // the text first.
    std::string Write(const std::string& text, EForm form = EForm::Text, const char* name = "mesh.x") {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << (form == EForm::Text ? text : xfiletest::TextToBinary(text));
        return path;
    }

    // Clears the log first, so the lines afterwards belong to this import alone.
    int Import(const std::string& text, EForm form = EForm::Text) {
        log.lines.clear();
        return importer.ImportFile(Write(text, form));
    }

    // A failing getter is reported, but the test goes on with a default-built sub-mesh.
    vrn::SSubMesh SubMesh(unsigned i) {
        vrn::SSubMesh s;
        EXPECT_EQ(importer.GetSubMesh(i, s), 0);
        return s;
    }

    // The stride is summed from the layout: type 2 counts 12 bytes, type 1 counts 8 and any other
    // 16. For {2,0},{2,6},{1,9},{3,10} that is 12 + 12 + 8 + 16 = 48 bytes, so 12 floats.
    std::vector<float> Vertex(const vrn::SSubMesh& s, unsigned v) {
        size_t stride = 0;
        for (const auto& e : s.layout)
            stride += e.type == 2 ? 12 : e.type == 1 ? 8 : 16;
        std::vector<float> out(stride / 4);
        std::memcpy(out.data(), s.vertexData.get() + v * stride, stride);
        return out;
    }

    CLines log;
    // Made without a resource manager, so texture images are never opened; the last test relies on
    // this.
    CImportXFile importer{nullptr};

private:
    std::filesystem::path dir_;
};

using Tri = std::vector<uint32_t>;  // three indices and the material

// Each triangle becomes its three vertex indices followed by its material index.
std::vector<Tri> Faces(const vrn::SSubMesh& s) {
    std::vector<Tri> out;
    for (const auto& f : s.faces)
        out.push_back({f.index[0], f.index[1], f.index[2], f.material});
    return out;
}

const char* const kMinimal = R"(xof 0303txt 0032
Mesh Tri {
  3;
  0.0; 0.0; 0.0;,
  1.0; 0.0; 0.0;,
  0.0; 1.0; 0.0;;
  1;
  3; 0, 1, 2;;
  MeshMaterialList { 1; 1; 0;; Material Red { 1.0; 0.0; 0.0; 1.0;; 10.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; } }
}
)";

// A mesh outside any frame gets a generated "Root" node with identity matrices.
TEST_F(ImportTest, MinimalMeshGetsTheRootNode) {
    EXPECT_FALSE(importer.IsImported());
    ASSERT_EQ(Import(kMinimal), 0);
    EXPECT_TRUE(importer.IsImported());
    EXPECT_TRUE(log.lines.empty());
    ASSERT_EQ(importer.GetNumNodes(), 1);
    vrn::SMeshNode root;
    importer.GetNode(0, root);
    EXPECT_EQ(root.name, "Root");
    EXPECT_EQ(root.depth, 0);
    EXPECT_EQ(root.parent, 0);
    EXPECT_EQ(root.numChildren, 0);
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(root.localMatrix.e[i], i % 5 == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(root.auxMatrix.e[i], i % 5 == 0 ? 1.0f : 0.0f);
    }
    ASSERT_EQ(importer.GetNumSubMeshes(), 1);
    const auto s = SubMesh(0);
    EXPECT_EQ(s.node, 0u);
    EXPECT_EQ(s.layout, std::vector<vrn::SMeshDataType>{vrn::SMeshDataType(2, 0)});
    EXPECT_EQ(s.numVertices, 3u);
    EXPECT_EQ(s.primitiveType, 1);
    EXPECT_EQ(Faces(s), (std::vector<Tri>{{0, 1, 2, 0}}));
    EXPECT_EQ(Vertex(s, 1), (std::vector<float>{1, 0, 0}));
    ASSERT_EQ(importer.GetNumMaterials(), 1);
    vrn::SMaterial m;
    importer.GetMaterial(0, m);
    EXPECT_EQ(m.name, "Red");
    EXPECT_EQ(m.diffuse[0], 1.0f);
    EXPECT_EQ(m.diffuse[1], 0.0f);
    EXPECT_EQ(m.power, 10.0f);
}

// The top-level transform belongs to the root. The material list names material 0 of an empty
// list, so the file as written is refused.
const char* const kFrames = R"(xof 0303txt 0032
FrameTransformMatrix { 2.0,0,0,0, 0,2.0,0,0, 0,0,2.0,0, 0,0,0,1.0;; }
Frame A {
  FrameTransformMatrix { 1.0,0,0,0, 0,1.0,0,0, 0,0,1.0,0, 5.0,6.0,7.0,1.0;; }
  Frame B {
    Frame C { }
    Frame D {
      Mesh Dm { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; MeshMaterialList { 0; 1; 0;; } }
    }
  }
  Frame E { }
}
Frame F { }
)";

TEST_F(ImportTest, FramesAreNumberedDepthFirstWithDepthsParentsAndMatrices) {
    // The file as written is refused with 12.
    ASSERT_EQ(Import(kFrames), 12);
    // a material list naming material 0 of none is refused; give it one
    std::string file = kFrames;
    // Replaces the 13-character list "{ 0; 1; 0;; }" with one that holds a material.
    file.replace(file.find("{ 0; 1; 0;; }"), 13,
                 "{ 1; 1; 0;; Material { 1.0;1.0;1.0;1.0;; 0.0; 0;0;0;; 0;0;0;; } }");
    ASSERT_EQ(Import(file), 0);
    struct Expect {
        const char* name;
        int depth, parent, children;
    };
    // Depth-first order: Root 0, A 1, B 2, C 3, D 4, E 5, F 6. parent is the parent's number, and
    // the root is its own parent, 0.
    const Expect expect[] = {{"Root", 0, 0, 2}, {"A", 1, 0, 2}, {"B", 2, 1, 2}, {"C", 3, 2, 0},
                             {"D", 3, 2, 0},    {"E", 2, 1, 0}, {"F", 1, 0, 0}};
    ASSERT_EQ(importer.GetNumNodes(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        vrn::SMeshNode n;
        importer.GetNode(static_cast<unsigned>(i), n);
        EXPECT_EQ(n.name, expect[i].name);
        EXPECT_EQ(n.depth, expect[i].depth);
        EXPECT_EQ(n.parent, expect[i].parent);
        EXPECT_EQ(n.numChildren, expect[i].children);
    }
    vrn::SMeshNode root, a, c;
    importer.GetNode(0, root);
    importer.GetNode(1, a);
    importer.GetNode(3, c);
    EXPECT_EQ(root.localMatrix.e[0], 2.0f);
    EXPECT_EQ(root.localMatrix.e[15], 1.0f);
    // the translation lies in column 3: elements 12, 13, 14
    EXPECT_EQ(a.localMatrix.e[12], 5.0f);
    EXPECT_EQ(a.localMatrix.e[13], 6.0f);
    EXPECT_EQ(a.localMatrix.e[14], 7.0f);
    // Element 3 stays zero, so the translation was not stored in row 3.
    EXPECT_EQ(a.localMatrix.e[3], 0.0f);
    // A frame without a transform gets the identity.
    EXPECT_EQ(c.localMatrix.e[12], 0.0f);
    EXPECT_EQ(c.localMatrix.e[0], 1.0f);
    ASSERT_EQ(importer.GetNumSubMeshes(), 1);
    // The mesh inside D belongs to D's node number, 4.
    EXPECT_EQ(SubMesh(0).node, 4u);
}

const char* const kPolygons = R"(xof 0303txt 0032
Mesh Polys {
  6; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 2;0;0;, 2;1;0;;
  2;
  4; 0,1,2,3;,
  5; 1,4,5,2,3;;
  MeshMaterialList {
    2; 2; 1, 0;;
    Material M0 { 1.0;1.0;1.0;1.0;; 0.0; 0;0;0;; 0;0;0;; }
    Material M1 { 0.5;0.5;0.5;1.0;; 0.0; 0;0;0;; 0;0;0;; }
  }
}
)";

// A polygon of k corners becomes k - 2 triangles around its first corner: quad 0,1,2,3 gives
// (0,1,2),(0,2,3) with material 1, and pentagon 1,4,5,2,3 gives (1,4,5),(1,5,2),(1,2,3) with
// material 0.
TEST_F(ImportTest, PolygonsAreFannedWithTheirMaterial) {
    ASSERT_EQ(Import(kPolygons), 0);
    EXPECT_EQ(Faces(SubMesh(0)),
              (std::vector<Tri>{{0, 1, 2, 1}, {0, 2, 3, 1}, {1, 4, 5, 0}, {1, 5, 2, 0}, {1, 2, 3, 0}}));
}

TEST_F(ImportTest, SingleMaterialReferenceCoversAllTriangles) {
    std::string file = kPolygons;
    // Two faces but a single material reference: it is applied to every triangle, with a level 4
    // warning.
    file.replace(file.find("2; 2; 1, 0;;"), 12, "2; 1; 1;;");
    ASSERT_EQ(Import(file), 0);
    EXPECT_EQ(log.lines,
              std::vector<std::string>{W(4, "Non-standard single material reference in X-File mesh")});
    for (const auto& f : Faces(SubMesh(0)))
        EXPECT_EQ(f[3], 1u);
}

// Two triangles share vertex 0 with different normals; vertex 3 is used by none.
const char* const kSplit = R"(xof 0303txt 0032
Mesh Corner {
  4; 0;0;0;, 1;0;0;, 0;1;0;, 9;9;9;;
  2; 3; 0,1,2;, 3; 0,2,1;;
  MeshNormals { 2; 0;0;1;, 0;0;-1;; 2; 3; 0,0,0;, 3; 1,1,1;; }
  MeshTextureCoords { 4; 0.0;0.5;, 1;0;, 0;1;, 0.25;0.75;; }
  MeshVertexColors { 4; 0; 1;0;0;1;;, 1; 0;1;0;1;;, 2; 0;0;1;1;;, 3; 1;1;1;0.5;;; }
  VertexDuplicationIndices { 4; 4; 0,1,2,3;; }
  MeshMaterialList { 1; 2; 0, 0;; Material { 1.0;1.0;1.0;1.0;; 0.0; 0;0;0;; 0;0;0;; } }
}
)";

TEST_F(ImportTest, PerCornerNormalsSplitVertices) {
    ASSERT_EQ(Import(kSplit), 0);
    const auto s = SubMesh(0);
    EXPECT_EQ(s.layout, (std::vector<vrn::SMeshDataType>{{2, 0}, {2, 6}, {1, 9}, {3, 10}}));
    // Face 2's corners all take normal 1 while face 1's take normal 0, so vertices 0, 2 and 1 are
    // copied to 4, 5 and 6 in face 2's order. 4 + 3 = 7, and unused vertex 3 keeps its slot.
    ASSERT_EQ(s.numVertices, 7u);
    EXPECT_EQ(Faces(s), (std::vector<Tri>{{0, 1, 2, 0}, {4, 5, 6, 0}}));
    // position, normal, uv, colour
    EXPECT_EQ(Vertex(s, 0), (std::vector<float>{0, 0, 0, 0, 0, 1, 0, 0.5f, 1, 0, 0, 1}));
    EXPECT_EQ(Vertex(s, 3),
              (std::vector<float>{9, 9, 9, 0, 0, 0, 0.25f, 0.75f, 1, 1, 1, 0.5f}));  // unused: no normal
    // A copy keeps its source's position, uv and colour and takes the new normal.
    EXPECT_EQ(Vertex(s, 4), (std::vector<float>{0, 0, 0, 0, 0, -1, 0, 0.5f, 1, 0, 0, 1}));
    EXPECT_EQ(Vertex(s, 5), (std::vector<float>{0, 1, 0, 0, 0, -1, 0, 1, 0, 0, 1, 1}));
    EXPECT_EQ(Vertex(s, 6), (std::vector<float>{1, 0, 0, 0, 0, -1, 1, 0, 0, 1, 0, 1}));
}

TEST_F(ImportTest, NormalsWithoutOtherListsGiveATwentyFourByteVertex) {
    std::string file = kSplit;
    // Each list sits on a line of its own, so erasing up to the newline removes all of it.
    for (const char* drop : {"MeshTextureCoords", "MeshVertexColors"}) {
        const size_t at = file.find(drop);
        file.erase(at, file.find('\n', at) - at);
    }
    ASSERT_EQ(Import(file), 0);
    const auto s = SubMesh(0);
    EXPECT_EQ(s.layout, (std::vector<vrn::SMeshDataType>{{2, 0}, {2, 6}}));
    // Position and normal only: 12 + 12 = 24 bytes, so 6 floats.
    EXPECT_EQ(Vertex(s, 4).size(), 6u);
}

const char* const kMaterials = R"(xof 0303txt 0032
Material Shared { 1.0;1.0;1.0;1.0;; 20.0; 0;0;0;; 0;0;0;; TextureFilename { "wall_vrnmul2.png"; } }
Mesh One {
  3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;
  MeshMaterialList { 2; 1; 1;;
    Material Same { 0.5;0.5;0.5;1.0;; 20.0; 0;0;0;; 0;0;0;; }
    { Shared }
  }
}
Mesh Two {
  3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;
  MeshMaterialList { 3; 1; 2;;
    { Shared }
    Material Same { 0.5;0.5;0.5;1.0;; 21.0; 0;0;0;; 0;0;0;; }
    Material Same { 0.5;0.5;0.5;1.0;; 20.0; 0;0;0;; 0;0;0;; }
  }
}
)";

// Materials are numbered in order of first use in a mesh's list: Same(20) is 0, Shared is 1, and
// Same(21) is 2. Mesh Two's third entry equals material 0 and reuses it.
TEST_F(ImportTest, EqualMaterialsAreSharedAndReferencesFollowed) {
    ASSERT_EQ(Import(kMaterials), 0);
    ASSERT_EQ(importer.GetNumMaterials(), 3);
    vrn::SMaterial m0, m1, m2;
    importer.GetMaterial(0, m0);
    importer.GetMaterial(1, m1);
    importer.GetMaterial(2, m2);
    EXPECT_EQ(m0.name, "Same");
    EXPECT_EQ(m0.power, 20.0f);
    EXPECT_EQ(m1.name, "Shared");
    EXPECT_EQ(m1.textures[0].textureFile, "wall_vrnmul2.png");
    EXPECT_EQ(m2.power, 21.0f);
    EXPECT_EQ(Faces(SubMesh(0))[0][3], 1u);
    EXPECT_EQ(Faces(SubMesh(1))[0][3], 0u);  // the second "Same" of mesh Two is the first of mesh One
}

// Mesh One adds A as 0 and N as 1. Mesh Two's A, with -0 values, equals 0, but its N is new, so it
// becomes 2 and there are 3 in all.
TEST_F(ImportTest, MaterialsCompareTheirFloatsByValue) {
    // 0 and -0 are equal; a NaN equals nothing, not even itself
    const std::string file = R"(xof 0303txt 0032
Mesh One { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;
  MeshMaterialList { 2; 1; 0;; Material A { 1.0;1.0;1.0;1.0;; 0.0; 0;0;0;; 0;0;0;; }
                               Material N { 1.0;1.0;1.0;1.0;; nan; 0;0;0;; 0;0;0;; } } }
Mesh Two { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;
  MeshMaterialList { 2; 1; 1;; Material A { 1.0;1.0;1.0;1.0;; -0.0; 0;0;0;; 0;-0.0;0;; }
                               Material N { 1.0;1.0;1.0;1.0;; nan; 0;0;0;; 0;0;0;; } } }
)";
    ASSERT_EQ(Import(file), 0);
    EXPECT_EQ(importer.GetNumMaterials(), 3);
    EXPECT_EQ(Faces(SubMesh(0))[0][3], 0u);
    EXPECT_EQ(Faces(SubMesh(1))[0][3], 2u);
}

// Header at top level draws no warning. Each unknown child warns at its parent's level and is
// skipped: DeclData and Mystery in the mesh, Frame Odd in the material and Frame Stray in the
// list. The texture after Frame Odd is still read.
TEST_F(ImportTest, UnknownObjectsWarnAndAreSkipped) {
    const std::string file = R"(xof 0303txt 0032
Header { 1; 0; 1; }
Mesh M {
  3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;
  DeclData { 1; 2;0;3;0;; 1; 7; }
  MeshMaterialList { 1; 1; 0;;
    Material { 1.0;1.0;1.0;1.0;; 0.0; 0;0;0;; 0;0;0;; Frame Odd { } TextureFilename { "a.png"; } }
    Frame Stray { }
  }
  Mystery { 1; 2; 3; }
}
)";
    for (EForm form : {EForm::Text, EForm::Binary}) {
        ASSERT_EQ(Import(file, form), 0);
        EXPECT_EQ(log.lines,
                  (std::vector<std::string>{W(3, "Unexpected data object type in X-File mesh"),
                                            W(3, "Unexpected data object type in X-File material"),
                                            W(3, "Unexpected data object type in X-File material list"),
                                            W(3, "Unexpected data object type in X-File mesh")}));
        vrn::SMaterial m;
        importer.GetMaterial(0, m);
        EXPECT_EQ(m.textures[0].textureFile, "a.png");
    }
}

// Bones bind to frames by name, wherever in the file the frame is: skinning leaves the
// frame tree and the mesh's vertices and faces as they are.
TEST_F(ImportTest, SkinnedMeshBindsBonesToFrames) {
    const std::string file = R"(xof 0303txt 0032
Frame Bone1 {
  FrameTransformMatrix { 1.0,0,0,0, 0,1.0,0,0, 0,0,1.0,0, 0,2.0,0,1.0;; }
  Frame Bone2 { }
}
Mesh M {
  3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;
  MeshMaterialList { 1; 1; 0;; Material { 1.0;1.0;1.0;1.0;; 0.0; 0;0;0;; 0;0;0;; } }
  XSkinMeshHeader { 2; 2; 3; }
  SkinWeights { "Bone2"; 2; 0, 1; 0.5, 0.5; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  SkinWeights { "Bone1"; 1; 2; 1.0; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  SkinWeights { "Late"; 1; 0; 0.5; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
}
Frame Late { }
)";
    for (EForm form : {EForm::Text, EForm::Binary}) {
        SCOPED_TRACE(form == EForm::Text ? "text" : "binary");
        ASSERT_EQ(Import(file, form), 0);
        EXPECT_TRUE(log.lines.empty());
        struct Expect {
            const char* name;
            int depth, parent, children;
        };
        // Late comes after the mesh in the file but still becomes the root's second child.
        const Expect expect[] = {
            {"Root", 0, 0, 2}, {"Bone1", 1, 0, 1}, {"Bone2", 2, 1, 0}, {"Late", 1, 0, 0}};
        ASSERT_EQ(importer.GetNumNodes(), 4);
        for (unsigned i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            vrn::SMeshNode n;
            importer.GetNode(i, n);
            EXPECT_EQ(n.name, expect[i].name);
            EXPECT_EQ(n.depth, expect[i].depth);
            EXPECT_EQ(n.parent, expect[i].parent);
            EXPECT_EQ(n.numChildren, expect[i].children);
            // Only Bone1 has a translation, y = 2 at element 13.
            EXPECT_EQ(n.localMatrix.e[13], i == 1 ? 2.0f : 0.0f);
        }
        ASSERT_EQ(importer.GetNumSubMeshes(), 1);
        const auto s = SubMesh(0);
        EXPECT_EQ(s.node, 0u) << "a mesh outside any frame belongs to the root";
        EXPECT_EQ(s.layout, std::vector<vrn::SMeshDataType>{vrn::SMeshDataType(2, 0)})
            << "skin weights add nothing to the vertex";
        ASSERT_EQ(s.numVertices, 3u);
        EXPECT_EQ(Vertex(s, 0), (std::vector<float>{0, 0, 0}));
        EXPECT_EQ(Vertex(s, 1), (std::vector<float>{1, 0, 0}));
        EXPECT_EQ(Vertex(s, 2), (std::vector<float>{0, 1, 0}));
        EXPECT_EQ(Faces(s), (std::vector<Tri>{{0, 1, 2, 0}}));
        EXPECT_EQ(importer.GetNumMaterials(), 1);
    }
    // The same file with a bone that names no frame is refused.
    std::string unbound = file;
    // Renaming the frame leaves the bone "Late" with no frame of that name.
    unbound.replace(unbound.find("Frame Late"), 10, "Frame Lateral");
    EXPECT_EQ(Import(unbound), 12);
    EXPECT_EQ(log.lines, (std::vector<std::string>{W(2, "Bone without matching frame in X-File")}));
}

// Text and binary forms of the same files give identical records.
TEST_F(ImportTest, TextAndBinaryGiveIdenticalRecords) {
    for (const char* file : {kMinimal, kFrames, kPolygons, kSplit, kMaterials}) {
        std::string text = file;
        // kFrames needs the same material fix as before it will import.
        if (text == kFrames)
            text.replace(text.find("{ 0; 1; 0;; }"), 13,
                         "{ 1; 1; 0;; Material { 1.0;1.0;1.0;1.0;; 0.0; 0;0;0;; 0;0;0;; } }");
        struct Records {
            std::vector<std::string> nodes;
            std::vector<std::vector<uint8_t>> meshes;
            std::vector<std::string> materials;
        };
        Records forms[2];
        for (int f = 0; f < 2; ++f) {
            ASSERT_EQ(Import(text, f == 0 ? EForm::Text : EForm::Binary), 0);
            Records& r = forms[f];
            for (int i = 0; i < importer.GetNumNodes(); ++i) {
                vrn::SMeshNode n;
                importer.GetNode(static_cast<unsigned>(i), n);
                // Name, depth, parent and child count, then the matrix's raw 64 bytes, so the
                // floats are compared bit for bit.
                std::string s = n.name + "/" + std::to_string(n.depth) + "/" + std::to_string(n.parent) +
                                "/" + std::to_string(n.numChildren);
                s.append(reinterpret_cast<const char*>(n.localMatrix.e), 64);
                r.nodes.push_back(s);
            }
            for (int i = 0; i < importer.GetNumSubMeshes(); ++i) {
                const auto s = SubMesh(static_cast<unsigned>(i));
                // The vertex bytes, sized by the first vertex's float count times 4.
                std::vector<uint8_t> bytes(s.vertexData.get(),
                                           s.vertexData.get() + s.numVertices * Vertex(s, 0).size() * 4);
                for (const auto& t : Faces(s))
                    for (uint32_t v : t)
                        bytes.push_back(static_cast<uint8_t>(v));
                bytes.push_back(static_cast<uint8_t>(s.node));
                r.meshes.push_back(bytes);
            }
            for (int i = 0; i < importer.GetNumMaterials(); ++i) {
                vrn::SMaterial m;
                importer.GetMaterial(static_cast<unsigned>(i), m);
                std::string s = m.name + "/" + m.textures[0].textureFile;
                s.append(reinterpret_cast<const char*>(&m.state), sizeof m.state);
                s.append(reinterpret_cast<const char*>(m.diffuse), 36);
                r.materials.push_back(s);
            }
        }
        EXPECT_EQ(forms[0].nodes, forms[1].nodes);
        EXPECT_EQ(forms[0].meshes, forms[1].meshes);
        EXPECT_EQ(forms[0].materials, forms[1].materials);
        // Guards against a comparison that passes because both forms gave nothing.
        EXPECT_FALSE(forms[0].meshes.empty());
    }
}

TEST_F(ImportTest, ReuseStartsFromEmptyLists) {
    ASSERT_EQ(Import(kMaterials), 0);
    EXPECT_EQ(importer.GetNumMaterials(), 3);
    ASSERT_EQ(Import(kMinimal), 0);
    EXPECT_EQ(importer.GetNumMaterials(), 1);
    EXPECT_EQ(importer.GetNumSubMeshes(), 1);
    // A failed import leaves no nodes, sub-meshes or materials from the one before.
    ASSERT_EQ(Import("xof 0303txt 0032 Frame { "), 12);
    EXPECT_FALSE(importer.IsImported());
    EXPECT_EQ(importer.GetNumNodes(), 0);
    EXPECT_EQ(importer.GetNumSubMeshes(), 0);
    EXPECT_EQ(importer.GetNumMaterials(), 0);
}

TEST_F(ImportTest, NotAnXFile) {
    log.lines.clear();
    // A wrong magic word, an empty file, an empty path and a missing file all give 33, and none of
    // them logs a line.
    EXPECT_EQ(importer.ImportFile(Write("xif 0303txt 0032")), 33);
    EXPECT_EQ(importer.ImportFile(Write("")), 33);
    EXPECT_EQ(importer.ImportFile(""), 33);
    EXPECT_EQ(importer.ImportFile("/nonexistent/dir/none.x"), 33);
    // IsXFile needs the four bytes "xof ", space included.
    EXPECT_FALSE(CImportXFile::IsXFile(Write("xof")));
    EXPECT_TRUE(CImportXFile::IsXFile(Write("xof ")));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(ImportTest, PathsInTheSystemsOwnFormAreOpened) {
    std::string path = Write(kMinimal);
    // Backslashes in place of slashes, as in the last test's resource folder.
    for (char& c : path)
        if (c == '/') c = '\\';
    EXPECT_TRUE(CImportXFile::IsXFile(path));
    EXPECT_EQ(importer.ImportFile(path), 0);
}

// --- malformed files ----------------------------------------------------------

const char* const kMat = "Material { 1.0;1.0;1.0;1.0;; 0.0; 0;0;0;; 0;0;0;; }";

// A triangle mesh with the given children.
std::string TriMesh(const std::string& children, const std::string& faces = "1; 3; 0,1,2;;") {
    // Frame Bone comes first, so SkinWeights naming "Bone" find their frame.
    return "xof 0303txt 0032\nFrame Bone { }\nMesh M {\n 3; 0;0;0;, 1;0;0;, 0;1;0;;\n " + faces + "\n" +
           children + "\n}\n";
}

// TriMesh with one valid material list, followed by the given children.
std::string WithList(const std::string& extra) {
    return TriMesh("MeshMaterialList { 1; 1; 0;; " + std::string(kMat) + " }\n" + extra);
}

struct BadCase {
    const char* what;
    std::string file;
    int code;
    std::vector<std::string> warnings;
};

// Each fragment is valid once. Most cases repeat one, or give it a count that disagrees with the
// mesh's three vertices and one face.
std::vector<BadCase> BadCases() {
    const std::string normals = "MeshNormals { 1; 0;0;1;; 1; 3; 0,0,0;; }";
    const std::string uvs = "MeshTextureCoords { 3; 0;0;, 1;0;, 0;1;; }";
    const std::string colours = "MeshVertexColors { 1; 0; 1;1;1;1;;; }";
    const std::string dup = "VertexDuplicationIndices { 3; 3; 0,1,2;; }";
    const std::string adj = "FaceAdjacency { 1; 0;; }";
    const std::string skin = "XSkinMeshHeader { 1; 1; 1; }";
    const std::string weights = "SkinWeights { \"Bone\"; 1; 0; 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }";
    return {
        {"does not parse", "xof 0303txt 0032 Mesh { 1; }", 12, {kReaderLine}},
        {"compressed", "xof 0303tzip0032 whatever", 12, {kReaderLine}},
        {"texture coordinates short",
         WithList("MeshTextureCoords { 2; 0;0;, 1;0;; }"),
         12,
         {W(2, "Inconsistent number of texture coordinates in X-File mesh (or format unsupported)")}},
        {"normal faces count",
         WithList("MeshNormals { 1; 0;0;1;; 2; 3; 0,0,0;, 3; 0,0,0;; }"),
         12,
         {W(2, "Inconsistent number of normal faces in X-File mesh")}},
        {"normal face size",
         WithList("MeshNormals { 1; 0;0;1;; 1; 4; 0,0,0,0;; }"),
         12,
         {W(2, "Mismatch between face and face normal lists in X-File mesh")}},
        {"two normal lists",
         WithList(normals + normals),
         12,
         {W(2, "Multiple mesh normal definitions in X-File mesh")}},
        {"two uv lists",
         WithList(uvs + uvs),
         12,
         {W(2, "Multiple texture coordinate definitions in X-File mesh")}},
        {"two colour lists",
         WithList(colours + colours),
         12,
         {W(2, "Multiple vertex colour definitions in X-File mesh")}},
        {"two material lists",
         WithList("MeshMaterialList { 1; 1; 0;; " + std::string(kMat) + " }"),
         12,
         {W(2, "Multiple material lists in X-File mesh")}},
        {"two duplication lists",
         WithList(dup + dup),
         12,
         {W(2, "Multiple vertex duplication lists in X-File mesh")}},
        {"two adjacency lists",
         WithList(adj + adj),
         12,
         {W(2, "Multiple face adjacency lists in X-File mesh")}},
        {"two skin headers",
         WithList(skin + weights + skin),
         12,
         {W(2, "Multiple skinning definitions in X-File mesh")}},
        {"duplication count",
         WithList("VertexDuplicationIndices { 2; 3; 0,1;; }"),
         12,
         {W(2, "Inconsistent number of vertices in vertex duplication list in X-File mesh")}},
        {"face material count",
         TriMesh("MeshMaterialList { 1; 2; 0, 0;; " + std::string(kMat) + " }",
                 "3; 3; 0,1,2;, 3; 0,2,1;, 3; 1,2,0;;"),
         12,
         {W(2, "Inconsistent number of face material references in X-File mesh")}},
        {"too few materials",
         TriMesh("MeshMaterialList { 2; 1; 0;; " + std::string(kMat) + " Frame X { } }"),
         12,
         {W(3, "Unexpected data object type in X-File material list"),
          W(2, "Incorrect number of materials in X-File mesh")}},
        {"too many materials",
         TriMesh("MeshMaterialList { 1; 1; 0;; " + std::string(kMat) + kMat + " }"),
         12,
         {W(2, "Incorrect number of materials in X-File mesh")}},
        {"material count beyond children",
         TriMesh("MeshMaterialList { 4000000000; 1; 0;; }"),
         12,
         {W(2, "Incorrect number of materials in X-File mesh")}},
        {"bone count",
         WithList("XSkinMeshHeader { 1; 1; 2; }" + weights),
         12,
         {W(2, "Incorrect number of bones in X-File mesh")}},
        {"weights without header",
         WithList(weights),
         12,
         {W(2, "Incorrect number of bones, or bones without skinning definition in X-File mesh")}},
        {"bone without frame",
         WithList(skin + "SkinWeights { \"Nobody\"; 0; ; ; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }"),
         12,
         {W(2, "Bone without matching frame in X-File")}},
        // faults the reader and importer refuse instead of overrunning
        {"vertex index out of range",
         TriMesh("MeshMaterialList { 1; 1; 0;; " + std::string(kMat) + " }", "1; 3; 0,1,3;;"),
         12,
         {W(2, kParse)}},
        {"polygon of two corners",
         TriMesh("MeshMaterialList { 1; 1; 0;; " + std::string(kMat) + " }", "1; 2; 0,1;;"),
         12,
         {W(2, kParse)}},
        {"polygon of no corners",
         TriMesh("MeshMaterialList { 1; 1; 0;; " + std::string(kMat) + " }", "1; 0;;"),
         12,
         {W(2, kParse)}},
        {"normal index out of range",
         WithList("MeshNormals { 1; 0;0;1;; 1; 3; 0,1,0;; }"),
         12,
         {W(2, kParse)}},
        {"material index out of range",
         TriMesh("MeshMaterialList { 1; 1; 1;; " + std::string(kMat) + " }"),
         12,
         {W(2, kParse)}},
        {"single material index out of range",
         TriMesh("MeshMaterialList { 1; 1; 5;; " + std::string(kMat) + " }", "2; 3; 0,1,2;, 3; 0,2,1;;"),
         12,
         {W(4, "Non-standard single material reference in X-File mesh"), W(2, kParse)}},
        {"colour index out of range", WithList("MeshVertexColors { 1; 3; 1;1;1;1;;; }"), 12, {W(2, kParse)}},
        {"reference to an ancestor", "xof 0303txt 0032 Frame A { Frame B { { A } } }", 12, {kReaderLine}},
        {"count beyond the data", "xof 0303txt 0032 Mesh M { 3000000000; 0;0;0;; 0;; }", 12, {kReaderLine}},
    };
}

// For every case in both forms: the code, the exact warnings, and no sub-meshes or imported state
// left behind.
TEST_F(ImportTest, MalformedFilesFailWithTheirCodeAndWarning) {
    for (const auto& bad : BadCases())
        for (EForm form : {EForm::Text, EForm::Binary}) {
            SCOPED_TRACE(std::string(bad.what) + (form == EForm::Text ? " (text)" : " (binary)"));
            EXPECT_EQ(Import(bad.file, form), bad.code);
            EXPECT_EQ(WithoutPlaces(log.lines), bad.warnings);
            EXPECT_FALSE(importer.IsImported());
            EXPECT_EQ(importer.GetNumSubMeshes(), 0);
        }
}

// A large mesh's lists are kept for later imports; a later mesh starts from
// empty lists all the same, in this importer or another.
TEST_F(ImportTest, ListsKeptForTheNextImportStartEmpty) {
    // 20000 vertices, with every list a mesh may have, make lists far larger than any small
    // mesh's.
    const int n = 20000;
    std::string verts, normals, uvs, colours, dups;
    for (int i = 0; i < n; ++i) {
        const char* sep = i + 1 < n ? "," : ";";
        verts += "1;2;3;" + std::string(sep);
        normals += "0;0;1;" + std::string(sep);
        uvs += "0.5;0.5;" + std::string(sep);
        colours += std::to_string(i) + "; 1;0;0;1;;" + sep;
        dups += std::to_string(i) + sep;
    }
    const std::string big = "xof 0303txt 0032 Frame Bone { } Mesh Big { " + std::to_string(n) + "; " + verts +
                            " 1; 3; 0,1,2;; MeshNormals { " + std::to_string(n) + "; " + normals +
                            " 1; 3; 2,1,0;; } MeshTextureCoords { " + std::to_string(n) + "; " + uvs +
                            " } MeshVertexColors { " + std::to_string(n) + "; " + colours +
                            " } VertexDuplicationIndices { " + std::to_string(n) + "; 7; " + dups +
                            " } FaceAdjacency { 3; 1, 2, 3; } XSkinMeshHeader { 1; 1; 1; } "
                            "SkinWeights { \"Bone\"; 1; 0; 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } "
                            "MeshMaterialList { 1; 1; 0;; " +
                            kMat + " } }";
    // Two rounds, so the large import also runs after a small one. The first importer is destroyed
    // at the end of its block, before the fixture's importer reads kMinimal.
    for (int round = 0; round < 2; ++round) {
        {
            CImportXFile first(nullptr);
            ASSERT_EQ(first.ImportFile(Write(big)), 0);
            vrn::SSubMesh s;
            ASSERT_EQ(first.GetSubMesh(0, s), 0);
            EXPECT_EQ(s.numVertices, static_cast<unsigned>(n));
        }
        // The small mesh must show none of the large one's normals, uvs, colours or vertices.
        ASSERT_EQ(Import(kMinimal), 0);
        const auto s = SubMesh(0);
        EXPECT_EQ(s.layout, std::vector<vrn::SMeshDataType>{vrn::SMeshDataType(2, 0)});
        EXPECT_EQ(s.numVertices, 3u);
        EXPECT_EQ(Faces(s), (std::vector<Tri>{{0, 1, 2, 0}}));
        EXPECT_EQ(importer.GetNumMaterials(), 1);
    }
}

// Exporters spell template names in their own case; the texture is kept whatever the case.
TEST_F(ImportTest, TemplateNamesMatchWithoutRegardToCase) {
    for (const char* templ : {"TextureFileName", "texturefilename", "TextureFilename"})
        for (EForm form : {EForm::Text, EForm::Binary}) {
            SCOPED_TRACE(std::string(templ) + (form == EForm::Text ? " (text)" : " (binary)"));
            const std::string mat = std::string("material Mat { 1.0;1.0;1.0;1.0;; 5.0; 0;0;0;; 0;0;0;; ") +
                                    templ + " { \"stone.png\"; } }";
            // The list and material keywords are in other cases too: "MESHMATERIALLIST" and
            // "material".
            ASSERT_EQ(Import(TriMesh("MESHMATERIALLIST { 1; 1; 0;; " + mat + " }"), form), 0);
            EXPECT_TRUE(log.lines.empty());
            ASSERT_EQ(importer.GetNumMaterials(), 1);
            vrn::SMaterial m;
            importer.GetMaterial(0, m);
            EXPECT_EQ(m.name, "Mat");
            EXPECT_EQ(m.textures[0].textureFile, "stone.png");
            // One stage: the texture was found.
            EXPECT_EQ(m.state.numStages(), 1u);
        }
}

// A mesh with no material list gets one default material (white, power 20, no
// texture) on every triangle; plain meshes share it with each other and with an
// equal material written in the file.
TEST_F(ImportTest, PlainMeshesGetOneDefaultMaterial) {
    const std::string file = R"(xof 0303txt 0032
Frame F {
  Mesh Plain { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 2; 4; 0,1,2,3;, 3; 0,2,1;;
    MeshNormals { 1; 0;0;1;; 2; 4; 0,0,0,0;, 3; 0,0,0;; } }
}
Mesh Coloured { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;
  MeshMaterialList { 2; 1; 1;; Material Red { 1.0;0.0;0.0;1.0;; 10.0; 0;0;0;; 0;0;0;; }
                               Material { 1.0;1.0;1.0;1.0;; 20.0; 0;0;0;; 0;0;0;; } } }
Mesh AlsoPlain { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; }
)";
    for (EForm form : {EForm::Text, EForm::Binary}) {
        SCOPED_TRACE(form == EForm::Text ? "text" : "binary");
        ASSERT_EQ(Import(file, form), 0);
        EXPECT_TRUE(log.lines.empty());
        ASSERT_EQ(importer.GetNumSubMeshes(), 3);
        // The quad fans into two triangles, plus the triangle; all take material 0, and the mesh
        // belongs to F, node 1.
        EXPECT_EQ(Faces(SubMesh(0)), (std::vector<Tri>{{0, 1, 2, 0}, {0, 2, 3, 0}, {0, 2, 1, 0}}));
        EXPECT_EQ(SubMesh(0).node, 1u);
        // Coloured's entry 1, white with power 20, equals the default and shares number 0; Red
        // becomes 1.
        EXPECT_EQ(Faces(SubMesh(1)), (std::vector<Tri>{{0, 1, 2, 0}}));
        EXPECT_EQ(Faces(SubMesh(2)), (std::vector<Tri>{{0, 1, 2, 0}}));
        ASSERT_EQ(importer.GetNumMaterials(), 2);
        vrn::SMaterial m;
        importer.GetMaterial(0, m);
        EXPECT_EQ(m.name, "");
        EXPECT_EQ(std::vector<float>(m.diffuse, m.diffuse + 4), (std::vector<float>{1, 1, 1, 1}));
        EXPECT_EQ(m.power, 20.0f);
        EXPECT_EQ(std::vector<float>(m.specular, m.specular + 3), (std::vector<float>{0, 0, 0}));
        EXPECT_EQ(m.textures[0].textureFile, "");
        EXPECT_EQ(m.state.numStages(), 0u);
        EXPECT_EQ(m.state.diffuseMode(), 0u);
    }
    // an empty material list is still a list: it names no material for the triangle
    ASSERT_EQ(Import(TriMesh("MeshMaterialList { 0; 0;; }")), 12);
    EXPECT_EQ(
        log.lines,
        (std::vector<std::string>{W(2, "Inconsistent number of face material references in X-File mesh")}));
}

// Frames that reference the frame below ten times, level upon level: a file of
// a few kilobytes whose walk would copy hundreds of thousands of meshes. The
// import is refused before it has built more than its budget allows.
std::string ReferenceFanOut(int levels, int fanOut) {
    // L0 holds the mesh, and each level Lk holds fanOut references to L(k-1), so the top level
    // alone would expand to fanOut^levels copies of it.
    std::string file =
        "xof 0303txt 0032\nFrame L0 { Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; "
        "MeshMaterialList { 1; 1; 0;; Material { 1.0;1.0;1.0;1.0;; 0.0; 0;0;0;; 0;0;0;; } } } }\n";
    for (int level = 1; level <= levels; ++level) {
        file += "Frame L" + std::to_string(level) + " {";
        for (int i = 0; i < fanOut; ++i)
            file += " { L" + std::to_string(level - 1) + " }";
        file += " }\n";
    }
    return file;
}

TEST_F(ImportTest, ReferenceFanOutsAreRefusedWithinABudget) {
    for (EForm form : {EForm::Text, EForm::Binary}) {
        SCOPED_TRACE(form == EForm::Text ? "text" : "binary");
        // Six levels of ten: L6 alone would be 10^6 copies of the mesh.
        EXPECT_EQ(Import(ReferenceFanOut(6, 10), form), 12);
        EXPECT_EQ(log.lines,
                  (std::vector<std::string>{
                      "X-File refused: its references expand it past what its size allows", W(2, kParse)}));
        EXPECT_FALSE(importer.IsImported());
        EXPECT_EQ(importer.GetNumNodes(), 0);
        EXPECT_EQ(importer.GetNumSubMeshes(), 0);
        // a fan-out that stays small imports, every copy its own mesh
        ASSERT_EQ(Import(ReferenceFanOut(2, 3), form), 0);
        // Two levels of three: L0 gives 1 mesh, L1 3 and L2 9, all sharing the one material.
        EXPECT_EQ(importer.GetNumSubMeshes(), 1 + 3 + 9);
        EXPECT_EQ(importer.GetNumMaterials(), 1);
    }
}

// A file that does not parse says where, and what was expected there, in one line.
TEST_F(ImportTest, ParseErrorsNameTheirPlace) {
    const std::string file = "xof 0303txt 0032\nMesh M {\n  3; 0;0;0;, 1;0;0;,\n  0;x;0;;\n}\n";
    EXPECT_EQ(Import(file), 12);
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"X-File parse error at line 4, column 5: expected a number"});
    // binary files give the byte offset: the list of three floats (a 6-byte head
    // at byte 45, then 12 bytes) is cut after two of them
    const std::string binary = xfiletest::TextToBinary("xof 0303txt 0032 Mesh M { 1; 0.5; 0.5; 0.5; 0; }");
    ASSERT_EQ(binary.size(), 75u);
    // Passed as Text so Write keeps the bytes unchanged. The float list's data starts at 45 + 6 =
    // 51, and the cut at 59 leaves two of its 4-byte floats, so the reader names byte 51.
    EXPECT_EQ(Import(binary.substr(0, 59), EForm::Text), 12);
    EXPECT_EQ(log.lines, std::vector<std::string>{"X-File parse error at byte 51: expected a number"});
}

// Every prefix and many corrupted copies of valid files: each import ends with
// a result code, never a crash (this runs under the sanitizers too).
TEST_F(ImportTest, TruncatedAndCorruptedFilesNeverCrash) {
    // A fixed seed gives the same variants on every run.
    std::mt19937 random(1234);
    for (const char* fixture : {kSplit, kMaterials, kFrames, kPolygons})
        for (EForm form : {EForm::Text, EForm::Binary}) {
            const std::string whole =
                form == EForm::Text ? std::string(fixture) : xfiletest::TextToBinary(fixture);
            std::vector<std::string> variants;
            // Every 11th text prefix or every 3rd binary prefix, from the empty file up.
            for (size_t cut = 0; cut < whole.size(); cut += form == EForm::Text ? 11 : 3)
                variants.push_back(whole.substr(0, cut));
            for (int i = 0; i < 200; ++i) {
                std::string v = whole;
                for (int flips = 1 + static_cast<int>(random() % 3); flips > 0; --flips)
                    v[16 + random() % (v.size() - 16)] = static_cast<char>(random());
                variants.push_back(v);
            }
            for (const auto& v : variants) {
                log.lines.clear();
                // Written unchanged even for binary fixtures, which were converted above.
                const std::string path = Write(v, EForm::Text, "variant.x");
                const int r = importer.ImportFile(path);
                // Only the codes seen elsewhere in this file are accepted.
                EXPECT_TRUE(r == 0 || r == 12 || r == 33) << r;
                if (r == 0)
                    for (int m = 0; m < importer.GetNumSubMeshes(); ++m)
                        SubMesh(static_cast<unsigned>(m));
            }
        }
}

TEST_F(ImportTest, UnusedVerticesDoNotOverrunTheNormalTables) {
    // many vertices, one small triangle with normals: the split tables are sized by vertices
    std::string verts;
    for (int i = 0; i < 200; ++i)
        verts += "1;2;3;,";
    verts.back() = ';';
    // One triangle uses vertices 150, 199 and 198, all with normal 0, so no vertex is split.
    const std::string file = "xof 0303txt 0032 Mesh M { 200; " + verts +
                             "; 1; 3; 150,199,198;; MeshNormals { 1; 0;0;1;; 1; 3; 0,0,0;; } "
                             "MeshMaterialList { 1; 1; 0;; " +
                             kMat + " } }";
    ASSERT_EQ(Import(file), 0);
    const auto s = SubMesh(0);
    EXPECT_EQ(s.numVertices, 200u);
    // A used vertex carries the normal; unused vertex 0 keeps a zero normal, and the count stays
    // 200.
    EXPECT_EQ(Vertex(s, 199), (std::vector<float>{1, 2, 3, 0, 0, 1}));
    EXPECT_EQ(Vertex(s, 0), (std::vector<float>{1, 2, 3, 0, 0, 0}));
}

TEST_F(ImportTest, AVertexWithManyNormalsSplitsInOrderOfFirstUse) {
    // vertex 0 is a corner of 200 triangles, each with its own normal, every
    // triangle listed twice: 200 copies of vertex 0, numbered by first use
    const int n = 200;
    std::string file = "xof 0303txt 0032 Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; " + std::to_string(2 * n) + ";";
    std::string normalFaces;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < n; ++i) {
            file += " 3; 0,1,2;";
            normalFaces += " 3; " + std::to_string(i) + ",0,0;";
        }
    file += "; MeshNormals { " + std::to_string(n) + ";";
    for (int i = 0; i < n; ++i)
        file += " " + std::to_string(i) + ";0;0;";
    file += "; " + std::to_string(2 * n) + ";" + normalFaces + "; } MeshMaterialList { 1; 1; 0;; " + kMat +
            " } }";
    ASSERT_EQ(Import(file), 0);
    const auto s = SubMesh(0);
    // Vertex 0 keeps normal 0, and each of the other 199 normals gives it a copy numbered from 3
    // on; vertices 1 and 2 always take normal 0.
    ASSERT_EQ(s.numVertices, 3u + n - 1);
    const auto faces = Faces(s);
    for (int i = 0; i < 2 * n; ++i) {
        // Triangle i takes normal i % n: normal 0 keeps vertex 0, and normal k takes copy 2 + k,
        // so triangle 1 uses 3. The second pass reuses the first pass's copies.
        const uint32_t expect = i % n == 0 ? 0u : static_cast<uint32_t>(2 + i % n);
        ASSERT_EQ(faces[static_cast<size_t>(i)][0], expect) << i;
        EXPECT_EQ(Vertex(s, expect)[3], static_cast<float>(i % n));
    }
}

// --- material render states ----------------------------------------------------

struct StateCase {
    const char* colour;    // face colour
    const char* specular;  // specular colour
    const char* power;
    const char* texture;  // null: none
    unsigned diffuseMode, specularMode, specularPower, numStages, cull, alphaTest, alphaRef, blend;
};

TEST_F(ImportTest, MaterialStatesFollowColoursAndTextureKeywords) {
    // A translucent diffuse colour gives diffuseMode 2 and any other non-white colour 1. A
    // non-zero specular colour sets specularMode, and power 0 clears specularPower. A texture
    // name's keyword sets cull, alpha and blend, but "VRNADD" in capitals is not recognised.
    const StateCase cases[] = {
        {"1.0;1.0;1.0;1.0", "0;0;0", "20.0", nullptr, 0, 0, 1, 0, 0, 0, 0, 0},
        {"0.2;0.4;0.6;1.0", "1;0;0", "0.0", nullptr, 1, 1, 0, 0, 0, 0, 0, 0},
        {"1.0;1.0;1.0;0.5", "0;0;0", "5.0", nullptr, 2, 0, 1, 0, 0, 0, 0, 0},
        {"1.0;1.0;1.0;1.0", "0;0;0", "5.0", "x_vrndecal.png", 0, 0, 1, 1, 0, 1, 127, 0},
        {"1.0;1.0;1.0;1.0", "0;0;0", "5.0", "vrncutout.png", 0, 0, 1, 1, 2, 1, 127, 0},
        {"1.0;1.0;1.0;1.0", "0;0;0", "5.0", "glow_vrnadd.png", 0, 0, 1, 1, 2, 0, 0, 4},
        {"1.0;1.0;1.0;1.0", "0;0;0", "5.0", "wall_vrnmul2.png", 0, 0, 1, 1, 2, 0, 0, 2},
        {"1.0;1.0;1.0;1.0", "0;0;0", "5.0", "wall_vrnmul.png", 0, 0, 1, 1, 2, 0, 0, 3},
        {"1.0;1.0;1.0;1.0", "0;0;0", "5.0", "VRNADD.png", 0, 0, 1, 1, 0, 0, 0, 0},
        {"1.0;1.0;1.0;1.0", "0;0;0", "5.0", "plain.png", 0, 0, 1, 1, 0, 0, 0, 0},  // not found: last rule
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texture ? c.texture : c.colour);
        std::string mat = std::string("Material Mat { ") + c.colour + ";; " + c.power + "; " + c.specular +
                          ";; 0;0;0;; " +
                          (c.texture ? std::string("TextureFilename { \"") + c.texture + "\"; }" : "") + " }";
        ASSERT_EQ(Import(TriMesh("MeshMaterialList { 1; 1; 0;; " + mat + " }")), 0);
        vrn::SMaterial m;
        importer.GetMaterial(0, m);
        const auto& s = m.state;
        EXPECT_EQ(s.diffuseMode(), c.diffuseMode);
        EXPECT_EQ(s.specularMode(), c.specularMode);
        EXPECT_EQ(s.lighting(), 1u);
        EXPECT_EQ(s.lightingAux(), 1u);
        EXPECT_EQ(s.specularPower(), c.specularPower);
        EXPECT_EQ(s.numStages(), c.numStages);
        EXPECT_EQ(s.cullMode(), c.cull);
        EXPECT_EQ(s.alphaTest(), c.alphaTest);
        EXPECT_EQ(s.alphaRef(), c.alphaRef);
        EXPECT_EQ(s.blendMode(), c.blend);
        EXPECT_EQ(m.specular[3], 0.0f);
        EXPECT_EQ(m.textures[0].texture, nullptr);
        if (c.texture) {
            EXPECT_EQ(m.textures[0].textureFile, c.texture);
            EXPECT_EQ(s.stages[0].stageOp(), 2u);
            EXPECT_EQ(s.stages[0].stageArg(), 0u);
        }
        // bytes 5-36 beyond the used stages stay zero
        const auto* bytes = reinterpret_cast<const uint8_t*>(&s);
        // Stage bytes start at 5, two per stage, so with one stage every byte from 7 on must be
        // zero.
        for (size_t i = 5 + 2 * s.numStages(); i < sizeof s; ++i)
            EXPECT_EQ(bytes[i], 0) << i;
    }
}

// A PNG of w x h pixels of one colour (3 bytes RGB or 4 bytes RGBA).
std::string SolidPng(int w, int h, const std::vector<uint8_t>& pixel) {
    // A one-colour image encoded as PNG, written by the tests as a texture file.
    return testimages::EncodePng(w, h, static_cast<int>(pixel.size()), testimages::SolidPixels(w, h, pixel));
}

std::string SystemPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// A texture factory that makes no object: the manager can still find files in its folder, and the
// importer looks at the image itself.
vrn::IResource* NoTexture(vrn::IRenderDevice*, const vrn::SResourceSpec*) {
    return nullptr;
}

// Without a keyword, the texture's image decides: an image with alpha is blended.
TEST_F(ImportTest, MaterialStatesFollowTheTextureImageFormat) {
    const std::string rgba = Write(SolidPng(4, 2, {10, 20, 30, 128}), EForm::Text, "rgba.png");
    Write(SolidPng(4, 2, {10, 20, 30}), EForm::Text, "rgb.png");
    Write(SolidPng(4, 2, {10, 20, 30, 128}), EForm::Text, "glow_vrnadd.png");
    // The PNG's first 40 bytes only, so the file exists but cannot be decoded.
    Write(SolidPng(4, 2, {10, 20, 30, 128}).substr(0, 40), EForm::Text, "broken.png");
    const auto folder = std::filesystem::path(rgba).parent_path();

    vrn::CResourceManager resources(nullptr);
    ASSERT_TRUE(resources.RegisterResourceFactory("Texture", "", &NoTexture));
    // The folder is given in backslash form, which the manager must accept as a system path.
    ASSERT_TRUE(resources.AddResourceFolder(SystemPath(folder.string()), "Texture"));
    CImportXFile withResources(&resources);

    struct Case {
        const char* texture;
        unsigned cull, alphaTest, alphaRef, blend;
    };
    const Case cases[] = {
        {"rgba.png", 2, 1, 16, 1},       {"rgb.png", 0, 0, 0, 0},
        {"glow_vrnadd.png", 2, 0, 0, 4},                              // a keyword comes before the image
        {"missing.png", 0, 0, 0, 0},     {"broken.png", 0, 0, 0, 0},  // an unreadable image does not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texture);
        const std::string mat =
            std::string("Material Mat { 1.0;1.0;1.0;1.0;; 5.0; 0;0;0;; 0;0;0;; TextureFilename { \"") +
            c.texture + "\"; } }";
        ASSERT_EQ(withResources.ImportFile(Write(TriMesh("MeshMaterialList { 1; 1; 0;; " + mat + " }"))), 0);
        vrn::SMaterial m;
        withResources.GetMaterial(0, m);
        EXPECT_EQ(m.state.numStages(), 1u);
        EXPECT_EQ(m.state.cullMode(), c.cull);
        EXPECT_EQ(m.state.alphaTest(), c.alphaTest);
        EXPECT_EQ(m.state.alphaRef(), c.alphaRef);
        EXPECT_EQ(m.state.blendMode(), c.blend);
    }
    // Without a resource manager no image is looked at.
    ASSERT_EQ(Import(TriMesh("MeshMaterialList { 1; 1; 0;; Material { 1.0;1.0;1.0;1.0;; 5.0; 0;0;0;; 0;0;0;; "
                             "TextureFilename { \"" +
                             SystemPath(rgba) + "\"; } } }")),
              0);
    vrn::SMaterial m;
    importer.GetMaterial(0, m);
    EXPECT_EQ(m.state.blendMode(), 0u);
}

}  // namespace
