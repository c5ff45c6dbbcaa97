#pragma once
// Plain Irrlicht loading a mesh file, as a program over Irrlicht alone would: Irrlicht's
// headers build only as C++17, so they stay in their own translation unit.

#include <cstddef>
#include <string>

namespace bench {

class CIrrlichtMediaLoader {
public:
    // A windowed device on the OpenGL driver, created as the engine's Irrlicht back-end
    // creates its own (same window size, depth, no stencil, no vsync, 32-bit textures).
    CIrrlichtMediaLoader(int width, int height);
    ~CIrrlichtMediaLoader();
    CIrrlichtMediaLoader(const CIrrlichtMediaLoader&) = delete;
    CIrrlichtMediaLoader& operator=(const CIrrlichtMediaLoader&) = delete;
    bool Ok() const { return device_ != nullptr; }

    // Loads the mesh file (getMesh: from the mesh cache when its name is there); returns
    // its vertex count in frame 0 (0: failed). A .pk3 is added to the file system as an
    // archive and the level <base>.bsp in it loaded. Unless kept, the mesh is dropped from
    // the mesh cache again and the archive removed.
    std::size_t Load(const std::string& path, bool keep = false);

private:
    void* device_;
};

// A connection to the X server for its life: devices opened one after another never
// leave the server without a client, which would make an Xvfb started without
// -noreset reset and refuse the next device.
class CDisplayHold {
public:
    CDisplayHold();
    ~CDisplayHold();
    CDisplayHold(const CDisplayHold&) = delete;
    CDisplayHold& operator=(const CDisplayHold&) = delete;

private:
    void* display_;
};

}  // namespace bench
