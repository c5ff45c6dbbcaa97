// The background: buildings and a sliding floor placed from "Scenery.txt" in the
// working folder. Each character of a line is one item, its type the character's
// digit (1 to 6, others make nothing) and its x five times its column; every line
// places its items at the same x positions.
#pragma once

#include <vector>

#include "kove/I3DEngine.h"

class Scenery {
public:
    explicit Scenery(kove::I3DEngine* engine);

    // The floor's skin, below modelsFolder.
    static constexpr const char* kFloorSkin = "menu_floor.png";
    // The layout file (in the run folder) and the models, below modelsFolder: the
    // skyscraper, the floor and three buildings.
    static constexpr const char* kLayoutFile = "Scenery.txt";
    static constexpr const char* kModels[] = {"skyscraper02.x", "floor.x", "Building03.x", "Building09.x",
                                              "Building07.x"};

    void CreateItem(int type, int column, int row);
    // Slides the floor along +z and brings it back; nothing without a floor.
    void Update(float dt);

    kove::IModel* GetFloor() const { return floor_; }
    const std::vector<kove::IModel*>& GetItems() const { return items_; }

private:
    kove::IModel* Place(kove::IMesh* mesh, float x, float y, float z);

    kove::IMesh* skyscraperMesh_ = nullptr;
    kove::IMesh* building03Mesh_ = nullptr;
    kove::IMesh* building09Mesh_ = nullptr;
    kove::IMesh* building07Mesh_ = nullptr;
    kove::IMesh* floorMesh_ = nullptr;
    kove::IModel* floor_ = nullptr;
    std::vector<kove::IModel*> items_;
    int type_ = 0;
    int column_ = 0;
    int row_ = 0;
};
