// The mesh manager: meshes loaded or imported as resources.
// Owned by the render device: created by its start, deleted by its stop.
#pragma once

namespace vrn {

class IMeshManager {
public:
    virtual ~IMeshManager() = default;
};

}  // namespace vrn
