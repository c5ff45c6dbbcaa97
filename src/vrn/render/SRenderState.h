#pragma once
// The packed render state of a material (37 bytes) and its texture-stage entries.
// Records are zero-filled before use: they are compared and hashed as bytes.

#include <cstdint>

namespace vrn {

#pragma pack(push, 1)
struct SRenderStage
{
    uint8_t stageArg : 4;
    uint8_t stageFlag : 1;
    uint8_t : 3;
    uint8_t stageOp : 4;
    uint8_t : 4;
};

struct SRenderState
{
    // byte 0
    uint8_t diffuseMode : 2;
    uint8_t specularMode : 2;
    uint8_t lighting : 1;
    uint8_t lightingAux : 1;
    uint8_t specularPower : 1;
    uint8_t : 1;
    // byte 1
    uint8_t cullMode : 2;
    uint8_t fillMode : 2;
    uint8_t flatShading : 1;
    uint8_t alphaTest : 2;
    uint8_t : 1;
    // byte 2
    uint8_t alphaRef;
    // byte 3
    uint8_t blendMode : 3;
    uint8_t blendAux : 2;
    uint8_t : 3;
    // byte 4
    uint8_t numStages : 4;
    uint8_t : 4;
    // bytes 5-36
    SRenderStage stages[16];
};
#pragma pack(pop)

static_assert(sizeof(SRenderStage) == 2, "a render stage is two bytes");
static_assert(sizeof(SRenderState) == 37, "a render state is 37 packed bytes");

} // namespace vrn
