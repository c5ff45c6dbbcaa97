/*
 * Checks the Irrlicht mesh wrapper through the engine: meshes are found by name in a registered
 * media folder, models are built from them, and skins, animations, level collisions, model
 * removal, hardware mapping hints and malformed files are each exercised. IrrlichtMeshFiles writes
 * a small set of media into a temporary folder, makes it the working folder and registers
 * "media\\models" before any test loads a mesh. IrrlichtMeshBuffers instead hands CIrrlichtMesh an
 * in-memory animated mesh of five unlike buffers, to pin down how triangles and vertices are
 * counted and walked across them. Death tests confirm that the sub-node calls end the process with
 * code 255.
 */
#include "kove/irrlicht/CIrrlichtMesh.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "IrrlichtFixtures.h"
#include "MediaFiles.h"
#include "TempFolder.h"
#include "kove/irrlicht/CIrrlichtModel.h"

namespace kove::test {
namespace {

using irr::core::vector3df;

// Reads layer `layer` of material 0 and gives an empty string when that layer holds no texture, so
// a missing skin fails the EndsWith checks instead of dereferencing null.
std::string TextureName(irr::scene::ISceneNode* node, irr::u32 layer) {
    irr::video::ITexture* texture = node->getMaterial(0).getTexture(layer);
    return texture ? std::string(texture->getName().getPath().c_str()) : std::string();
}

// The size check comes first so that `text.size() - end.size()` cannot wrap around; e.g.
// "x/ogre.jpg" (10) against "ogre.jpg" (8) compares from offset 2, and any prefix before the
// suffix is ignored.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A working folder holding media\models\ogre.md2 with its skin and two level archives.
class IrrlichtMeshFiles : public testing::Test {
protected:
    IrrlichtMeshFiles() : cwd_(folder_.Path()) {
        std::filesystem::create_directories("media/models");
        WriteFile("media/models/ogre.md2", Md2Bytes());
        WriteFile("media/models/ogre.jpg", SkinJpegBytes());
        WriteFile("media/models/red.tga", TgaBytes(2, 2, 255, 0, 0));
        WriteFile("arena.pk3", Quake3ArchiveBytes("arena"));
        WriteFile("Quake3Level.pk3", Quake3ArchiveBytes("Quake3Level"));
        engine_->AddMediaFolder("media\\models");
    }

    CIrrlichtModel* Model(IMesh* mesh, float x, float y, float z) {
        // dynamic_cast yields null when CreateModel returns some other IModel class, and the
        // callers assert on that.
        return dynamic_cast<CIrrlichtModel*>(mesh->CreateModel(x, y, z));
    }

