// One small valid file for each mesh format Irrlicht 1.8 reads (Half-Life models aside),
// built in code: a triangle or a cube each. A fixture answers the files to write, the mesh
// first, then what its load pulls in (an .mtl beside an .obj, say).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "IrrlichtFixtures.h"

namespace kove::test {

// Files by name: the mesh first, then the files it names.
using FileSet = std::vector<std::pair<std::string, std::string>>;

namespace meshformat {

// The corners of the triangle most fixtures hold.
constexpr float kCorners[3][3] = {{0, 0, 0}, {8, 0, 0}, {0, 8, 4}};

// A Wavefront OBJ triangle whose material comes from its .mtl file.
inline FileSet Obj() {
    return {{"tri.obj",
             "# a triangle\nmtllib tri.mtl\nv 0 0 0\nv 8 0 0\nv 0 8 4\nvt 0 0\nvt 1 0\nvt 0 1\n"
             "usemtl red\nf 1/1 2/2 3/3\n"},
            {"tri.mtl", "newmtl red\nKa 1 0 0\nKd 1 0 0\nKs 0 0 0\nd 1\nillum 1\n"}};
}

// An ASCII STL triangle.
inline FileSet StlText() {
    return {{"tri.stl",
             "solid tri\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 8 0 0\n"
             "   vertex 0 8 4\n  endloop\n endfacet\nendsolid tri\n"}};
}

// A binary STL triangle: an 80-byte header that does not start with "solid", the
// count, then normal, corners and attribute per triangle.
inline FileSet StlBinary() {
    Bytes out;
    out.Text("binary triangle", 80).U32(1);
    out.F32(0).F32(0).F32(1);
    for (const auto& c : kCorners)
        out.F32(c[0]).F32(c[1]).F32(c[2]);
    out.U16(0);
    return {{"bin.stl", out.data}};
}

// An ASCII PLY triangle.
inline FileSet Ply() {
    return {{"tri.ply",
             "ply\nformat ascii 1.0\ncomment a triangle\nelement vertex 3\nproperty float x\n"
             "property float y\nproperty float z\nelement face 1\n"
             "property list uchar int vertex_indices\nend_header\n0 0 0\n8 0 0\n0 8 4\n3 0 1 2\n"}};
}

// Irrlicht's own XML mesh: one buffer of three standard vertices.
inline FileSet IrrMesh() {
    return {{"tri.irrmesh",
             "<?xml version=\"1.0\"?>\n"
             "<mesh xmlns=\"http://irrlicht.sourceforge.net/IRRMESH_09_2007\" version=\"1.0\">\n"
             "<boundingBox minEdge=\"0 0 0\" maxEdge=\"8 8 4\" />\n<buffer>\n"
             "<boundingBox minEdge=\"0 0 0\" maxEdge=\"8 8 4\" />\n"
             "<material>\n<enum name=\"Type\" value=\"solid\" />\n</material>\n"
             "<vertices type=\"standard\" vertexCount=\"3\">\n"
             "0 0 0 0 0 1 ffffffff 0 0\n8 0 0 0 0 1 ffffffff 1 0\n0 8 4 0 0 1 ffffffff 0 1\n"
             "</vertices>\n<indices indexCount=\"3\">\n0 1 2\n</indices>\n</buffer>\n</mesh>\n"}};
}

// A Milkshape 3D model (version 4): three vertices, one triangle in one group, no
// material, no joints.
inline FileSet Ms3d() {
    Bytes out;
    out.Text("MS3D000000", 10).I32(4);
    out.U16(3);
    for (const auto& c : kCorners)
        out.U8(0).F32(c[0]).F32(c[1]).F32(c[2]).U8(0xFF).U8(1);
    out.U16(1);
    out.U16(0).U16(0).U16(1).U16(2);
    for (int i = 0; i < 3; ++i)
        out.F32(0).F32(0).F32(1);
    out.F32(0).F32(1).F32(0).F32(0).F32(0).F32(1);
    out.U8(1).U8(0);
    out.U16(1).U8(0).Text("group", 32).U16(1).U16(0).U8(0xFF);
    out.U16(0);
    out.F32(24).F32(0).I32(1);
    out.U16(0);
    return {{"tri.ms3d", out.data}};
}

// A Quake 3 MD3 model of one frame: one surface holding one triangle.
inline FileSet Md3() {
    Bytes out;
    const int header = 108, surfaceHeader = 108;
    out.Text("IDP3", 4).I32(15).Text("tri.md3", 68);
    out.I32(1).I32(0).I32(1).I32(0).I32(header).I32(header).I32(header);
    const int triangles = surfaceHeader, texCoords = triangles + 12, vertices = texCoords + 3 * 8,
              end = vertices + 3 * 8;
    out.I32(header + end);
    out.Text("IDP3", 4).Text("tri", 68).I32(1).I32(0).I32(3).I32(1);
    out.I32(triangles).I32(texCoords).I32(texCoords).I32(vertices).I32(end);
    out.I32(0).I32(1).I32(2);
    out.F32(0).F32(0).F32(1).F32(0).F32(0).F32(1);
    // Positions in 1/64 units, then the packed normal.
    for (const auto& c : kCorners)
        out.U16(static_cast<std::uint16_t>(c[0] * 64))
            .U16(static_cast<std::uint16_t>(c[1] * 64))
            .U16(static_cast<std::uint16_t>(c[2] * 64))
            .U8(0)
            .U8(0);
    return {{"tri.md3", out.data}};
}

// A Lightmap Tools (LMTS) file: no textures, one subset of one triangle.
inline FileSet Lmts() {
    Bytes out;
    out.Text("LMTS", 4).U32(4).U32(24).U16(0).U16(1).U32(1).U16(12).U16(28);
    out.Text("TEXT", 4);
    out.Text("SUBS", 4).U32(0).U32(1).U16(0).U16(0);
    out.Text("TRIS", 4);
    for (const auto& c : kCorners)
        out.F32(c[0]).F32(c[1]).F32(c[2]).F32(0).F32(0).F32(0).F32(0);
    return {{"tri.lmts", out.data}};
}

// A MY3D scene: no materials, one mesh of three vertices and one face.
inline FileSet My3d() {
    Bytes out;
    out.U32(0x4d593344).U16(3);
    out.U16(0x1000);
    for (int i = 0; i < 8; ++i)
        out.I32(0);  // background and ambient colours
    out.I32(0).I32(1);
    out.U16(0x2000).U16(0x3000);
    out.U16(0x3100).Text("tri", 256).U32(0).U32(0);
    out.U16(0x3101).I32(3);
    for (const auto& c : kCorners) {
        out.F32(c[0]).F32(c[1]).F32(c[2]);
        out.I32(255).I32(255).I32(255).I32(255);
        out.F32(0).F32(0).F32(1);
    }
    out.U16(0x3102).I32(1).U32(0).U32(1).U32(2);
    out.U16(0xFFFF);
    return {{"tri.my3d", out.data}};
}

// An OCT (Fluid Studios radiosity) file: three vertices, one face with one texture, no
// lightmaps or lights. Irrlicht drops the geometry of faces without a texture.
inline FileSet Oct() {
    Bytes out;
    out.U32(3).U32(1).U32(1).U32(0).U32(0);
    for (const auto& c : kCorners)
        out.F32(0).F32(0).F32(0).F32(0).F32(c[0]).F32(c[1]).F32(c[2]);
    out.U32(0).U32(3).U32(0).U32(0).F32(0).F32(0).F32(1).F32(0);
    out.U32(0).Text("octskin.tga", 64);
    return {{"tri.oct", out.data}, {"octskin.tga", TgaBytes(2, 2, 0, 0, 255)}};
}

// A Cartography Shop 4 (CSM) file: one mesh of one untextured surface with one
// triangle, then the camera.
inline FileSet Csm() {
    Bytes out;
    out.I32(4).I32(0).I32(0).I32(1);  // version, groups, lightmaps, meshes
    out.I32(0).I32(0).U8(0).I32(255).I32(255).I32(255).F32(0).F32(0).F32(0);
    out.I32(1);  // surfaces
    out.I32(0).U8(0).I32(0).F32(0).F32(0).F32(1).F32(1).F32(0).I32(3).I32(1).I32(0);
    for (const auto& c : kCorners) {
        out.F32(c[0]).F32(c[1]).F32(c[2]).F32(0).F32(0).F32(1);
        out.I32(255).I32(255).I32(255).F32(0).F32(0).F32(0).F32(0).F32(0).F32(0);
    }
    out.I32(0).I32(1).I32(2);
    out.I32(0);  // entities
    out.F32(0).F32(0).F32(0).F32(0).F32(0);
    return {{"tri.csm", out.data}};
}

// A chunk of a 3DS file: its id, its length with the 6-byte header, then the content.
inline std::string Chunk3ds(std::uint16_t id, const std::string& content) {
    return Bytes().U16(id).U32(static_cast<std::uint32_t>(6 + content.size())).Append(content).data;
}

// A 3D Studio file: a red material and one object of three vertices and one face that
// uses it.
inline FileSet ThreeDs() {
    const std::string material =
        Chunk3ds(0xAFFF, Chunk3ds(0xA000, std::string("red", 4)) +
                             Chunk3ds(0xA020, Chunk3ds(0x0011, Bytes().U8(255).U8(0).U8(0).data)));
    Bytes points, faces;
    points.U16(3);
    for (const auto& c : kCorners)
        points.F32(c[0]).F32(c[1]).F32(c[2]);
    faces.U16(1).U16(0).U16(1).U16(2).U16(7);
    const std::string uses = Chunk3ds(0x4130, std::string("red", 4) + Bytes().U16(1).U16(0).data);
    const std::string mesh =
        Chunk3ds(0x4100, Chunk3ds(0x4110, points.data) + Chunk3ds(0x4120, faces.data + uses));
    const std::string object = Chunk3ds(0x4000, std::string("tri", 4) + mesh);
    const std::string editor = Chunk3ds(0x3D3D, Chunk3ds(0x3D3E, Bytes().U32(3).data) + material + object);
    return {{"tri.3ds", Chunk3ds(0x4D4D, Chunk3ds(0x0002, Bytes().U32(3).data) + editor)}};
}

// A chunk of a Blitz3D file: its tag, the length of its content, then the content.
inline std::string ChunkB3d(const char* tag, const std::string& content) {
    return Bytes().Text(tag, 4).U32(static_cast<std::uint32_t>(content.size())).Append(content).data;
}

// A Blitz3D model: one node holding a mesh of three vertices and one triangle.
inline FileSet B3d() {
    Bytes node, vertices, triangles;
    node.Append(std::string("tri", 4)).F32(0).F32(0).F32(0).F32(1).F32(1).F32(1);
    node.F32(1).F32(0).F32(0).F32(0);
    vertices.I32(0).I32(0).I32(0);
    for (const auto& c : kCorners)
        vertices.F32(c[0]).F32(c[1]).F32(c[2]);
    triangles.I32(-1).I32(0).I32(1).I32(2);
    const std::string mesh = ChunkB3d(
        "MESH", Bytes().I32(-1).data + ChunkB3d("VRTS", vertices.data) + ChunkB3d("TRIS", triangles.data));
    return {{"tri.b3d", ChunkB3d("BB3D", Bytes().I32(1).data + ChunkB3d("NODE", node.data + mesh))}};
}

// Big-endian numbers, as LightWave writes them.
class BigEndianBytes {
public:
    BigEndianBytes& U32(std::uint32_t v) {
        return U16(static_cast<std::uint16_t>(v >> 16)).U16(static_cast<std::uint16_t>(v));
    }
    BigEndianBytes& U16(std::uint16_t v) {
        data.push_back(static_cast<char>(v >> 8));
        data.push_back(static_cast<char>(v));
        return *this;
    }
    BigEndianBytes& F32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    BigEndianBytes& Text(const std::string& text) {
        data.append(text);
        return *this;
    }
    // A chunk: its tag, the big-endian length of its content, then the content.
    BigEndianBytes& Chunk(const char* tag, const std::string& content) {
        Text(tag).U32(static_cast<std::uint32_t>(content.size()));
        return Text(content);
    }

