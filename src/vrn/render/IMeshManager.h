// The mesh manager: meshes loaded or imported as resources of the type "Mesh",
// shared and counted by the resource manager (the same file in the same group is
// one mesh). Owned by the render device: created by its start, deleted by its stop.
//
// Contract:
// - Every mesh handed out holds one reference, given back with RemoveMesh.
// - ImportMesh: 0; 31 when no mesh resource can be had (the line
//   "Can't find/load mesh: <name>" goes to standard output); 33 when no importer
//   can read the file; else the import's code. A failed import keeps nothing.
// - A resource manager failure that carries a result code ends the call with it.
#pragma once

#include <string>

namespace vrn {

class IMesh;

class IMeshManager {
public:
    virtual ~IMeshManager() = default;
    // The mesh of the file and group; a mesh not yet loaded is loaded from its file,
    // which is not supported ("Function unimplemented"). 31 when there is no mesh.
    virtual int LoadMesh(const std::string& fileName, unsigned group, IMesh** out) = 0;
    // The mesh of the file and group, imported on first use.
    virtual int ImportMesh(const std::string& fileName, unsigned group, IMesh** out) = 0;
    // Gives back one reference; null raises "Invalid parameter".
    virtual void RemoveMesh(IMesh* mesh) = 0;
};

}  // namespace vrn
