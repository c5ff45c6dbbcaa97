#pragma once
// The packed render state of a material (37 bytes) and its texture-stage entries.
// Records are zero-filled before use: they are compared and hashed as bytes.
//
// Bit fields of one byte each, allocated from bit 0 upward (the layout of this
// platform's ABI; the render-state tests check every field's byte and bits).

#include <cstdint>

namespace vrn {

// Texture stages a primitive can bind: the texture slots of its render data.
constexpr unsigned kMaxBoundTextures = 8;
// Stage entries of a render state.
constexpr unsigned kNumRenderStages = 16;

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
    uint8_t diffuseMode : 2;    // 0 white, 1 opaque coloured, 2 translucent
    uint8_t specularMode : 2;   // 0 black, 1 coloured
    uint8_t lighting : 1;
    uint8_t lightingAux : 1;
    uint8_t specularPower : 1;
    uint8_t : 1;
    // byte 1
    uint8_t cullMode : 2;       // 0 counter-clockwise, 1 clockwise, 2 none
    uint8_t fillMode : 2;       // 0 solid, 1 wireframe, 2 point
    uint8_t flatShading : 1;
    uint8_t alphaTest : 2;      // 0 off, 1 pass when alpha > alphaRef, 2 when alpha < alphaRef
    uint8_t : 1;
    // byte 2
    uint8_t alphaRef;
    // byte 3
    uint8_t blendMode : 3;      // 0 off, 1 alpha, 2 modulate 2x, 3 multiply, 4 additive
    uint8_t blendAux : 2;
    uint8_t : 3;
    // byte 4
    uint8_t numStages : 4;      // texture stages in use: the textures the primitive binds
    uint8_t : 4;
    // bytes 5-36
    SRenderStage stages[16];

    // Clears every bit that takes no part in the state's identity: the unnamed bits
    // and the stage entries at or above numStages. Equal states then have equal bytes.
    void ClearUnusedBits();
};
#pragma pack(pop)

static_assert(sizeof(SRenderStage) == 2, "a render stage is two bytes");
static_assert(sizeof(SRenderState) == 37, "a render state is 37 packed bytes");

// Every named field of bytes 0-4 equal, and the stage fields of the stages below
// numStages; unnamed bits and unused stages are not compared.
bool operator==(const SRenderStage& a, const SRenderStage& b);
bool operator==(const SRenderState& a, const SRenderState& b);

} // namespace vrn
