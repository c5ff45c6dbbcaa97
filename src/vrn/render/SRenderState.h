#pragma once
// The packed render state of a material (37 bytes) and its texture-stage entries.
// Records are zero-filled before use: they are compared and hashed as bytes.
//
// Raw bytes read and written through accessors, so the layout does not depend on
// how a compiler allocates bit fields. A getter and a setter share the field's
// name; a setter given a value wider than its field raises "Invalid parameter".
//
// Byte layout of the state (bit 0 is the least significant):
//   0      diffuseMode 0-1, specularMode 2-3, lighting 4, lightingAux 5, specularPower 6
//   1      cullMode 0-1, fillMode 2-3, flatShading 4, alphaTest 5-6
//   2      alphaRef
//   3      blendMode 0-2, blendAux 3-4
//   4      numStages 0-3
//   5-36   stages[16], two bytes each: stageArg 0-3 and stageFlag 4 of the first,
//          stageOp 0-3 of the second
// Bits the layout does not name are zero in a cleared record.

#include <cstdint>
#include <type_traits>

namespace vrn {

// Texture stages a primitive can bind: the texture slots of its render data.
constexpr unsigned kMaxBoundTextures = 8;
// Stage entries of a render state.
constexpr unsigned kNumRenderStages = 16;

namespace detail {
inline unsigned GetBits(std::uint8_t byte, unsigned shift, unsigned width) {
    return (byte >> shift) & ((1u << width) - 1u);
}
// Raises "Invalid parameter" when value needs more than width bits.
void SetBits(std::uint8_t& byte, unsigned shift, unsigned width, unsigned value);
}  // namespace detail

struct SRenderStage {
    // Texture-coordinate set of the stage.
    unsigned stageArg() const { return detail::GetBits(bytes[0], 0, 4); }
    unsigned stageFlag() const { return detail::GetBits(bytes[0], 4, 1); }
    unsigned stageOp() const { return detail::GetBits(bytes[1], 0, 4); }

    void stageArg(unsigned v) { detail::SetBits(bytes[0], 0, 4, v); }
    void stageFlag(unsigned v) { detail::SetBits(bytes[0], 4, 1, v); }
    void stageOp(unsigned v) { detail::SetBits(bytes[1], 0, 4, v); }

    std::uint8_t bytes[2];
};

struct SRenderState {
    // 0 white, 1 opaque coloured, 2 translucent
    unsigned diffuseMode() const { return detail::GetBits(flags[0], 0, 2); }
    // 0 black, 1 coloured
    unsigned specularMode() const { return detail::GetBits(flags[0], 2, 2); }
    unsigned lighting() const { return detail::GetBits(flags[0], 4, 1); }
    unsigned lightingAux() const { return detail::GetBits(flags[0], 5, 1); }
    unsigned specularPower() const { return detail::GetBits(flags[0], 6, 1); }
    // 0 counter-clockwise, 1 clockwise, 2 none
    unsigned cullMode() const { return detail::GetBits(flags[1], 0, 2); }
    // 0 solid, 1 wireframe, 2 point
    unsigned fillMode() const { return detail::GetBits(flags[1], 2, 2); }
    unsigned flatShading() const { return detail::GetBits(flags[1], 4, 1); }
    // 0 off, 1 pass when alpha > alphaRef, 2 when alpha < alphaRef
    unsigned alphaTest() const { return detail::GetBits(flags[1], 5, 2); }
    unsigned alphaRef() const { return flags[2]; }
    // 0 off, 1 alpha, 2 modulate 2x, 3 multiply, 4 additive
    unsigned blendMode() const { return detail::GetBits(flags[3], 0, 3); }
    unsigned blendAux() const { return detail::GetBits(flags[3], 3, 2); }
    // Texture stages in use: the textures the primitive binds.
    unsigned numStages() const { return detail::GetBits(flags[4], 0, 4); }

    void diffuseMode(unsigned v) { detail::SetBits(flags[0], 0, 2, v); }
    void specularMode(unsigned v) { detail::SetBits(flags[0], 2, 2, v); }
    void lighting(unsigned v) { detail::SetBits(flags[0], 4, 1, v); }
    void lightingAux(unsigned v) { detail::SetBits(flags[0], 5, 1, v); }
    void specularPower(unsigned v) { detail::SetBits(flags[0], 6, 1, v); }
    void cullMode(unsigned v) { detail::SetBits(flags[1], 0, 2, v); }
    void fillMode(unsigned v) { detail::SetBits(flags[1], 2, 2, v); }
    void flatShading(unsigned v) { detail::SetBits(flags[1], 4, 1, v); }
    void alphaTest(unsigned v) { detail::SetBits(flags[1], 5, 2, v); }
    void alphaRef(unsigned v) { detail::SetBits(flags[2], 0, 8, v); }
    void blendMode(unsigned v) { detail::SetBits(flags[3], 0, 3, v); }
    void blendAux(unsigned v) { detail::SetBits(flags[3], 3, 2, v); }
    void numStages(unsigned v) { detail::SetBits(flags[4], 0, 4, v); }

    // Clears every bit that takes no part in the state's identity: the unnamed bits
    // and the stage entries at or above numStages. Equal states then have equal bytes.
    void ClearUnusedBits();

    std::uint8_t flags[5];                  // bytes 0-4, read through the accessors
    SRenderStage stages[kNumRenderStages];  // bytes 5-36
};

static_assert(sizeof(SRenderStage) == 2, "a render stage is two bytes");
static_assert(sizeof(SRenderState) == 37, "a render state is 37 packed bytes");
static_assert(std::is_standard_layout_v<SRenderState> && std::is_trivially_copyable_v<SRenderState>,
              "render states are copied, compared and hashed as bytes");

// Every named field of bytes 0-4 equal, and the stage fields of the stages below
// numStages; unnamed bits and unused stages are not compared.
bool operator==(const SRenderStage& a, const SRenderStage& b);
bool operator==(const SRenderState& a, const SRenderState& b);

}  // namespace vrn