    // Members are built in declaration order (folder, working folder, engine) and destroyed in
    // reverse, so the engine goes first and the temporary folder last.
    TempFolder folder_;
    WorkingFolder cwd_;
    NullEngine engine_;
};

TEST_F(IrrlichtMeshFiles, Md2ModelIsAnEmptyParentWithTheTurnedCharacterAndItsSkin) {
    // Only the bare file name is given, so the mesh must be found through the media folder
    // registered in the constructor.
    IMesh* mesh = engine_->LoadMesh("ogre.md2");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(static_cast<CIrrlichtMesh*>(mesh)->Folder(), "media\\models\\");
    CIrrlichtModel* model = Model(mesh, 1, 2, 3);
    ASSERT_NE(model, nullptr);
    irr::scene::ISceneNode* parent = model->IrrlichtNode();
    irr::scene::IAnimatedMeshSceneNode* character = model->AnimatedNode();
    EXPECT_EQ(parent->getType(), irr::scene::ESNT_EMPTY);
    EXPECT_EQ(character->getParent(), parent);
    EXPECT_EQ(static_cast<irr::scene::ISceneNode*>(character), model->MaterialNode());
    EXPECT_EQ(parent->getPosition(), vector3df(1, 2, 3));
    // The character has its own fixed -90 degree turn about Y, separate from the parent's
    // rotation.
    EXPECT_EQ(character->getRotation(), vector3df(0, -90, 0));
    EXPECT_TRUE(EndsWith(TextureName(character, 0), "media/models/ogre.jpg")) << TextureName(character, 0);
    EXPECT_FALSE(character->getMaterial(0).Lighting);
    EXPECT_EQ(model->GetMesh(), mesh);

    // Turning the model turns the parent; the character keeps its own -90 degrees.
    model->RotateY(90);
    // RotateY(90) goes to the empty parent only, and because it turns about the parent's own
    // origin the X position stays at the 1 it was created with.
    EXPECT_EQ(parent->getRotation(), vector3df(0, 90, 0));
    EXPECT_EQ(character->getRotation(), vector3df(0, -90, 0));
    EXPECT_NEAR(model->GetX(), 1.0f, 1e-5f);

    model->SetLighting(true);
    EXPECT_TRUE(character->getMaterial(0).Lighting);
    // The skin name is resolved in the same media folder and goes into texture layer 1, leaving
    // layer 0's ogre.jpg in place.
    model->SetSkin("red.tga", 1);
    EXPECT_TRUE(EndsWith(TextureName(character, 1), "media/models/red.tga"));
    // A picture that is missing or damaged leaves the skin as it was.
    WriteFile("media/models/damaged.tga", "not a picture");
    // Both the missing and the damaged picture are tried on both layers, and each layer must keep
    // the texture it had before.
    for (const char* bad : {"missing.tga", "damaged.tga"}) {
        model->SetSkin(bad, 1);
        EXPECT_TRUE(EndsWith(TextureName(character, 1), "media/models/red.tga")) << bad;
        model->SetSkin(bad, 0);
        EXPECT_TRUE(EndsWith(TextureName(character, 0), "media/models/ogre.jpg")) << bad;
    }

    // Animations: the running one and numbers out of range change nothing.
    model->DoQuakeAnimation(1);
    // The end frame after animation 1 is the reference; 21 and -1 lie outside the accepted range
    // and must leave it unchanged.
    const irr::s32 runEnd = character->getEndFrame();
    model->DoQuakeAnimation(21);
    model->DoQuakeAnimation(-1);
    EXPECT_EQ(character->getEndFrame(), runEnd);
}

// Both archives hold the same two-triangle level; the creation position (5, 6, 7) is not applied,
// and only the archive named Quake3Level gets the fixed (-1410, -120, -1340) offset.
TEST_F(IrrlichtMeshFiles, LevelsComeFromTheArchiveAndOnlyQuake3LevelIsMoved) {
    struct SCase {
        const char* file;
        vector3df expected;
    };
    const SCase cases[] = {
        {"arena.pk3", vector3df(0, 0, 0)},
        {"Quake3Level.pk3", vector3df(-1410, -120, -1340)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.file);
        IMesh* mesh = engine_->LoadMesh(c.file);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetNumTriangles(), 2);
        CIrrlichtModel* model = Model(mesh, 5, 6, 7);
        ASSERT_NE(model, nullptr);
        // A level is a single octree node that is also the material node, has no animated node,
        // and carries the triangle selector that collisions use.
        EXPECT_EQ(model->IrrlichtNode()->getType(), irr::scene::ESNT_OCTREE);
        EXPECT_EQ(model->IrrlichtNode(), model->MaterialNode());
        EXPECT_EQ(model->AnimatedNode(), nullptr);
        EXPECT_NE(model->GetTriangleSelector(), nullptr);
        EXPECT_EQ(model->IrrlichtNode()->getTriangleSelector(), model->GetTriangleSelector());
        EXPECT_EQ(model->IrrlichtNode()->getPosition(), c.expected);
        // The level's texture is resolved inside the archive.
        EXPECT_TRUE(EndsWith(TextureName(model->MaterialNode(), 0), "floor.tga"))
            << TextureName(model->MaterialNode(), 0);
        // Only checks that the call returns normally for a mesh with no animation.
        model->DoQuakeAnimation(3);  // a level has no animation
    }
}

TEST_F(IrrlichtMeshFiles, ANodeFallsOntoTheLevelAndComesToRest) {
    // The level sits at the origin, and the ball starts 50 units above it.
    IModel* level = engine_->LoadMesh("arena.pk3")->CreateModel(0, 0, 0);
    IModel* md2 = engine_->LoadMesh("ogre.md2")->CreateModel(0, 0, 0);
    IModel* ball = engine_->LoadMesh("ogre.md2")->CreateModel(0, 50, 0);

    // Collisions are accepted only against a level model: an MD2 model and null are both refused
    // with false.
    EXPECT_FALSE(ball->EnableCollisions(md2, -10, 2, 2, 2));
    EXPECT_FALSE(ball->EnableCollisions(nullptr, -10, 2, 2, 2));
    ASSERT_TRUE(ball->EnableCollisions(level, -10, 2, 2, 2));

    irr::scene::ISceneNode* root = engine_.Scene()->getRootSceneNode();
    // Ten simulated seconds in 20 ms steps (501 calls), starting at 1000 ms so that time never
    // begins at zero.
    for (irr::u32 ms = 0; ms <= 10000; ms += 20)
        root->OnAnimate(1000 + ms);
    // The ball comes to rest about 2 units up, its ellipsoid's Y radius, and does not drift
    // sideways while falling.
    EXPECT_NEAR(ball->GetY(), 2.0f, 0.5f);
    EXPECT_NEAR(ball->GetX(), 0.0f, 0.01f);
    // One more second of frames must leave the resting ball where it is.
    for (irr::u32 ms = 0; ms <= 1000; ms += 20)
        root->OnAnimate(12000 + ms);
    EXPECT_NEAR(ball->GetY(), 2.0f, 0.5f);
}

TEST_F(IrrlichtMeshFiles, APathWrittenWithSlashesFindsTheSkinsBesideTheMesh) {
    // Forward slashes, mixed separators and a leading "./" must all give base name "ogre", so that
    // ogre.jpg and red.tga are still found beside the mesh.
    for (const char* path : {"media/models/ogre.md2", "media\\models/ogre.md2", "./media/models/ogre.md2"}) {
        SCOPED_TRACE(path);
        IMesh* mesh = engine_->LoadMesh(path);
        ASSERT_NE(mesh, nullptr);
        CIrrlichtModel* model = Model(mesh, 0, 0, 0);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(static_cast<CIrrlichtMesh*>(mesh)->BaseName(), "ogre");
        EXPECT_TRUE(EndsWith(TextureName(model->MaterialNode(), 0), "ogre.jpg"))
            << TextureName(model->MaterialNode(), 0);
        model->SetSkin("red.tga", 0);
        EXPECT_TRUE(EndsWith(TextureName(model->MaterialNode(), 0), "red.tga"))
            << TextureName(model->MaterialNode(), 0);
    }
}

// Removing a level, by its model or its mesh, takes out the collisions with it: they
// would keep reading the freed level node on every frame.
TEST_F(IrrlichtMeshFiles, RemovingALevelRemovesTheCollisionsWithIt) {
    // Each case removes the level in one of two ways; the RemoveMesh lambda captures `this` to
    // reach engine_.
    struct SCase {
        const char* what;
        std::function<void(IMesh*, IModel*)> remove;
    };
    const SCase cases[] = {
        {"RemoveModel", [](IMesh* mesh, IModel* level) { mesh->RemoveModel(level); }},
        {"RemoveMesh", [this](IMesh* mesh, IModel*) { engine_->RemoveMesh(mesh); }},
    };
    irr::scene::ISceneNode* root = engine_.Scene()->getRootSceneNode();
    // Shared across both cases so that animation time keeps rising from one case to the next.
    irr::u32 now = 1000;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        IMesh* levelMesh = engine_->LoadMesh("arena.pk3");
        IModel* level = levelMesh->CreateModel(0, 0, 0);
        IModel* otherLevel = engine_->LoadMesh("arena.pk3")->CreateModel(0, 0, 0);
        IMesh* ogre = engine_->LoadMesh("ogre.md2");
        auto* ball = dynamic_cast<CIrrlichtModel*>(ogre->CreateModel(0, 50, 0));
        auto* rider = dynamic_cast<CIrrlichtModel*>(ogre->CreateModel(0, 5, 0));
        // The rider hangs under the ball and collides with both levels, so it carries two
        // collision animators and the ball carries one.
        ASSERT_TRUE(rider->AttachToParent(ball));
        ASSERT_TRUE(ball->EnableCollisions(level, -10, 2, 2, 2));
        ASSERT_TRUE(rider->EnableCollisions(level, -10, 2, 2, 2));
        ASSERT_TRUE(rider->EnableCollisions(otherLevel, -10, 2, 2, 2));
        // One frame is animated with the level still present, so the animators have already used
        // it before it is removed.
        root->OnAnimate(now += 20);

        c.remove(levelMesh, level);
        // The ball's only collision was with the removed level, so it is left with no animators at
        // all.
        EXPECT_TRUE(ball->IrrlichtNode()->getAnimators().empty());
        ASSERT_EQ(rider->IrrlichtNode()->getAnimators().size(), 1u) << "the other level's collision stays";
        auto* kept = static_cast<irr::scene::ISceneNodeAnimatorCollisionResponse*>(
            *rider->IrrlichtNode()->getAnimators().begin());
        // The surviving animator must be the one whose world is the other level's triangle
        // selector.
        EXPECT_EQ(kept->getWorld(), dynamic_cast<CIrrlichtModel*>(otherLevel)->GetTriangleSelector());
        // Frames go on without the level: nothing holds the ball up or pulls it down now.
        const float y = ball->GetY();
        for (int frame = 0; frame < 10; ++frame)
            root->OnAnimate(now += 20);
        // Gravity belonged to the removed collision animator, so the ball's Y must stay exactly
        // where it was.
        EXPECT_EQ(ball->GetY(), y);
        // Removes the ogre mesh and the other level's mesh so that the next case builds its own.
        engine_->RemoveMesh(ogre);
        engine_->RemoveMesh(otherLevel->GetMesh());
    }
}

