// The render-process key (60 bytes): a material's render state and what the
// process needs to know of the primitive's vertex layout and textures. Equal
// keys share one process. Keys are hashed as raw bytes, so they are built only
// by MakeRenderProcessSpec, from a zero-filled record.
//
// Byte layout:
//   0-36   state (SRenderState), unnamed bits and unused stages cleared
//   37     numTextures: textures the primitive binds (decides the shaders)
//   38     numTexCoords: texture-coordinate elements of stream 0
//   39-42  vertexSize: bytes of one vertex of stream 0 (little-endian)
//   43-46  layoutHash: hash of stream 0's (type, usage) list (little-endian)
//   47-52  zero
//   53     positionType 0-1, skinType 2-3, numBlendWeights 4-7
//   54     hasNormal bit 6 (bits 0-5 zero)
//   55     normalType 0-1, tangentType 2-3 (bits 4-6 zero)
//   56     diffuseType 0-1, specularType 2-3 (bits 4-7 zero)
//   57     alwaysOne 0-2 (bits 3-5 zero)
//   58     zero (bits 0-6)
//   59     depthMode 0-1 (bits 2-3 zero)
// Bytes 37-46 describe the vertex layout and texture count exactly enough that
// primitives sharing a key can share a vertex declaration and shaders.
#pragma once

#include <cstdint>
#include <vector>

#include "vrn/render/SMeshDataType.h"
#include "vrn/render/SRenderState.h"

namespace vrn {

struct SRenderData;

struct SRenderProcessSpec {
    SRenderState state;     // bytes 0-36
    std::uint8_t rest[23];  // bytes 37-59

    unsigned numTextures() const { return At(37); }
    unsigned numTexCoords() const { return At(38); }
    std::uint32_t vertexSize() const { return Word(39); }
    std::uint32_t layoutHash() const { return Word(43); }
    // Usage (0-3) of the position element.
    unsigned positionType() const { return detail::GetBits(At(53), 0, 2); }
    // 0 no blend weights, 1 weights and indices, 2 weights without indices.
    unsigned skinType() const { return detail::GetBits(At(53), 2, 2); }
    // Components (2-4) of the blend weights; 0 without weights or indices.
    unsigned numBlendWeights() const { return detail::GetBits(At(53), 4, 4); }
    unsigned hasNormal() const { return detail::GetBits(At(54), 6, 1); }
    // With a normal: positionType, with 3 counted as 2; without: 0.
    unsigned normalType() const { return detail::GetBits(At(55), 0, 2); }
    // 0 no tangent, 1 tangent and binormal, 2 tangent only.
    unsigned tangentType() const { return detail::GetBits(At(55), 2, 2); }
    // 2 when stream 0 has the colour, else 0.
    unsigned diffuseType() const { return detail::GetBits(At(56), 0, 2); }
    unsigned specularType() const { return detail::GetBits(At(56), 2, 2); }
    unsigned alwaysOne() const { return detail::GetBits(At(57), 0, 3); }
    // 0 test less-or-equal with writes, 1 test always with writes,
    // 2 test less-or-equal without writes, 3 no depth buffer.
    unsigned depthMode() const { return detail::GetBits(At(59), 0, 2); }

    void numTextures(unsigned v) { detail::SetBits(At(37), 0, 8, v); }
    void numTexCoords(unsigned v) { detail::SetBits(At(38), 0, 8, v); }
    void vertexSize(std::uint32_t v) { SetWord(39, v); }
    void layoutHash(std::uint32_t v) { SetWord(43, v); }
    void positionType(unsigned v) { detail::SetBits(At(53), 0, 2, v); }
    void skinType(unsigned v) { detail::SetBits(At(53), 2, 2, v); }
    void numBlendWeights(unsigned v) { detail::SetBits(At(53), 4, 4, v); }
    void hasNormal(unsigned v) { detail::SetBits(At(54), 6, 1, v); }
    void normalType(unsigned v) { detail::SetBits(At(55), 0, 2, v); }
    void tangentType(unsigned v) { detail::SetBits(At(55), 2, 2, v); }
    void diffuseType(unsigned v) { detail::SetBits(At(56), 0, 2, v); }
    void specularType(unsigned v) { detail::SetBits(At(56), 2, 2, v); }
    void alwaysOne(unsigned v) { detail::SetBits(At(57), 0, 3, v); }
    void depthMode(unsigned v) { detail::SetBits(At(59), 0, 2, v); }

private:
    std::uint8_t At(unsigned byte) const { return rest[byte - 37]; }
    std::uint8_t& At(unsigned byte) { return rest[byte - 37]; }
    std::uint32_t Word(unsigned byte) const {
        return static_cast<std::uint32_t>(At(byte)) | static_cast<std::uint32_t>(At(byte + 1)) << 8 |
               static_cast<std::uint32_t>(At(byte + 2)) << 16 |
               static_cast<std::uint32_t>(At(byte + 3)) << 24;
    }
    void SetWord(unsigned byte, std::uint32_t v) {
        for (unsigned i = 0; i < 4; ++i)
            At(byte + i) = static_cast<std::uint8_t>(v >> (8 * i));
    }
};

static_assert(sizeof(SRenderProcessSpec) == 60, "a render-process key is 60 bytes");

// Equal states, equal bytes 37-46 (textures and vertex layout), and equal
// bytes 53-59 in every bit the layout above names.
bool operator==(const SRenderProcessSpec& a, const SRenderProcessSpec& b);

// Builds the key of a primitive from its material state, the data layout of its
// stream 0 and the number of textures it binds. Returns 0, or 12 for input no
// process can draw: blend indices whose type does not match the weight count,
// or more than 8 stages or textures. Raises "No vertex coordinates in vertex data"
// when the layout has no position, and "Invalid parameter" for a null out.
// Raises without naming itself: the caller's name goes on the call stack.
int MakeRenderProcessSpec(const SRenderState& state, const std::vector<SMeshDataType>& layout,
                          unsigned numTextures, SRenderProcessSpec* out);
// The same from a primitive's render data: the layout of its stream 0 and its
// texture count. Render data without a stream 0 raises "Invalid parameter".
int MakeRenderProcessSpec(const SRenderState& state, const SRenderData& data, SRenderProcessSpec* out);

// The layout of stream 0 of render data; raises "Invalid parameter" when the data
// has no stream 0.
const std::vector<SMeshDataType>& StreamZeroLayout(const SRenderData& data);

}  // namespace vrn
