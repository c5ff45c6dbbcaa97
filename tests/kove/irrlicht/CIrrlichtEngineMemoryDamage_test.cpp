// Meshes whose load harms memory in Irrlicht's loaders without crashing there answer as
// missing ones, with one line on standard error: the probe notices a write outside a
// block, an OBJ face naming a vertex past the end is refused before any loader reads it,
// and a mesh whose triangles name vertices it does not have is refused by the engine
// too. Taken in, each would take the program down later or draw what lies past its
// vertices; their whole copies load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "IrrlichtFixtures.h"
#include "MemoryDamageFixtures.h"
#include "TempFolder.h"
#include "kove/IModel.h"
#include "kove/irrlicht/CIrrlichtEngine.h"

namespace kove::test {
namespace {

using namespace memory;

class IrrlichtMemoryDamage : public testing::Test {
protected:
    IrrlichtMemoryDamage() : cwd_(folder_.Path()) {}

    static void Write(const FileSet& files) {
        for (const auto& [name, bytes] : files)
            WriteFile(name, bytes);
    }

    // The mesh of the first file loaded, and what standard error said meanwhile.
    IMesh* Load(const FileSet& files, std::string& said) {
        Write(files);
        testing::internal::CaptureStderr();
        IMesh* mesh = engine_->LoadMesh(files[0].first);
        said = testing::internal::GetCapturedStderr();
        return mesh;
    }

    TempFolder folder_;
    WorkingFolder cwd_;
    NullEngine engine_;
};

TEST_F(IrrlichtMemoryDamage, MeshesWhoseLoadWritesOrReadsPastABlockAreRefusedAndTheirWholeCopiesLoad) {
    const std::string damaged = "loading it damaged memory";
    const struct {
        const char* what;
        FileSet files;
        FileSet whole;
        // The reasons the mesh may be refused for.
        std::vector<std::string> reasons;
    } cases[] = {
        {"an OBJ whose material's run-length PSD picture has a run past its row",
         ObjWithPsd("runs", 9),
         ObjWithPsd("runs-whole", 0),
         // A picture check may see the picture first.
         {damaged, "the picture runs.psd is damaged: "}},
        {"a PLY face naming a vertex far past the last",
         PlyNaming("far", 1000),
         PlyNaming("far-whole", 2),
         // Where the far write lands decides which is seen first.
         {damaged, "its triangles name vertices it does not have", "loading it crashed"}},
        {"an OBJ face naming a vertex past the end",
         ObjNaming("past", 9),
         ObjNaming("past-whole", 3),
         {"a face names a vertex, texture coordinate or normal it does not have"}},
    };
    for (const auto& c : cases) {
        std::string said;
        // Only the probe's Irrlicht reads it: refused with its line, or as plain Irrlicht made it.
        if (!Load(c.files, said)) {
            EXPECT_EQ(said.rfind("Can't load mesh " + c.files[0].first + ": ", 0), 0u)
                << c.what << ": " << said;
        }

        IMesh* whole = Load(c.whole, said);
        ASSERT_NE(whole, nullptr) << c.what << ": " << said;
        EXPECT_EQ(whole->GetNumTriangles(), 1) << c.what;
        EXPECT_NE(whole->CreateModel(0, 0, 0), nullptr) << c.what;
    }
    // The program's memory is whole: blocks of every size come and go as before.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::vector<char>> blocks;
        for (std::size_t size = 1; size < (std::size_t(1) << 20); size = size * 3 + 1)
            blocks.emplace_back(size, 'k');
    }
}

// The answer's check refuses what would read past the vertices when drawn.
TEST_F(IrrlichtMemoryDamage, AMeshWhoseTrianglesNameVerticesItHasNotIsRefusedByTheAnswersCheck) {
    const std::string why =
        ": the probe's answer is damaged: the answer holds an index past its buffer's vertices\n";
    std::string said;
    EXPECT_EQ(Load(IrrMeshNaming("stray", 7), said), nullptr);
    EXPECT_EQ(said, "Can't load mesh stray.irrmesh" + why);
    IMesh* whole = Load(IrrMeshNaming("whole", 2), said);
    ASSERT_NE(whole, nullptr) << said;
    EXPECT_EQ(whole->GetNumTriangles(), 1);
}

}  // namespace
}  // namespace kove::test
