// A mesh loaded through Irrlicht, and the models made from it.
//
// Counts and enumerations work on the mesh of frame 0, buffer after buffer: buffers
// without vertices or indices are skipped, 16- and 32-bit indices are both read, any
// vertex type is read at its own size, and a triangle that points past the vertices
// is skipped. Only positions are handed out.
//
// The Irrlicht mesh stays in Irrlicht's cache for the life of the device. Deleting the
// mesh deletes its models.
#pragma once

#include <irrlicht.h>

#include <list>
#include <string>

#include "kove/IMesh.h"

namespace kove {

class CIrrlichtModel;

class CIrrlichtMesh : public IMesh {
public:
    // Placement of the Quake 3 level named "Quake3Level", whatever CreateModel is given.
    static constexpr float kQuake3LevelX = -1410.0f;
    static constexpr float kQuake3LevelY = -120.0f;
    static constexpr float kQuake3LevelZ = -1340.0f;
    // Polygons per octree node of a level.
    static constexpr int kOctreePolygons = 128;

    // baseName: the file name without folder and extension; folder: ends in a
    // backslash, or empty. Skins are looked for there. Holds a reference to the
    // animated mesh for its life.
    CIrrlichtMesh(irr::video::IVideoDriver* driver, irr::scene::ISceneManager* sceneManager,
                  irr::scene::IAnimatedMesh* animatedMesh, std::string baseName, std::string folder);
    ~CIrrlichtMesh() override;

    // Null when Irrlicht gives no node.
    IModel* CreateModel(float x, float y, float z) override;
    void RemoveModel(IModel* model) override;

    int GetNumTriangles() override;
    void BeginEnumTriangles() override;
    bool GetTriangle(float* vertex0, float* vertex1, float* vertex2) override;
    void EndEnumTriangles() override;

    int GetNumVertices() override;
    void BeginEnumVertices() override;
    bool GetVertex(float* position) override;
    void EndEnumVertices() override;

    int GetNumNodes() override;

    irr::scene::IAnimatedMesh* AnimatedMesh() const { return animatedMesh_; }
    const std::string& BaseName() const { return baseName_; }
    const std::string& Folder() const { return folder_; }
    const std::list<CIrrlichtModel*>& Models() const { return models_; }

private:
    IModel* MakeModel(float x, float y, float z);
    // Where an enumeration stands: a buffer of the mesh of frame 0 and an index (or
    // vertex) number in it.
    struct SCursor {
        irr::scene::IMesh* mesh = nullptr;
        int bufferCount = 0;
        int bufferNumber = 0;
        irr::scene::IMeshBuffer* buffer = nullptr;
        int count = 0;
        int current = 0;
        int vertexSize = 0;
    };

    irr::scene::IMesh* FrameZero() const;
    CIrrlichtModel* CreateMD2Model(float x, float y, float z);
    CIrrlichtModel* CreateLevelModel();
    CIrrlichtModel* CreatePlainModel(float x, float y, float z);
    // Starts at the first buffer that holds something to enumerate.
    void Begin(SCursor& cursor, bool triangles);
    // Moves to the next buffer that holds something; false past the last.
    bool FindBuffer(SCursor& cursor, bool triangles);
    static void ReadPosition(const SCursor& cursor, irr::u32 vertex, float* out);

    irr::video::IVideoDriver* driver_;
    irr::scene::ISceneManager* sceneManager_;
    irr::scene::IAnimatedMesh* animatedMesh_;
    std::string baseName_;
    std::string folder_;
    SCursor triangleCursor_;
    SCursor vertexCursor_;
    std::list<CIrrlichtModel*> models_;
};

}  // namespace kove
