// Cubes read from .x files and drawn on the OpenGL device through the mesh
// manager, instances, the scene manager and a camera.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../render/GLDeviceTest.h"
#include "../render/MeshTestKit.h"
#include "vrn/engine/CSceneManager.h"
#include "vrn/engine/ICamera.h"
#include "vrn/engine/IInstance.h"
#include "vrn/render/IMesh.h"

namespace {

namespace gfx = plat::gfx;
using vrn::CVector3;

constexpr std::uint32_t kSize = 64;
constexpr std::uint32_t kClear = 0x203040;

class ScenePixelTest : public GLDeviceTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CreateDevice("scene", kSize, kSize));
        world = std::make_unique<meshtest::Managers>(device);
        scene.reset(vrn::CreateSceneManager());
        // Five units in front of the cube, looking along +z; 60 degrees of view.
        camera = scene->CreateCamera(CVector3(0, 0, -5), CVector3(0, 0, 0), 0, 0.5f, 100.0f, 1.0f, 1.0471976f,
                                     1.0f, false);
    }
    void TearDown() override {
        if (mesh) world->meshes->RemoveMesh(mesh);
        scene.reset();
        world.reset();
        ReleaseDevice();
    }

    // Imports and allocates a mesh from the fixtures folder.
    void Load(const char* file) {
        ASSERT_EQ(world->meshes->ImportMesh(file, 1, &mesh), 0);
        ASSERT_EQ(mesh->AllocateResources(), 0);
        world->renderer->SortBuckets();
    }
    void Frame() {
        ASSERT_EQ(device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000u | kClear, 1.0f, 0),
                  gfx::kOk);
        ASSERT_EQ(device->BeginScene(), gfx::kOk);
        scene->Update();
        world->renderer->Render(camera->AbsMatrix(), camera->GetProjectionMatrix());
        ASSERT_EQ(device->EndScene(), gfx::kOk);
        std::uint32_t w = 0, h = 0;
        ASSERT_EQ(device->ReadBackBuffer(&pixels, &w, &h), gfx::kOk);
        ASSERT_EQ(w, kSize);
    }
    // The colour at (x, y) from the top left as 0xRRGGBB.
    std::uint32_t At(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t(y) * kSize + x) * 4;
        return std::uint32_t(pixels[i]) << 16 | std::uint32_t(pixels[i + 1]) << 8 | pixels[i + 2];
    }

    std::unique_ptr<meshtest::Managers> world;
    std::unique_ptr<vrn::ISceneManager> scene;
    vrn::ICamera* camera = nullptr;
    vrn::IMesh* mesh = nullptr;
    std::vector<std::uint8_t> pixels;
};

TEST_F(ScenePixelTest, ACubeLandsWhereItsInstanceIs) {
    const float green[3] = {0.0f, 1.0f, 0.0f};
    world->folder.Write("cube.x",
                        meshtest::CubeX("Material { 1.0;1.0;1.0;1.0;; 0.0; 0;0;0;; 0;0;0;; }", green));
    ASSERT_NO_FATAL_FAILURE(Load("cube.x"));
    vrn::IInstance* cube = scene->CreateInstance(mesh);

    ASSERT_NO_FATAL_FAILURE(Frame());
    EXPECT_EQ(At(32, 32), 0x00FF00u);
    EXPECT_EQ(At(0, 0), kClear);
    EXPECT_EQ(At(63, 63), kClear);
    // The front face, 2 wide at 4 units, spans about 28% of the 64 pixels.
    EXPECT_EQ(At(24, 32), 0x00FF00u);
    EXPECT_EQ(At(12, 32), kClear);

    // Moved right, the cube leaves the centre and covers the right side.
    cube->MoveX(1.5f);
    ASSERT_NO_FATAL_FAILURE(Frame());
    EXPECT_EQ(At(32, 32), kClear);
    EXPECT_EQ(At(52, 32), 0x00FF00u);

    // A second instance of the same mesh draws at its own place.
    scene->CreateInstance(mesh, CVector3(-1.5f, 0, 0), CVector3(0, 0, 0), 0, CVector3(1, 1, 1));
    ASSERT_NO_FATAL_FAILURE(Frame());
    EXPECT_EQ(At(12, 32), 0x00FF00u);
    EXPECT_EQ(At(52, 32), 0x00FF00u);
    EXPECT_EQ(At(32, 32), kClear);
}

TEST_F(ScenePixelTest, ATexturedCubeShowsItsTextureOnTheFacesSeen) {
    // Red on the left half, blue on the right half of every face.
    world->folder.Png("halves.png", 8, 8, [](int x, int) { return x < 4 ? 0xFF0000u : 0x0000FFu; });
    world->folder.Write("boxt.x", meshtest::CubeX("Material { 1.0;1.0;1.0;1.0;; 0.0; 0;0;0;; 0;0;0;; "
                                                  "TextureFilename { \"halves.png\"; } }"));
    ASSERT_NO_FATAL_FAILURE(Load("boxt.x"));
    vrn::IInstance* cube = scene->CreateInstance(mesh);
    // Turned a little about y, the front face and the left face are both in view.
    cube->RotateY(0.5f);
    ASSERT_NO_FATAL_FAILURE(Frame());
    EXPECT_EQ(At(0, 0), kClear);
    std::vector<std::uint32_t> row;
    for (std::uint32_t x = 0; x < kSize; ++x)
        row.push_back(At(x, 32));
    // Across the middle row: clear, then each face seen shows red then blue.
    std::vector<std::uint32_t> runs;
    for (std::uint32_t c : row)
        if ((c == kClear || c == 0xFF0000u || c == 0x0000FFu) && (runs.empty() || runs.back() != c))
            runs.push_back(c);
    EXPECT_EQ(runs, (std::vector<std::uint32_t>{kClear, 0xFF0000u, 0x0000FFu, 0xFF0000u, 0x0000FFu, kClear}));
}

}  // namespace