TEST_F(IrrlichtMeshFiles, CollisionsWithoutRadiusUseHalfTheBoundingBox) {
    IModel* level = engine_->LoadMesh("arena.pk3")->CreateModel(0, 0, 0);
    auto* ball = dynamic_cast<CIrrlichtModel*>(engine_->LoadMesh("ogre.md2")->CreateModel(0, 50, 0));
    irr::scene::ISceneNode* node = ball->IrrlichtNode();
    // The box is read before EnableCollisions, from the same node that then receives the animator.
    const irr::core::aabbox3df box = node->getBoundingBox();
    ASSERT_TRUE(ball->EnableCollisions(level, -10, 0, 0, 0));
    ASSERT_EQ(node->getAnimators().size(), 1u);
    auto* animator =
        static_cast<irr::scene::ISceneNodeAnimatorCollisionResponse*>(*node->getAnimators().begin());
    // Zero radii are replaced by half the box's extent: MaxEdge minus the centre.
    EXPECT_EQ(animator->getEllipsoidRadius(), box.MaxEdge - box.getCenter());
    // The -10 passed in arrives as (0, -100, 0), ten times the value.
    EXPECT_EQ(animator->getGravity(), vector3df(0, -100, 0));
}

TEST_F(IrrlichtMeshFiles, RemoveModelRefusesNullAndModelsOfAnotherMesh) {
    IMesh* first = engine_->LoadMesh("ogre.md2");
    IMesh* second = engine_->LoadMesh("arena.pk3");
    IModel* model = first->CreateModel(0, 0, 0);
    IModel* other = second->CreateModel(0, 0, 0);
    // Joins the message and the call stack with "|" so that each expectation also pins the call
    // stack as empty; a call that throws nothing gives "no exception".
    const auto message = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const CKovException& error) {
            return error.message + "|" + error.callStack;
        }
        return std::string("no exception");
    };
    EXPECT_EQ(message([&] { first->RemoveModel(nullptr); }), "Attempt to remove null model|");
    EXPECT_EQ(message([&] { first->RemoveModel(other); }), "Model not found|");
    const irr::u32 before = engine_.Scene()->getRootSceneNode()->getChildren().size();
    first->RemoveModel(model);
    // A successful removal takes exactly one node away from under the scene root.
    EXPECT_EQ(engine_.Scene()->getRootSceneNode()->getChildren().size(), before - 1);
    // The model is gone after the first removal, so removing it again is refused like a stranger's
    // model.
    EXPECT_EQ(message([&] { first->RemoveModel(model); }), "Model not found|");
}