    std::string data;
};

// A LightWave object (LWO2): one surface tag, three points, one face.
inline FileSet Lwo() {
    BigEndianBytes points, polygons, body;
    for (const auto& c : kCorners)
        points.F32(c[0]).F32(c[1]).F32(c[2]);
    polygons.Text("FACE").U16(3).U16(0).U16(1).U16(2);
    body.Text("LWO2").Chunk("TAGS", std::string("Default", 8)).Chunk("PNTS", points.data);
    body.Chunk("POLS", polygons.data);
    return {{"tri.lwo", BigEndianBytes().Chunk("FORM", body.data).data}};
}

// A float's bits as the decimal DWORD an exporter writes into DeclData and FVFData.
inline std::string FloatWord(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return std::to_string(bits);
}

// The corners of a unit cube and its twelve triangles, for the .x fixtures.
constexpr float kCubeCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
constexpr int kCubeTriangles[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                       {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};

// The Mesh object's vertex and face lists of the cube.
inline std::string XCubeLists() {
    std::string text = "8;\n";
    for (int i = 0; i < 8; ++i) {
        const auto& c = kCubeCorners[i];
        text += std::to_string(c[0]) + ";" + std::to_string(c[1]) + ";" + std::to_string(c[2]) + ";" +
                (i < 7 ? ",\n" : ";\n");
    }
    text += "12;\n";
    for (int i = 0; i < 12; ++i) {
        const auto& t = kCubeTriangles[i];
        text += "3;" + std::to_string(t[0]) + "," + std::to_string(t[1]) + "," + std::to_string(t[2]) +
                (i < 11 ? ";,\n" : ";;\n");
    }
    return text;
}

inline std::string XMaterialList() {
    return "MeshMaterialList {\n1;\n12;\n0,0,0,0,0,0,0,0,0,0,0,0;\n"
           "Material {\n0.8;0.8;0.8;1.0;;\n10.0;\n0.0;0.0;0.0;;\n0.0;0.0;0.0;;\n}\n}\n";
}

inline std::string XIdentity() {
    return "FrameTransformMatrix {\n1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;;\n}\n";
}

// A text .x cube of eight corners, as exporters that keep their normals and texture
// coordinates in DeclData write it, skinned to a chain of three joints (Root, Arm, Hand)
// that turn and move over five keys of a 24-frame animation.
inline FileSet XDeclDataAnimated() {
    std::string decl = "DeclData {\n2;\n2;0;3;0;,\n1;0;5;0;;\n40;\n";
    for (int i = 0; i < 8; ++i) {
        const auto& c = kCubeCorners[i];
        decl += FloatWord(c[0] - 0.5f) + "," + FloatWord(c[1] - 0.5f) + "," + FloatWord(c[2] - 0.5f) + "," +
                FloatWord(c[0]) + "," + FloatWord(c[1]) + (i < 7 ? ",\n" : ";\n");
    }
    decl += "}\n";
    // Root holds the bottom corners, Arm the top ones of one side, Hand the rest.
    const char* joints[3] = {"Root", "Arm", "Hand"};
    const char* weights[3] = {"4;\n0,1,4,5;\n1.0,1.0,1.0,1.0;\n", "2;\n2,6;\n1.0,1.0;\n",
                              "2;\n3,7;\n1.0,1.0;\n"};
    std::string skin = "XSkinMeshHeader {\n1;\n1;\n3;\n}\n";
    for (int j = 0; j < 3; ++j)
        skin += std::string("SkinWeights {\n\"") + joints[j] + "\";\n" + weights[j] +
                "1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;;\n}\n";
    const std::string mesh = "Mesh Cube {\n" + XCubeLists() + XMaterialList() + decl + skin + "}\n";
    const std::string frames = "Frame Root {\n" + XIdentity() + "Frame Arm {\n" + XIdentity() +
                               "Frame Hand {\n" + XIdentity() + "}\n}\n}\n";
    std::string animation = "AnimationSet Wave {\n";
    for (int j = 0; j < 3; ++j) {
        std::string rotation = "AnimationKey {\n0;\n5;\n", position = "AnimationKey {\n2;\n5;\n";
        for (int k = 0; k < 5; ++k) {
            const float angle = 0.2f * static_cast<float>(k * (j + 1));
            const std::string tick = std::to_string(k * 6);
            rotation += tick + ";4;" + std::to_string(std::cos(angle)) + ",0.0," +
                        std::to_string(std::sin(angle)) + ",0.0;;" + (k < 4 ? ",\n" : ";\n");
            position += tick + ";3;0.0," + std::to_string(0.25f * static_cast<float>(k)) + ",0.0;;" +
                        (k < 4 ? ",\n" : ";\n");
        }
        animation +=
            std::string("Animation {\n{ ") + joints[j] + " }\n" + rotation + "}\n" + position + "}\n}\n";
    }
    animation += "}\n";
    return {{"wave.x", "xof 0303txt 0032\nAnimTicksPerSecond {\n24;\n}\n" + frames + mesh + animation}};
}

// A text .x cube whose vertex colours are in its MeshVertexColors and, as some exporters
// write them besides, in an FVFData block (the flexible vertex format's diffuse colour).
inline FileSet XFvfDataColoured() {
    std::string colours = "MeshVertexColors {\n8;\n";
    std::string fvf = "FVFData {\n64;\n8;\n";
    for (int i = 0; i < 8; ++i) {
        const auto& c = kCubeCorners[i];
        colours += std::to_string(i) + ";" + std::to_string(c[0]) + ";" + std::to_string(c[1]) + ";" +
                   std::to_string(c[2]) + ";1.0;;" + (i < 7 ? ",\n" : ";\n");
        const std::uint32_t argb = 0xFF000000u | (static_cast<std::uint32_t>(c[0] * 255) << 16) |
                                   (static_cast<std::uint32_t>(c[1] * 255) << 8) |
                                   static_cast<std::uint32_t>(c[2] * 255);
        fvf += std::to_string(argb) + (i < 7 ? "," : ";\n");
    }
    colours += "}\n";
    fvf += "}\n";
    return {{"colours.x", "xof 0303txt 0032\nFrame Box {\n" + XIdentity() + "Mesh Box {\n" + XCubeLists() +
                              XMaterialList() + colours + fvf + "}\n}\n"}};
}

// A COLLADA 1.4 document: one triangle geometry placed by the visual scene.
inline FileSet Collada() {
    return {{"tri.dae",
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
             "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
             "<library_geometries><geometry id=\"tri-mesh\" name=\"tri\"><mesh>\n"
             "<source id=\"tri-pos\"><float_array id=\"tri-pos-array\" count=\"9\">0 0 0 8 0 0 0 8 "
             "4</float_array>\n"
             "<technique_common><accessor source=\"#tri-pos-array\" count=\"3\" stride=\"3\">"
             "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
             "type=\"float\"/>"
             "</accessor></technique_common></source>\n"
             "<vertices id=\"tri-vertices\"><input semantic=\"POSITION\" source=\"#tri-pos\"/></vertices>\n"
             "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#tri-vertices\" offset=\"0\"/>"
             "<p>0 1 2</p></triangles>\n"
             "</mesh></geometry></library_geometries>\n"
             "<library_visual_scenes><visual_scene id=\"scene\"><node id=\"tri-node\">"
             "<instance_geometry url=\"#tri-mesh\"/></node></visual_scene></library_visual_scenes>\n"
             "<scene><instance_visual_scene url=\"#scene\"/></scene>\n</COLLADA>\n"}};
}

// A chunk of an OGRE mesh: its id and its length with the 6-byte header, then the content.
inline std::string ChunkOgre(std::uint16_t id, const std::string& content) {
    return Bytes().U16(id).U32(static_cast<std::uint32_t>(6 + content.size())).Append(content).data;
}

// An OGRE binary mesh: shared geometry of three positions and one submesh listing one
// triangle with 16-bit indices.
inline FileSet Ogre() {
    Bytes positions, submesh;
    for (const auto& c : kCorners)
        positions.F32(c[0]).F32(c[1]).F32(c[2]);
    // Source, type (three floats), semantic (position), offset, index.
    const std::string element = ChunkOgre(0x5110, Bytes().U16(0).U16(2).U16(1).U16(0).U16(0).data);
    const std::string buffer =
        ChunkOgre(0x5200, Bytes().U16(0).U16(12).data + ChunkOgre(0x5210, positions.data));
    const std::string geometry = ChunkOgre(0x5000, Bytes().I32(3).data + ChunkOgre(0x5100, element) + buffer);
    submesh.Append("\n").U8(1).I32(3).U8(0).U16(0).U16(1).U16(2);
    submesh.Append(ChunkOgre(0x4010, Bytes().U16(4).data));
    const std::string mesh =
        ChunkOgre(0x3000, Bytes().U8(0).data + geometry + ChunkOgre(0x4000, submesh.data));
    return {{"tri.mesh", Bytes().U16(0x1000).Append("[MeshSerializer_v1.30]\n").Append(mesh).data}};
}

// A DeleD map (DMF, lines ending in CR LF): one material textured by dmfskin.tga, one
// object of three positions and one face, no lights.
inline FileSet Dmf() {
    const char* lines[] = {"DeleD Map File;",
                           "Version 0.91;",
                           "tri;FF202020;0.5",
                           "1",
                           "0;skin;.;0;1;0,dmfskin.tga,0",
                           "1",
                           "tri;0;1",
                           "3",
                           "0;0;0",
                           "8;0;0",
                           "0;8;4",
                           "1",
                           "3;0;0;1;2;0;0;1;0;0;1;0;0;1;0;0;1",
                           "0"};
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    return {{"tri.dmf", text}, {"dmfskin.tga", TgaBytes(2, 2, 255, 255, 0)}};
}

// A 3D World Studio mesh (SMF): one limb of three vertices and one triangle, textured
// by smfskin.tga.
inline FileSet Smf() {
    Bytes out;
    out.U16(3).U8(0).I32(1);
    out.F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(1).F32(1).F32(1);
    out.Append(std::string("", 1)).Append(std::string("smfskin", 8));
    out.U16(3);
    for (const auto& c : kCorners)
        out.F32(c[0]).F32(c[1]).F32(c[2]);
    for (int i = 0; i < 3; ++i)
        out.F32(0).F32(0).F32(1);
    out.F32(0).F32(0).F32(1).F32(0).F32(0).F32(1);
    out.U16(1).U16(0).U16(1).U16(2);
    out.I32(0);
    return {{"tri.smf", out.data}, {"smfskin.tga", TgaBytes(2, 2, 0, 255, 255)}};
}

}  // namespace meshformat
}  // namespace kove::test
