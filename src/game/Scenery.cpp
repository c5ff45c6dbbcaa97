/*
 * Builds the background from a text layout. Each character of each line is a digit item type, and
 * column n is placed at x = 5n. The five meshes are loaded once, before parsing, and items whose
 * mesh failed to load are skipped. The single floor model is kept apart from items_, and Update
 * slides it along z and wraps it.
 */
#include "Scenery.h"

#include <fstream>
#include <string>

#include "GameGlobals.h"
#include "kove/KoveSystem.h"

Scenery::Scenery(kove::I3DEngine* engine) {
    // If the file cannot be opened, the first getline fails and no scenery is made.
    std::ifstream infile(kove::NativePath(kLayoutFile));
    engine->AddMediaFolder(modelsFolder);
    skyscraperMesh_ = engine->LoadMesh(kModels[0]);
    floorMesh_ = engine->LoadMesh(kModels[1]);
    building03Mesh_ = engine->LoadMesh(kModels[2]);
    building09Mesh_ = engine->LoadMesh(kModels[3]);
    building07Mesh_ = engine->LoadMesh(kModels[4]);

    std::string line;
    for (row_ = 0; std::getline(infile, line); ++row_) {
        // A line ending in CR LF is read the same as one ending in LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (column_ = 0; column_ < static_cast<int>(line.size()); ++column_) {
            // A character other than '1' to '6' gives a type that reaches the default case and
            // adds nothing.
            type_ = line[column_] - '0';
            CreateItem(type_, column_, row_);
        }
    }
}

kove::IModel* Scenery::Place(kove::IMesh* mesh, float x, float y, float z) {
    // A background mesh that could not be loaded leaves its items out.
    if (mesh == nullptr) return nullptr;
    return mesh->CreateModel(x, y, z);
}

void Scenery::CreateItem(int type, int column, int /*row*/) {
    // For example, column 4 gives x 20. The row is not used, so every line places along the same x
    // positions.
    const float x = static_cast<float>(column * 5);
    kove::IModel* sceneModel = nullptr;
    switch (type) {
    case 1:
        if ((sceneModel = Place(skyscraperMesh_, x, -5.0f, 10.0f))) {
            sceneModel->Scale(0.15f);
            sceneModel->RotateY(90.0f);
        }
        break;
    case 2:
        if ((sceneModel = Place(skyscraperMesh_, x, -5.0f, 25.0f))) {
            sceneModel->RotateY(-90.0f);
            sceneModel->Scale(0.15f);
        }
        break;
    case 3:
        // The floor uses a fixed x whatever its column. A later '3' makes a second floor and
        // replaces floor_.
        if ((sceneModel = Place(floorMesh_, -1.5f, -5.0f, 0.0f))) {
            sceneModel->SetSkin(modelsFolder + kFloorSkin, 0);
            sceneModel->Scale(1.0f);
            floor_ = sceneModel;
        }
        return;
    case 4:
        if ((sceneModel = Place(building03Mesh_, x, -5.0f, 18.0f))) {
            sceneModel->Scale(0.15f);
            sceneModel->RotateY(90.0f);
        }
        break;
    case 5:
        if ((sceneModel = Place(building09Mesh_, x, -5.0f, 15.0f))) {
            sceneModel->Scale(0.15f);
            sceneModel->RotateY(90.0f);
        }
        break;
    case 6:
        if ((sceneModel = Place(building07Mesh_, x, -5.0f, 18.0f))) {
            sceneModel->Scale(0.1f);
            sceneModel->RotateY(90.0f);
        }
        break;
    default:
        return;
    }
    if (sceneModel != nullptr) items_.push_back(sceneModel);
}

void Scenery::Update(float dt) {
    if (floor_ == nullptr) return;
    // At 10 units a second, a 0.02 s frame moves the floor 0.2, so it reaches 8.25 after 42 frames
    // and snaps back to 0.
    if (floor_->GetZ() < 8.25f) {
        floor_->MoveZ(10.0f * dt);
    } else {
        floor_->SetZ(0.0f);
    }
}
