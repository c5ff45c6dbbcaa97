// A loaded mesh. It owns the models made from it.
//
// Triangles and vertices are enumerated: Begin restarts, each Get writes the next one
// (three floats x, y, z per corner) and answers false, writing nothing, after the last.
#pragma once

namespace kove {

class IModel;

class IMesh {
public:
    // Deletes the mesh's models.
    virtual ~IMesh() = default;

    // New model at (x, y, z), no rotation, scale 1.
    virtual IModel* CreateModel(float x, float y, float z) = 0;
    // Deletes a model of this mesh; null or a model of another mesh raise CKovException.
    virtual void RemoveModel(IModel* model) = 0;

    virtual int GetNumTriangles() = 0;
    virtual void BeginEnumTriangles() = 0;
    virtual bool GetTriangle(float* vertex0, float* vertex1, float* vertex2) = 0;
    virtual void EndEnumTriangles() = 0;

    virtual int GetNumVertices() = 0;
    virtual void BeginEnumVertices() = 0;
    virtual bool GetVertex(float* position) = 0;
    virtual void EndEnumVertices() = 0;

    // Number of nodes (frames) of the mesh.
    virtual int GetNumNodes() = 0;
};

}  // namespace kove
