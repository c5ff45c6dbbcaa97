/*
 * Builds Scenery from a Scenery.txt in the working folder, using a fake engine, and checks the
 * models it places, the sliding floor, and the result when the file or the meshes are absent.
 * WorkingFolder makes the temporary folder current, so the relative file name resolves there. The
 * fake engine records the media folder that was added and lets a test mark meshes as missing.
 */
#include "Scenery.h"

#include <gtest/gtest.h>

#include "FakeEngine.h"
#include "TempFolder.h"

namespace {

// One expected scenery model: its mesh file, its ground position, its uniform scale (checked on x)
// and its turn about y.
struct SItem {
    const char* mesh;
    float x, z;
    float scale;
    float rotY;
};

TEST(Scenery, EachCharacterOfALineIsAnItemFiveUnitsApart) {
    TempFolder folder;
    // The first line ends in \r\n and the second in \n. The table below lists, in order, the five
    // models these characters must yield.
    folder.Write("Scenery.txt", "1203\r\n456x\n");
    WorkingFolder inside(folder.Path());
    fake::Engine engine;
    Scenery scenery(&engine);
    EXPECT_EQ(engine.folders, std::vector<std::string>{"media\\models\\"});
    const SItem expected[] = {
        {"skyscraper02.x", 0, 10, 0.15f, 90}, {"skyscraper02.x", 5, 25, 0.15f, -90},
        {"Building03.x", 0, 18, 0.15f, 90},   {"Building09.x", 5, 15, 0.15f, 90},
        {"Building07.x", 10, 18, 0.1f, 90},
    };
    ASSERT_EQ(scenery.GetItems().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        auto* item = dynamic_cast<fake::Model*>(scenery.GetItems()[i]);
        EXPECT_EQ(item->mesh->file, expected[i].mesh);
        EXPECT_FLOAT_EQ(item->x, expected[i].x);
        // Every item is placed at y -5.
        EXPECT_FLOAT_EQ(item->y, -5.0f);
        EXPECT_FLOAT_EQ(item->z, expected[i].z);
        EXPECT_FLOAT_EQ(item->scaleX, expected[i].scale);
        EXPECT_FLOAT_EQ(item->rotY, expected[i].rotY);
    }
    auto* floor = dynamic_cast<fake::Model*>(scenery.GetFloor());
    ASSERT_NE(floor, nullptr);
    EXPECT_FLOAT_EQ(floor->x, -1.5f);
    EXPECT_EQ(floor->skin, "media\\models\\menu_floor.png");
}

TEST(Scenery, TheFloorSlidesAndJumpsBack) {
    TempFolder folder;
    folder.Write("Scenery.txt", "3");
    WorkingFolder inside(folder.Path());
    fake::Engine engine;
    Scenery scenery(&engine);
    kove::IModel* floor = scenery.GetFloor();
    ASSERT_NE(floor, nullptr);
    // Each half second moves the floor 5 along z. The third step, which would carry it to 15, puts
    // it back at 0.
    scenery.Update(0.5f);
    EXPECT_FLOAT_EQ(floor->GetZ(), 5.0f);
    scenery.Update(0.5f);
    EXPECT_FLOAT_EQ(floor->GetZ(), 10.0f);
    scenery.Update(0.5f);
    EXPECT_FLOAT_EQ(floor->GetZ(), 0.0f);
}

TEST(Scenery, NoFileOrNoMeshesMakeNoItems) {
    TempFolder folder;
    WorkingFolder inside(folder.Path());
    fake::Engine engine;
    Scenery empty(&engine);
    EXPECT_TRUE(empty.GetItems().empty());
    empty.Update(0.1f);  // no floor: nothing to move

    folder.Write("Scenery.txt", "123456");
    // With every mesh missing, neither items nor a floor are kept, and GetFloor returns null.
    engine.missing = {"skyscraper02.x", "floor.x", "Building03.x", "Building09.x", "Building07.x"};
    Scenery noMeshes(&engine);
    EXPECT_TRUE(noMeshes.GetItems().empty());
    EXPECT_EQ(noMeshes.GetFloor(), nullptr);
}

}  // namespace
