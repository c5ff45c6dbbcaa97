#pragma once
// A material as handed out by an importer: its render state, colours and textures.

#include "vrn/render/SRenderState.h"

#include <string>

namespace vrn {

class ITexture;

struct SMaterialTexture {
    std::string textureFile;
    ITexture* texture = nullptr;  // null until the mesh creates the texture
};

struct SMaterial {
    std::string name;
    SRenderState state{};
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float power = 0.0f;
    SMaterialTexture textures[16];  // state.numStages of them in use
};

}  // namespace vrn
