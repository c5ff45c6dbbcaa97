#pragma once
// Irrlicht 1.8's OpenGL driver drawing cubes one draw call each, behind a plain
// interface: Irrlicht's headers build only as C++17, so they stay in their own
// translation unit.

#include <cstdint>
#include <vector>

namespace bench {

// One cube vertex: position, colour (0xAARRGGBB), texture coordinates.
struct SCubeVertex {
    float x, y, z;
    std::uint32_t colour;
    float u, v;
};

class CIrrlichtDrawCalls {
public:
    // A size x size window with the OpenGL driver, vsync off, logging off.
    explicit CIrrlichtDrawCalls(unsigned size);
    ~CIrrlichtDrawCalls();
    CIrrlichtDrawCalls(const CIrrlichtDrawCalls&) = delete;
    CIrrlichtDrawCalls& operator=(const CIrrlichtDrawCalls&) = delete;
    bool Ok() const { return device_ != nullptr; }

    // One mesh buffer (static hint) holding one cube.
    void SetCube(const std::vector<SCubeVertex>& vertices, const std::vector<std::uint16_t>& indices);
    // A side x side A8R8G8B8 texture, rows top first; returns its index.
    unsigned AddTexture(const std::vector<std::uint32_t>& pixels, unsigned side);

    // Makes the driver's context current and clears the frame.
    void BeginFrame();
    // Material of a run of cubes: texture and blending (alpha channel) or opaque.
    void SetMaterial(unsigned texture, bool blend);
    // World transform (16 floats, column after column; view and projection are identity) and the draw.
    void DrawCube(const float* world);
    // Shows the frame.
    void EndFrame();

private:
    void* device_ = nullptr;
    void* driver_ = nullptr;
    void* meshBuffer_ = nullptr;
    std::vector<void*> textures_;
};

}  // namespace bench
