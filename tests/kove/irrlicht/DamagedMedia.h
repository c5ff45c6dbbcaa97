// Damaged copies of the small media files of IrrlichtFixtures.h: a field of the file
// overwritten, the file cut short, and where the records of an MD2 model and a Quake 3
// level lie in those files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "IrrlichtFixtures.h"

namespace kove::test {

// The bytes with the value written over them at the offset.
template <class Value>
std::string Patched(std::string bytes, std::size_t at, Value value) {
    char raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    return bytes.replace(at, sizeof value, raw, sizeof value);
}

inline std::int32_t ReadI32(const std::string& bytes, std::size_t at) {
    std::int32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

// Offsets in the header of Md2Bytes() and where its records lie.
namespace md2 {
constexpr std::size_t kVersion = 4, kFrameSize = 16, kNumSkins = 20, kNumVertices = 24, kNumTexCoords = 28,
                      kNumTriangles = 32, kNumGlCommands = 36, kNumFrames = 40, kOffsetSkins = 44,
                      kOffsetTexCoords = 48, kOffsetTriangles = 52, kOffsetFrames = 56,
                      kOffsetGlCommands = 60, kOffsetEnd = 64;
// The first triangle: three vertex numbers, then three texture-coordinate numbers (uint16).
constexpr std::size_t kTriangle = 80;
// The name of the first frame (16 bytes).
constexpr std::size_t kFirstFrameName = 92 + 24;
// The normal number of the first vertex of the first frame.
constexpr std::size_t kFirstNormal = 92 + 40 + 3;
}  // namespace md2

// Where the records of Quake3LevelBytes() lie.
namespace bsp {
enum ELump : int {
    kTextures = 1,
    kModels = 7,
    kVertices = 10,
    kMeshVertices = 11,
    kFaces = 13,
    kVisibility = 16
};
inline std::size_t LumpEntry(int lump) {
    return 8 + 8 * static_cast<std::size_t>(lump);
}
inline std::size_t LumpOffset(const std::string& level, int lump) {
    return static_cast<std::size_t>(ReadI32(level, LumpEntry(lump)));
}
// Fields of a face record.
constexpr std::size_t kFaceTexture = 0, kFaceEffect = 4, kFaceType = 8, kFaceFirstVertex = 12,
                      kFaceNumVertices = 16, kFaceFirstMeshVertex = 20, kFaceNumMeshVertices = 24,
                      kFaceLightmap = 28, kFacePatchWidth = 96, kFacePatchHeight = 100;
// Fields of a model record.
constexpr std::size_t kModelFirstFace = 24, kModelNumFaces = 28;
// The level with a field of its only face overwritten.
inline std::string WithFaceField(std::size_t field, std::int32_t value) {
    const std::string level = Quake3LevelBytes();
    return Patched(level, LumpOffset(level, kFaces) + field, value);
}
}  // namespace bsp

}  // namespace kove::test