TEST_F(IrrlichtMeshFiles, MeshesWithoutAnimationLiveInStaticHardwareBuffers) {
    WriteFile("media/models/cube.x", enginetest::CubeX());
    struct SCase {
        const char* file;
        irr::scene::E_HARDWARE_MAPPING expected;
    };
    // The MD2 model's frames are rewritten every frame, so it stays in memory.
    const SCase cases[] = {{"cube.x", irr::scene::EHM_STATIC},
                           {"arena.pk3", irr::scene::EHM_STATIC},
                           {"ogre.md2", irr::scene::EHM_NEVER}};
    for (const SCase& c : cases) {
        auto* mesh = dynamic_cast<CIrrlichtMesh*>(engine_->LoadMesh(c.file));
        ASSERT_NE(mesh, nullptr) << c.file;
        // Frame 0 is checked; every buffer of it must carry the expected hint for both vertices
        // and indices.
        irr::scene::IMesh* frame = mesh->AnimatedMesh()->getMesh(0);
        ASSERT_GT(frame->getMeshBufferCount(), 0u) << c.file;
        for (irr::u32 i = 0; i < frame->getMeshBufferCount(); ++i) {
            EXPECT_EQ(frame->getMeshBuffer(i)->getHardwareMappingHint_Vertex(), c.expected) << c.file;
            EXPECT_EQ(frame->getMeshBuffer(i)->getHardwareMappingHint_Index(), c.expected) << c.file;
        }
    }
}

