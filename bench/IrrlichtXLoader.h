#pragma once
// Irrlicht's own .x loader behind a plain interface: Irrlicht's headers build
// only as C++17, so they stay in their own translation unit.

#include <cstddef>

namespace bench {

class CIrrlichtXLoader {
public:
    CIrrlichtXLoader();  // null driver, logging off
    ~CIrrlichtXLoader();
    bool Ok() const { return device_ != nullptr; }
    // Loads the mesh, drops it from the mesh cache, returns its triangle count (0: failed).
    size_t Load(const char* path);

private:
    void* device_;
};

}  // namespace bench
