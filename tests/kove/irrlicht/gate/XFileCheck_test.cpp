/*
 * Tests the DirectX .x check. IsWholeXFile gives pass or fail, and CheckedXFileText writes an
 * accepted file out again as text. Files are built as text by Triangle and AnimatedFrame. Each is
 * also converted by TextToBinary, so the text and binary forms must get the same verdict. Damaged
 * cases each change one index, count or key shape. For the written text, the tests check that it
 * reads back unchanged, matches the text written from the binary form, keeps every float's exact
 * bits, and differs from the input where Irrlicht's parser would read it otherwise.
 */
#include "kove/irrlicht/gate/XFileCheck.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../../../plat/xfile/XFileTextToBinary.h"
#include "MediaFiles.h"

namespace kove::test {
namespace {

// The string's bytes are read as unsigned for the check.
bool Whole(const std::string& bytes) {
    return IsWholeXFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// With its newline the header is 17 characters long, which is why .substr(17) elsewhere strips it
// so a mesh can be nested inside frames.
const char* const kHeader = "xof 0303txt 0032\n";

// A triangle mesh: three vertices, one face of the given corners, then the parts.
std::string Triangle(const std::string& face, const std::string& parts = "") {
    // Three vertices, then a face count of 1 and the given face. The extra parts go inside the
    // mesh's closing brace.
    return std::string(kHeader) + "Mesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n1; " + face + ";;\n" +
           parts + "}\n";
}

// A material of white RGBA colour, power 0, black specular and black emissive colour, with no
// texture.
const char* const kWhite = "Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }";

TEST(XFileCheck, WholeMeshesPassInTextAndBinary) {
    const std::string parts =
        std::string("MeshNormals { 1; 0.0;0.0;1.0;; 1; 3;0,0,0;; }\n") +
        "MeshTextureCoords { 3; 0.0;0.0;, 1.0;0.0;, 0.0;1.0;; }\n" +
        "MeshVertexColors { 1; 2;1.0;0.0;0.0;1.0;;; }\n" + "MeshMaterialList { 1; 1; 0;; " + kWhite + " }\n" +
        "VertexDuplicationIndices { 3; 3; 0,1,2; }\n" + "XSkinMeshHeader { 1; 1; 1; }\n" +
        "SkinWeights { \"Bone\"; 2; 0,2; 1.0,0.5; 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,"
        "0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;; }\n";
    // The third file has blanks and a CR after the header and the whole mesh on one line, and must
    // still pass.
    const std::string whole[] = {
        Triangle("3;0,1,2"),
        Triangle("3;0,1,2", parts),
        "xof 0303txt 0032 \t\r\nMesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; }\n",
        "xof 0303txt 0032\nFrame F { Frame G { " + Triangle("3;2,1,0").substr(17) + " } }\n",
        enginetest::CubeX("skin.png"),
    };
    for (const std::string& file : whole) {
        EXPECT_TRUE(Whole(file)) << file;
        // Every whole file must pass in binary form too.
        EXPECT_TRUE(Whole(xfiletest::TextToBinary(file))) << "binary:\n" << file;
    }
}

TEST(XFileCheck, IndicesAndCountsOutsideTheirMeshFail) {
    struct SCase {
        const char* what;
        std::string file;
    };
    const std::string m = kWhite;
    // 4294967295 is the largest 32-bit unsigned value, far past the 3 vertices. DeclData and
    // FVFData are refused whatever they hold.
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
        EXPECT_FALSE(Whole(c.file)) << c.what;
        // Each damaged file must also fail once converted to binary.
        EXPECT_FALSE(Whole(xfiletest::TextToBinary(c.file))) << "binary: " << c.what;
    }
}

// Returns the text, or "refused" when the check gives none. Written text starts with the header,
// so it never equals "refused".
std::string Checked(const std::string& bytes) {
    const std::optional<std::string> text =
        CheckedXFileText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return text ? *text : "refused";
}

// The search restarts one character past each hit, so overlapping occurrences are counted too.
std::size_t Count(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// A frame with a mesh of one triangle, skinned to it, and an animation of the frame.
std::string AnimatedFrame(const std::string& keys) {
    // Ticks per second, then frame Arm with an identity transform and a triangle weighted wholly
    // to Arm, then an animation set that names Arm and holds the given keys.
    return std::string(kHeader) + "AnimTicksPerSecond { 30; }\nFrame Arm {\n" +
           "FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }\n" +
           Triangle("3;0,1,2",
                    "XSkinMeshHeader { 1; 1; 1; }\n"
                    "SkinWeights { \"Arm\"; 3; 0,1,2; 1.0,1.0,1.0; 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,"
                    "0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;; }\n")
               .substr(17) +
           "}\nAnimationSet Wave { Animation { { Arm } " + keys + " } }\n";
}

TEST(XFileCheck, TheTextWrittenReadsAsTheFileDoesAndAgainAsItself) {
    // The key types used are 0 for rotation (4 values), 2 for position (3 values) and 4 for matrix
    // (16 values).
    const std::string keys =
        "AnimationKey { 0; 2; 0;4;1.0,0.0,0.0,0.0;;, 10;4;0.5,0.5,0.5,0.5;;; }"
        "AnimationKey { 2; 1; 5;3;1.0,2.0,3.0;;; }"
        "AnimationKey { 4; 1; 0;16;1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,"
        "0.0,1.0;;; }";
    const std::string files[] = {
        enginetest::CubeX("skin.png"), AnimatedFrame(keys),
        Triangle("3;0,1,2", std::string("MeshMaterialList { 1; 1; 0;; ") + kWhite + " }")};
    for (const std::string& file : files) {
        const std::string text = Checked(file);
        ASSERT_NE(text, "refused") << file;
        // The written text must be a fixed point: checking it again gives the same text.
        EXPECT_EQ(Checked(text), text) << "written again unchanged";
        EXPECT_EQ(Checked(xfiletest::TextToBinary(file)), text) << "the binary form gives the same text";
    }
    const std::string animated = Checked(AnimatedFrame(keys));
    EXPECT_EQ(Count(animated, "AnimationKey {"), 3u);
    EXPECT_NE(animated.find("{ Arm }"), std::string::npos);
    // The written form puts each value on its own line after the brace.
    EXPECT_NE(animated.find("AnimTicksPerSecond {\n30;"), std::string::npos);
    EXPECT_NE(animated.find("SkinWeights {\n\"Arm\";\n3;"), std::string::npos);
    EXPECT_NE(Checked(enginetest::CubeX("skin.png")).find("TextureFilename {\n\"skin.png\";"),
              std::string::npos);
}

// The bits of the vertex coordinates of the first mesh in a text the check wrote, each read
// as the shortest float nearest to its text.
std::vector<std::uint32_t> VertexBits(const std::string& text) {
    std::vector<std::uint32_t> bits;
    std::size_t at = text.find("Mesh {\n");
    if (at == std::string::npos) return bits;
    // The 7 characters skipped are "Mesh {\n". The vertex count comes next.
    const char* p = text.data() + at + 7;
    const char* const end = text.data() + text.size();
    auto skip = [&] {
        while (p < end && (*p == ';' || *p == ',' || *p == '\n'))
            ++p;
    };
    std::uint32_t count = 0;
    const std::from_chars_result read = std::from_chars(p, end, count);
    if (read.ec != std::errc()) return bits;
    p = read.ptr;
    // Each vertex has 3 coordinates, separated by ';', ',' or newlines, which skip passes over.
    for (std::uint32_t i = 0; i < count * 3; ++i) {
        skip();
        float value = 0.0f;
        const std::from_chars_result number = std::from_chars(p, end, value);
        // An empty list is returned on a failed read midway, so a partial list can never equal the
        // expected one.
        if (number.ec != std::errc()) return {};
        p = number.ptr;
        std::uint32_t valueBits = 0;
        std::memcpy(&valueBits, &value, 4);
        bits.push_back(valueBits);
    }
    return bits;
}

TEST(XFileCheck, TheTextWrittenGivesBackTheVeryFloatsRead) {
    // Whole numbers near and past the largest a float holds one by one, signed zeros,
    // fractions, and the ends of the float range.
    const float values[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -3.0f,
                            0.5f,
                            0.1f,
                            -2.5e-7f,
                            123456.7f,
                            1e6f,
                            -1e6f,
                            16777215.0f,
                            -16777215.0f,
                            16777216.0f,
                            16777218.0f,
                            1e10f,
                            1e30f,
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::min()};
    // There are 19 values, and 19 % 3 == 1, so two zeros pad them to 21 values, or 7 vertices.
    static_assert(std::size(values) % 3 == 1, "padded below to whole vertices");
    std::vector<std::uint32_t> expected;
    std::string file =
        std::string(kHeader) + "Mesh {\n" + std::to_string((std::size(values) + 2) / 3) + ";\n";
    for (std::size_t i = 0; i < std::size(values) + 2; ++i) {
        const float value = i < std::size(values) ? values[i] : 0.0f;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        expected.push_back(bits);
        char text[32];
        // to_chars writes the shortest text that reads back as the same float.
        file.append(text, std::to_chars(text, text + sizeof text, value).ptr);
        // ";,\n" follows every third value, closing one vertex.
        file += i % 3 == 2 ? ";,\n" : ";";
    }
    // The final ",\n" becomes ";\n", which closes the vertex list. A face count of 1 and the face
    // 3;0,1,2 follow.
    file.replace(file.size() - 2, 2, ";\n1;\n3;0,1,2;;\n}\n");
    const std::string text = Checked(file);
    // Bits are compared so that -0.0 and 0.0, and the largest and smallest floats, must come back
    // exactly.
    EXPECT_EQ(VertexBits(text), expected) << text;
    EXPECT_EQ(VertexBits(Checked(xfiletest::TextToBinary(file))), expected) << "from the binary form";
}

TEST(XFileCheck, IrrlichtReadsWhatOurReaderRead) {
    // The mesh without its header line, to be placed after a header.
    const std::string mesh = Triangle("3;0,1,2").substr(17);
    // Irrlicht skips the rest of the first line; our reader takes it as the body's start.
    EXPECT_EQ(Count(Checked("xof 0303txt 0032 Foo {\n" + mesh + "}\n"), "Mesh"), 0u) << "hidden in Foo";
    EXPECT_EQ(Count(Checked("xof 0303txt 0032 " + mesh), "Mesh"), 1u);
    // Irrlicht took the comma for part of the second material's name and lost it.
    const std::string m = kWhite;
    const std::string twoMaterials =
        std::string(kHeader) + "Mesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n" +
        "2; 3;0,1,2;, 3;2,1,0;;\nMeshMaterialList { 2; 2; 0,1;; " + m + "," + m + " } }\n";
    // Both materials must be kept even though a comma stands between them.
    EXPECT_EQ(Count(Checked(twoMaterials), "Material {"), 2u);
    // One material index for the whole mesh becomes one for each face.
    const std::string oneIndex = std::string(kHeader) +
                                 "Mesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n" +
                                 "2; 3;0,1,2;, 3;2,1,0;;\nMeshMaterialList { 1; 1; 0;; " + m + " } }\n";
    // One material and one index are written as one index per face: 1 material, 2 faces, indices 0
    // and 0.
    EXPECT_NE(Checked(oneIndex).find("MeshMaterialList {\n1;\n2;\n0,\n0;;"), std::string::npos);
    // What Irrlicht's parser could take otherwise is written plainly or left out.
    EXPECT_NE(Checked(Triangle("3;0,1,2",
                               "MeshMaterialList { 1; 1; 0;; Material { 1.0;1.0;1.0;1.0;; 0.0; "
                               "0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { \"a\tb.png\"; } } }"))
                  .find("\"a_b.png\""),
              std::string::npos)
        << "a control character in a file name";
    // The reference { Inner } and the Header object are dropped, while both frames are kept,
    // empty.
    EXPECT_EQ(
        Checked(std::string(kHeader) + "Frame Outer { Frame Inner { } { Inner } Header { 1; 0; 1; } }\n"),
        std::string(kHeader) + "Frame Outer {\nFrame Inner {\n}\n}\n")
        << "references inside frames and objects Irrlicht does not read";
    // A mesh of 0 vertices and 0 faces is left out of the written text.
    EXPECT_EQ(Count(Checked(std::string(kHeader) + "Mesh { 0;; 0;; }\n"), "Mesh"), 0u) << "an empty mesh";
}

TEST(XFileCheck, AnimationKeysOfTheWrongShapeFail) {
    const char* const damaged[] = {
        "AnimationKey { 0; 1; 0;3;1.0,0.0,0.0;;; }",      // a rotation of three values
        "AnimationKey { 2; 1; 0;4;1.0,0.0,0.0,0.0;;; }",  // a position of four
        "AnimationKey { 4; 1; 0;3;1.0,0.0,0.0;;; }",      // a matrix of three
        "AnimationKey { 3; 1; 0;3;1.0,0.0,0.0;;; }",      // an unknown key type
        "AnimationKey { 0; 2; 0;4;1.0,0.0,0.0,0.0;;; }",  // two keys, one given
        "AnimationKey { 0; 1; 0;4;1.0,0.0.0;;; }",        // a malformed number
    };
    for (const char* keys : damaged) {
        // Each damaged key must fail in text and in binary.
        EXPECT_FALSE(Whole(AnimatedFrame(keys))) << keys;
        EXPECT_FALSE(Whole(xfiletest::TextToBinary(AnimatedFrame(keys)))) << "binary: " << keys;
    }
    // An animation key with no keys at all passes.
    EXPECT_TRUE(Whole(AnimatedFrame("AnimationKey { 0; 0; }"))) << "no key at all";
}

TEST(XFileCheck, MalformedFilesFail) {
    const std::string cube = enginetest::CubeX();
    // The cases are an empty file, a header cut short, half a cube, and a cube under the
    // compressed tzip header.
    for (const std::string& file : {std::string(), std::string("xof 0303"), cube.substr(0, cube.size() / 2),
                                    std::string("xof 0303tzip0032\n") + cube.substr(17)})
        EXPECT_FALSE(Whole(file)) << file;
    // A null pointer with a zero length must be refused.
    EXPECT_FALSE(IsWholeXFile(nullptr, 0));
}

}  // namespace
}  // namespace kove::test