TEST_F(IrrlichtMeshFiles, AFileThatGivesNoVerticesIsNotLoadedNorRemembered) {
    // One file has a header and an unclosed Mesh block, the other only the header; neither yields
    // vertices, so both must load as null.
    for (const char* damaged : {"xof 0303txt 0032\nMesh {", "xof 0303txt 0032\n"}) {
        WriteFile("media/models/cube.x", damaged);
        EXPECT_EQ(engine_->LoadMesh("cube.x"), nullptr) << damaged;
    }
    WriteFile("media/models/cube.x", enginetest::CubeX());
    IMesh* mesh = engine_->LoadMesh("cube.x");
    // Loading the same name again must read the new file, which shows that the failed loads left
    // nothing cached under it.
    ASSERT_NE(mesh, nullptr) << "the repaired file is read again";
    EXPECT_EQ(mesh->GetNumTriangles(), 12);
}

// A binary .x file that stops inside the vertex list of its mesh.
std::string CutBinaryX() {
    // After the 16-byte binary header, the body is a sequence of 16-bit token codes with their
    // payloads.
    Bytes x;
    x.Append("xof 0303bin 0032");
    x.U16(1).U32(4).Append("Mesh").U16(10);       // name "Mesh", {
    x.U16(6).U32(1).U32(3);                       // integer list: 3 vertices
    // Nine floats are declared (3 vertices × 3 coordinates) but only four follow, so the stream
    // ends inside the second vertex.
    x.U16(7).U32(9).F32(0).F32(0).F32(0).F32(1);  // float list of 9, only 4 given
    return x.data;
}

// Only the probe reads them: each loads as plain Irrlicht loads it (a cut file may still
// hold a mesh) or gives null with its line; none harms the program.
TEST_F(IrrlichtMeshFiles, MalformedXFilesLoadOrGiveNullWithoutHarm) {
    const std::string cube = enginetest::CubeX();
    struct SCase {
        const char* what;
        std::string bytes;
    };
    // "unknown format" and "no signature" replace the first 17 characters of the cube, its header
    // and line break, and keep the body after it.
    const SCase cases[] = {
        {"text cut inside a vertex", "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1"},
        {"cube cut in its vertices", cube.substr(0, cube.size() / 4)},
        {"cube cut in its faces", cube.substr(0, cube.size() / 2)},
        {"cube cut in its materials", cube.substr(0, cube.size() * 3 / 4)},
        {"cube without its last brace", cube.substr(0, cube.rfind('}'))},
        {"unknown format", "xof 0303abc 0032\n" + cube.substr(17)},
        {"no signature", "xyz 0303txt 0032\n" + cube.substr(17)},
        {"header cut short", "xof 0303t"},
        {"empty file", ""},
        {"binary cut short", CutBinaryX()},
    };
    irr::scene::IMeshCache* cache = engine_.Scene()->getMeshCache();
    int file = 0;
    for (const SCase& c : cases) {
        // The mesh cache count before the load shows whether a failed file left anything behind.
        const irr::u32 cached = cache->getMeshCount();
        // Each case gets its own name (bad0.x, bad1.x, …) so that no earlier result can answer for
        // it.
        const std::string name = "bad" + std::to_string(file++) + ".x";
        WriteFile("media/models/" + name, c.bytes);
        testing::internal::CaptureStderr();
        IMesh* mesh = engine_->LoadMesh(name);
        const std::string said = testing::internal::GetCapturedStderr();
        // A file that loads anyway must do so silently and add exactly one mesh to the cache.
        if (mesh) {
            EXPECT_EQ(said, "") << c.what;
            EXPECT_EQ(cache->getMeshCount(), cached + 1) << c.what;
            continue;
        }
        // rfind with position 0 works as a starts-with test on the captured stderr.
        EXPECT_EQ(said.rfind("Can't load mesh media\\models\\" + name + ": ", 0), 0u)
            << c.what << ": " << said;
        EXPECT_EQ(cache->getMeshCount(), cached) << c.what << ": nothing of it is kept";
    }

    // A good cube loading afterwards with 12 triangles shows that the loader still works after all
    // the failures.
    WriteFile("media/models/cube.x", cube);
    IMesh* mesh = engine_->LoadMesh("cube.x");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetNumTriangles(), 12);
}

