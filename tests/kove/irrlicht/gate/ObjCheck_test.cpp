/*
 * Checks IsWholeObj against two lists of OBJ texts: files whose faces name only the vertices,
 * texture coordinates and normals they hold, and files that would send Irrlicht's OBJ loader past
 * its lists or over its buffers. Each whole file is also loaded by Irrlicht's own loader on a
 * null-driver device, and every position in the mesh must be one of kVertices'. A pass by the
 * check thus agrees with what Irrlicht reads. Damaged files go only to the check.
 */
#include "kove/irrlicht/gate/ObjCheck.h"

#include <gtest/gtest.h>
#include <irrlicht.h>

#include <string>
#include <vector>

namespace kove::test {
namespace {

// The length comes from size(), so zero bytes inside the text, as in the zero-byte cases, are
// counted rather than ending it.
bool Whole(const std::string& bytes) {
    return IsWholeObj(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Three distinct positions. Any other position in a loaded mesh shows a read past the list. The 8
// in X reads back as -8 because Irrlicht turns X around.
const std::string kVertices = "v 0 0 0\nv 8 0 0\nv 0 8 4\n";

struct SCase {
    const char* what;
    std::string bytes;
};

// Files whose faces name only what they have, as Irrlicht reads them.
std::vector<SCase> WholeFiles() {
    // Two texture coordinates and one normal, so corners may name vt 1 or 2 and vn 1.
    const std::string all = kVertices + "vt 0 0\nvt 1 0\nvn 0 0 1\n";
    return {
        {"corners of every form",
         all + "f 1/1/1 2/2/1 3/1/1\nf 1//1 2//1 3//1\nf 1/2 2/1 3/2\nf 1 2 3\nf 1 2 3 1\n"},
        {"corners counted back from the last", all + "f -3/-2/-1 -2/-1/-1 -1/-2/-1\n"},
        {"texture coordinates and normals 0, -1 of none, or empty, which name none",
         kVertices + "f 1/0/0 2/-1/-1 3//\nf 1/ 2// 3/-/-\n"},
        {"a fourth number, which names the position again", kVertices + "f 9/1/1/1 2 3\n"},
        {"a normal counted back to just before the first, which names none",
         kVertices + "vn 0 0 1\nf 1//-2 2//1 3//1\n"},
        {"CR LF and lone CR line ends, tabs, form feeds, blank lines and trailing blanks",
         "v 0 0 0\r\nv 8 0 0\rv 0 8 4\r\n\n\t \nf\t1\f2\v3 \t\r\nf 1 2 3 \n"},
        {"a face line that only starts with f, and lines that start with blanks", kVertices + "  fo 1 2 3\n"},
        {"lines and points naming what the file lacks, which Irrlicht does not read",
         kVertices + "f 1 2 3\nl 1 9\np 12\n"},
        {"comments, names and groups",
         "# f 9 9 9\ng a\ns 1\no b\nusemtl m\n" + kVertices + "# f 0\nf 1 2 3\n"},
        {"letters and plus signs in a corner, which Irrlicht skips", kVertices + "f 1a +2 3x\n"},
        {"a zero byte ending a corner, or the face at a corner's start",
         kVertices + "f 1 2 3" + std::string(1, '\0') + "9\nf 1 2 3 " + std::string(1, '\0') + " 9\n"},
        {"a number of 15 digits", kVertices + "f 000000000000001 2 3\n"},
        {"a corner of 511 characters", kVertices + "f 1 2 " + std::string(510, 'a') + "3\n"},
        {"no face at all", kVertices},
        {"nothing", ""},
    };
}

// Files Irrlicht would read past its lists for, or overrun its buffers with.
std::vector<SCase> DamagedFiles() {
    const std::string zero(1, '\0');
    return {
        {"a position past the end", kVertices + "f 1 2 4\n"},
        {"position 0", kVertices + "f 0 1 2\n"},
        {"a position counted back past the first", kVertices + "f -4 1 2\n"},
        {"a number past 32 bits", kVertices + "f 1 2 4294967299\n"},
        {"a texture coordinate past the end", kVertices + "vt 0 0\nf 1/2 2/1 3/1\n"},
        {"a texture coordinate where there are none", kVertices + "f 1/1 2 3\n"},
        {"a normal past the end", kVertices + "vn 0 0 1\nf 1//2 2//1 3//1\n"},
        {"a normal counted back past the first", kVertices + "vn 0 0 1\nf 1//-3 2//1 3//1\n"},
        {"a face before its vertices", "f 1 2 3\n" + kVertices},
        {"a later face past the vertices then given", "v 0 0 0\nv 8 0 0\nf 1 2 3\nv 0 8 4\n"},
        {"a vertex line with a tab after its v, which is no vertex", "v\t0 0 0\nv 8 0 0\nv 0 8 4\nf 1 2 3\n"},
        {"a first line starting with a blank, which is not read", " v 0 0 0\nv 8 0 0\nv 0 8 4\nf 1 2 3\n"},
        {"a short vertex line ending in a lone CR, which takes the next line",
         "v 0\rv 8 0 0\rv 0 8 4\rf 1 2 3\r"},
        {"a group without a name ending in a lone CR, which takes the next line",
         "v 0 0 0\rv 8 0 0\rg\rv 0 8 4\rf 1 2 3\r"},
        {"a face without corners", kVertices + "f\n"},
        {"a face whose first corner starts with a zero byte", kVertices + "f " + zero + "1 2 3\n"},
        {"a comment after the corners, read as a corner", kVertices + "f 1 2 3 # last\n"},
        {"three slashes after the last number, which start its position again", kVertices + "f 1 2 3///\n"},
        {"a number of 16 digits", kVertices + "f 0000000000000001 2 3\n"},
        {"a corner of 512 characters", kVertices + "f 1 2 " + std::string(511, 'a') + "3\n"},
    };
}

// The positions of the mesh Irrlicht's own OBJ loader reads from the bytes, each
// compared with those of kVertices (Irrlicht turns X around).
bool IrrlichtReadsOnlyTheFilesVertices(irr::IrrlichtDevice* device, const std::string& name,
                                       const std::string& bytes, std::string& what) {
    // Wraps the string's bytes without handing them over (the last argument is false), so bytes
    // must outlive the file. The .obj ending of the name is what picks Irrlicht's OBJ loader.
    irr::io::IReadFile* file = device->getFileSystem()->createMemoryReadFile(
        const_cast<char*>(bytes.data()), static_cast<irr::s32>(bytes.size()), name.c_str(), false);
    irr::scene::IAnimatedMesh* mesh = device->getSceneManager()->getMesh(file);
    file->drop();
    // A mesh the loader refuses reads nothing past the file, so it counts as reading only its
    // vertices.
    if (!mesh) return true;
    bool only = true;
    irr::scene::IMesh* frame = mesh->getMesh(0);
    for (irr::u32 b = 0; b < frame->getMeshBufferCount(); ++b) {
        const irr::scene::IMeshBuffer* buffer = frame->getMeshBuffer(b);
        for (irr::u32 i = 0; i < buffer->getVertexCount(); ++i) {
            const irr::core::vector3df& p = buffer->getPosition(i);
            // Exact comparison is enough, since positions come straight from the small whole
            // numbers written, with only X negated.
            const bool known = p == irr::core::vector3df(0, 0, 0) || p == irr::core::vector3df(-8, 0, 0) ||
                               p == irr::core::vector3df(0, 8, 4);
            // Unknown positions are added to what, for the failure message.
            if (!known)
                what +=
                    " (" + std::to_string(p.X) + " " + std::to_string(p.Y) + " " + std::to_string(p.Z) + ")";
            only = only && known;
        }
    }
    // getMesh keeps the mesh in the scene manager's cache. Removing it there lets it go before the
    // next case.
    device->getSceneManager()->getMeshCache()->removeMesh(mesh);
    return only;
}

TEST(ObjCheck, FilesNamingOnlyWhatTheyHavePassAndIrrlichtReadsThemWhole) {
    irr::SIrrlichtCreationParameters parameters;
    parameters.DriverType = irr::video::EDT_NULL;
    parameters.LoggingLevel = irr::ELL_NONE;
    irr::IrrlichtDevice* device = irr::createDeviceEx(parameters);
    ASSERT_NE(device, nullptr);
    // n gives each case a file name of its own, so the cache, which finds meshes by name, never
    // hands back an earlier case's mesh.
    int n = 0;
    for (const SCase& c : WholeFiles()) {
        EXPECT_TRUE(Whole(c.bytes)) << c.what;
        std::string what;
        EXPECT_TRUE(
            IrrlichtReadsOnlyTheFilesVertices(device, "whole" + std::to_string(n++) + ".obj", c.bytes, what))
            << c.what << ":" << what;
    }
    device->drop();
    // A null buffer of size 0 passes, as the empty "nothing" case does.
    EXPECT_TRUE(IsWholeObj(nullptr, 0));
}

TEST(ObjCheck, FacesNamingWhatTheFileLacksOrOverrunningIrrlichtsBuffersFail) {
    // Damaged files are given only to the check. Loading them in Irrlicht would itself read or
    // write out of bounds.
    for (const SCase& c : DamagedFiles())
        EXPECT_FALSE(Whole(c.bytes)) << c.what;
}

}  // namespace
}  // namespace kove::test
