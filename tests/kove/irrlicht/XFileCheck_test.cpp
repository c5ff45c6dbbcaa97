/*
 * Tests IsWholeXFile on small DirectX text models built here, each run both as written and after
 * TextToBinary converts it to the binary encoding, so every verdict must hold in both. Whole
 * triangle meshes, with or without their optional parts, must pass. Files must fail when an index
 * or count strays outside its mesh, when vertex data comes in a form the checker refuses, when
 * text follows the header on its first line, or when the file is empty, cut short or headed for
 * another format.
 */
#include "kove/irrlicht/XFileCheck.h"

#include <gtest/gtest.h>

#include <string>

#include "../../plat/xfile/XFileTextToBinary.h"
#include "MediaFiles.h"

namespace kove::test {
namespace {

// Passes the string's bytes and its size(), so embedded zero bytes are checked like any other
// byte.
bool Whole(const std::string& bytes) {
    return IsWholeXFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The header is 17 characters including the newline, which is why substr(17) elsewhere leaves a
// bare mesh to nest in frames or put after another header.
const char* const kHeader = "xof 0303txt 0032\n";

// A triangle mesh: three vertices, one face of the given corners, then the parts.
std::string Triangle(const std::string& face, const std::string& parts = "") {
    // The vertices are (0,0,0), (1,0,0) and (0,1,0). "1;" is the face count, and face text such as
    // "3;0,1,2" gives a corner count and then the vertex indices. The parts go inside the Mesh
    // braces, after the faces.
    return std::string(kHeader) + "Mesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n1; " + face + ";;\n" +
           parts + "}\n";
}

// A complete Material with face colour 1,1,1,1 and every other field zero, used wherever a
// material list needs an entry.
const char* const kWhite = "Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }";

TEST(XFileCheck, WholeMeshesPassInTextAndBinary) {
    // Each part is sized for the triangle: one normal face of three corners, three texture
    // coordinates, one material index for the one face, three duplication indices, and skin
    // weights on vertices 0 and 2 only.
    const std::string parts =
        std::string("MeshNormals { 1; 0.0;0.0;1.0;; 1; 3;0,0,0;; }\n") +
        "MeshTextureCoords { 3; 0.0;0.0;, 1.0;0.0;, 0.0;1.0;; }\n" +
        "MeshVertexColors { 1; 2;1.0;0.0;0.0;1.0;;; }\n" + "MeshMaterialList { 1; 1; 0;; " + kWhite + " }\n" +
        "VertexDuplicationIndices { 3; 3; 0,1,2; }\n" + "XSkinMeshHeader { 1; 1; 1; }\n" +
        "SkinWeights { \"Bone\"; 2; 0,2; 1.0,0.5; 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,"
        "0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;; }\n";
    // Besides the plain and full meshes, these cover a header line ended by a space, a tab and
    // CRLF, and a mesh nested two frames deep with its corners reversed.
    const std::string whole[] = {
        Triangle("3;0,1,2"),
        Triangle("3;0,1,2", parts),
        "xof 0303txt 0032 \t\r\nMesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; }\n",
        "xof 0303txt 0032\nFrame F { Frame G { " + Triangle("3;2,1,0").substr(17) + " } }\n",
        enginetest::CubeX("skin.png"),
    };
    for (const std::string& file : whole) {
        EXPECT_TRUE(Whole(file)) << file;
        EXPECT_TRUE(Whole(xfiletest::TextToBinary(file))) << "binary:\n" << file;
    }
}

// Each case moves one count or index just past what the triangle holds, or adds a part the checker
// refuses, so a failure points at that one rule.
TEST(XFileCheck, IndicesAndCountsOutsideTheirMeshFail) {
    struct SCase {
        const char* what;
        std::string file;
    };
    const std::string m = kWhite;
    const SCase cases[] = {
        {"a face naming vertex 3 of 3", Triangle("3;0,1,3")},
        {"a face naming vertex 4294967295", Triangle("3;0,1,4294967295")},
        {"a face of two corners", Triangle("2;0,1")},
        {"a face of no corner", Triangle("0")},
        {"a normal index past the normals",
         Triangle("3;0,1,2", "MeshNormals { 1; 0.0;0.0;1.0;; 1; 3;0,0,1;; }")},
        {"normals for fewer faces", Triangle("3;0,1,2", "MeshNormals { 1; 0.0;0.0;1.0;; 0;; }")},
        {"a normal face of other corners",
         Triangle("3;0,1,2", "MeshNormals { 1; 0.0;0.0;1.0;; 1; 4;0,0,0,0;; }")},
        {"two normal lists", Triangle("3;0,1,2",
                                      "MeshNormals { 1; 0.0;0.0;1.0;; 1; 3;0,0,0;; }"
                                      "MeshNormals { 1; 0.0;0.0;1.0;; 1; 3;0,0,0;; }")},
        {"more texture coordinates than vertices",
         Triangle("3;0,1,2", "MeshTextureCoords { 4; 0.0;0.0;, 1.0;0.0;, 0.0;1.0;, 1.0;1.0;; }")},
        {"fewer texture coordinates than vertices",
         Triangle("3;0,1,2", "MeshTextureCoords { 1; 0.0;0.0;; }")},
        {"a vertex colour past the vertices",
         Triangle("3;0,1,2", "MeshVertexColors { 1; 3;1.0;0.0;0.0;1.0;;; }")},
        {"a material index past the materials",
         Triangle("3;0,1,2", "MeshMaterialList { 1; 1; 1;; " + m + " }")},
        {"fewer materials than counted", Triangle("3;0,1,2", "MeshMaterialList { 2; 1; 0;; " + m + " }")},
        {"more materials than counted", Triangle("3;0,1,2", "MeshMaterialList { 1; 1; 0;; " + m + m + " }")},
        {"material indices for two faces of one",
         Triangle("3;0,1,2", "MeshMaterialList { 1; 2; 0,0;; " + m + " }")},
        {"a skin weight on a vertex past the vertices",
         Triangle("3;0,1,2",
                  "SkinWeights { \"Bone\"; 1; 3; 1.0; 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,"
                  "0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;; }")},
        {"a duplication index past the vertices",
         Triangle("3;0,1,2", "VertexDuplicationIndices { 3; 3; 0,1,3; }")},
        {"duplication indices for fewer vertices",
         Triangle("3;0,1,2", "VertexDuplicationIndices { 2; 3; 0,1; }")},
        {"vertex data in a declared layout", Triangle("3;0,1,2", "DeclData { 1; 2;0;3;0;; 3; 1,2,3; }")},
        {"vertex data in a flexible format", Triangle("3;0,1,2", "FVFData { 258; 2; 1,2; }")},
        {"a bad face deep in frames",
         "xof 0303txt 0032\nFrame F { Frame G { " + Triangle("3;0,1,9").substr(17) + " } }\n"},
    };
    for (const SCase& c : cases) {
        // The same file must fail after binary conversion too, so neither encoding lets the fault
        // through.
        EXPECT_FALSE(Whole(c.file)) << c.what;
        EXPECT_FALSE(Whole(xfiletest::TextToBinary(c.file))) << "binary: " << c.what;
    }
}

TEST(XFileCheck, TextAfterTheHeaderOnTheFirstLineFails) {
    // Irrlicht skips the rest of the first line and would read the mesh that our
    // reader takes as the body of an unknown object.
    const std::string mesh = Triangle("3;0,1,2").substr(17);
    EXPECT_FALSE(Whole("xof 0303txt 0032 Foo {\n" + mesh + "}\n"));
    // Here the header runs straight into "Mesh" with no line break at all.
    EXPECT_FALSE(Whole("xof 0303txt 0032" + mesh));
    EXPECT_FALSE(Whole("xof 0303txt 0032 // a comment\n" + mesh));
    // A CRLF line end is only the end of the header line, not extra text, so this passes.
    EXPECT_TRUE(Whole("xof 0303txt 0032\r\n" + mesh));
}

TEST(XFileCheck, MalformedFilesFail) {
    const std::string cube = enginetest::CubeX();
    // The cases are an empty file, a header cut off after its version, a cube cut at half its
    // length, and a cube whose header names the tzip format in place of txt.
    for (const std::string& file : {std::string(), std::string("xof 0303"), cube.substr(0, cube.size() / 2),
                                    std::string("xof 0303tzip0032\n") + cube.substr(17)})
        EXPECT_FALSE(Whole(file)) << file;
    // A null pointer with zero size is refused, not read.
    EXPECT_FALSE(IsWholeXFile(nullptr, 0));
}

}  // namespace
}  // namespace kove::test