// A mesh of several buffers built in memory.
class IrrlichtMeshBuffers : public testing::Test {
protected:
    // Fills a new buffer with default vertices at the given positions; addMeshBuffer takes its own
    // reference, so the drop leaves the mesh as the owner and the returned pointer is only
    // borrowed.
    template <class Buffer, class Vertex>
    static Buffer* AddBuffer(irr::scene::SMesh& mesh, const std::vector<vector3df>& positions,
                             const std::vector<irr::u16>& indices) {
        auto* buffer = new Buffer();
        for (const vector3df& p : positions) {
            Vertex v;
            v.Pos = p;
            buffer->Vertices.push_back(v);
        }
        for (irr::u16 i : indices)
            buffer->Indices.push_back(i);
        mesh.addMeshBuffer(buffer);
        buffer->drop();
        return buffer;
    }

    IrrlichtMeshBuffers() {
        using irr::scene::SMeshBuffer;
        using irr::scene::SMeshBufferLightMap;
        // Quad: 4 vertices and 6 indices give 2 triangles; the next buffer is empty; the light-map
        // buffer has 3 vertices and 9 indices, giving 3 triangles.
        AddBuffer<SMeshBuffer, irr::video::S3DVertex>(mesh_, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                                                      {0, 1, 2, 1, 3, 2});
        AddBuffer<SMeshBuffer, irr::video::S3DVertex>(mesh_, {}, {});
        AddBuffer<SMeshBufferLightMap, irr::video::S3DVertex2TCoords>(
            mesh_, {{10, 0, 0}, {11, 0, 0}, {10, 1, 0}}, {0, 1, 2, 2, 1, 0, 0, 2, 1});
        // 32-bit indices, vertices of another size, a count that is not a multiple of 3.
        auto* wide = new irr::scene::CDynamicMeshBuffer(irr::video::EVT_TANGENTS, irr::video::EIT_32BIT);
        for (const vector3df& p : {vector3df(20, 0, 0), vector3df(21, 0, 0), vector3df(20, 1, 0)}) {
            irr::video::S3DVertexTangents v;
            v.Pos = p;
            wide->getVertexBuffer().push_back(v);
        }
        // Four 32-bit indices make one full triangle (2, 1, 0), and the leftover index 1 is
        // ignored.
        for (irr::u32 i : {2u, 1u, 0u, 1u})
            wide->getIndexBuffer().push_back(i);
        mesh_.addMeshBuffer(wide);
        wide->drop();
        // A triangle pointing past the vertices is skipped.
        AddBuffer<SMeshBuffer, irr::video::S3DVertex>(mesh_, {{30, 0, 0}}, {0, 0, 7});
        // animated_ takes a reference to mesh_; mesh_ is a member, not a heap object, so the extra
        // grab keeps its count from reaching zero through drop().
        animated_.addMesh(&mesh_);
        mesh_.grab();
    }

    irr::scene::SMesh mesh_;
    irr::scene::SAnimatedMesh animated_;
    NullEngine engine_;
};

TEST_F(IrrlichtMeshBuffers, TrianglesRunAcrossBuffersSkippingEmptyOnesAndReadingEveryIndexType) {
    CIrrlichtMesh mesh(engine_->Driver(), engine_.Scene(), &animated_, "mem", "");
    // The count per buffer is indices / 3, including the last buffer's out-of-range triangle;
    // enumeration skips that one, which is why only six triangles come out.
    EXPECT_EQ(mesh.GetNumTriangles(), 2 + 0 + 3 + 1 + 1);

    float a[3], b[3], c[3];
    // Before BeginEnumTriangles there is nothing to read, so GetTriangle returns false.
    EXPECT_FALSE(mesh.GetTriangle(a, b, c));  // not begun
    // X coordinates per triangle: the quad's (0,1,2) and (1,3,2) give 0,1,0 and 1,1,0, the
    // light-map triples give 10,11,10 / 10,11,10 / 10,10,11, and the wide buffer's (2,1,0) gives
    // 20,21,20.
    const float expected[][3] = {{0, 1, 0},    {1, 1, 0},    {10, 11, 10},
                                 {10, 11, 10}, {10, 10, 11}, {20, 21, 20}};
    mesh.BeginEnumTriangles();
    for (const auto& xs : expected) {
        ASSERT_TRUE(mesh.GetTriangle(a, b, c));
        EXPECT_EQ(a[0], xs[0]);
        EXPECT_EQ(b[0], xs[1]);
        EXPECT_EQ(c[0], xs[2]);
    }
    EXPECT_FALSE(mesh.GetTriangle(a, b, c));
    // Once the triangles run out, every further call keeps returning false.
    EXPECT_FALSE(mesh.GetTriangle(a, b, c));

    mesh.BeginEnumTriangles();
    ASSERT_TRUE(mesh.GetTriangle(a, b, c));
    // A new BeginEnumTriangles starts over; c is vertex 2 of the quad, (0, 1, 0), so its Y is 1.
    EXPECT_EQ(c[1], 1.0f);
    mesh.EndEnumTriangles();
    // EndEnumTriangles stops the walk even though triangles remain.
    EXPECT_FALSE(mesh.GetTriangle(a, b, c));
}

TEST_F(IrrlichtMeshBuffers, VerticesRunAcrossBuffersAtEachVertexSize) {
    CIrrlichtMesh mesh(engine_->Driver(), engine_.Scene(), &animated_, "mem", "");
    // Every vertex is counted and walked, including the single one at x = 30 whose triangle is
    // skipped, for 11 in all.
    EXPECT_EQ(mesh.GetNumVertices(), 4 + 0 + 3 + 3 + 1);
    const float xs[] = {0, 1, 0, 1, 10, 11, 10, 20, 21, 20, 30};
    float p[3];
    mesh.BeginEnumVertices();
    for (float x : xs) {
        ASSERT_TRUE(mesh.GetVertex(p));
        EXPECT_EQ(p[0], x);
    }
    EXPECT_FALSE(mesh.GetVertex(p));
    mesh.BeginEnumVertices();
    EXPECT_TRUE(mesh.GetVertex(p));
    mesh.EndEnumVertices();
    EXPECT_FALSE(mesh.GetVertex(p));
}

using IrrlichtMeshDeathTest = IrrlichtMeshFiles;

TEST_F(IrrlichtMeshDeathTest, SubNodesAreRefused) {
    IMesh* mesh = engine_->LoadMesh("ogre.md2");
    IModel* model = mesh->CreateModel(0, 0, 0);
    // Each sub-node call must print the message and exit with code 255, for a mesh and for a model
    // alike.
    EXPECT_EXIT(mesh->GetNumNodes(), testing::ExitedWithCode(255),
                "Sub-nodes not supported for Irrlicht devices");
    EXPECT_EXIT(model->GetNumNodes(), testing::ExitedWithCode(255),
                "Sub-nodes not supported for Irrlicht devices");
    EXPECT_EXIT(model->GetNode(0), testing::ExitedWithCode(255),
                "Sub-nodes not supported for Irrlicht devices");
}

}  // namespace
}  // namespace kove::test
