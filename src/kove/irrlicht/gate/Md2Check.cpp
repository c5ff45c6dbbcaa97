#include "kove/irrlicht/gate/Md2Check.h"

#include <cstdint>
#include <cstring>

namespace kove {

namespace {

// The header at the start of the file, little-endian.
struct SMd2Header {
    char signature[4];     // "IDP2"
    std::int32_t version;  // 8
    std::int32_t skinWidth;
    std::int32_t skinHeight;
    std::int32_t frameSize;  // bytes of one frame
    std::int32_t numSkins;
    std::int32_t numVertices;  // per frame
    std::int32_t numTexCoords;
    std::int32_t numTriangles;
    std::int32_t numGlCommands;  // 4-byte words
    std::int32_t numFrames;
    std::int32_t offsetSkins;
    std::int32_t offsetTexCoords;
    std::int32_t offsetTriangles;
    std::int32_t offsetFrames;
    std::int32_t offsetGlCommands;
    std::int32_t offsetEnd;
};
static_assert(sizeof(SMd2Header) == 68);

// A skin: its file name, zero-padded.
constexpr std::size_t kSkinSize = 64;
// A texture coordinate: s, t as int16.
constexpr std::size_t kTexCoordSize = 4;

// A triangle: three vertex numbers, then three texture-coordinate numbers.
struct SMd2Triangle {
    std::uint16_t vertex[3];
    std::uint16_t texCoord[3];
};
static_assert(sizeof(SMd2Triangle) == 12);

// A frame: scale, translation, name, then numVertices packed vertices.
struct SMd2FrameHeader {
    float scale[3];
    float translate[3];
    char name[16];
};
static_assert(sizeof(SMd2FrameHeader) == 40);

// A packed vertex: three coordinates and the number of its normal in the format's table.
struct SMd2Vertex {
    std::uint8_t position[3];
    std::uint8_t normalIndex;
};
static_assert(sizeof(SMd2Vertex) == 4);

constexpr std::int32_t kVersion = 8;
constexpr std::int32_t kMaxSkins = 32;
constexpr std::int32_t kMaxVertices = 2048;
constexpr std::int32_t kMaxTriangles = 4096;
constexpr std::int32_t kMaxFrames = 512;
constexpr std::uint8_t kNumNormals = 162;

// True when count records of recordSize bytes starting at offset lie within size bytes.
bool FitsIn(std::size_t size, std::int32_t offset, std::int32_t count, std::size_t recordSize) {
    if (offset < 0 || count < 0) return false;
    const std::size_t start = static_cast<std::size_t>(offset);
    if (start > size) return false;
    return static_cast<std::size_t>(count) <= (size - start) / recordSize;
}

bool CountsAreWithinLimits(const SMd2Header& h) {
    if (h.numSkins < 0 || h.numSkins > kMaxSkins) return false;
    if (h.numVertices < 1 || h.numVertices > kMaxVertices) return false;
    if (h.numTexCoords < 0) return false;
    if (h.numTriangles < 1 || h.numTriangles > kMaxTriangles) return false;
    if (h.numGlCommands < 0) return false;
    if (h.numFrames < 1 || h.numFrames > kMaxFrames) return false;
    const std::int64_t frameSize = static_cast<std::int64_t>(sizeof(SMd2FrameHeader)) +
                                   static_cast<std::int64_t>(sizeof(SMd2Vertex)) * h.numVertices;
    return h.frameSize == frameSize;
}

bool SectionsLieInFile(const SMd2Header& h, std::size_t size) {
    if (h.offsetEnd < 0 || static_cast<std::size_t>(h.offsetEnd) > size) return false;
    return FitsIn(size, h.offsetSkins, h.numSkins, kSkinSize) &&
           FitsIn(size, h.offsetTexCoords, h.numTexCoords, kTexCoordSize) &&
           FitsIn(size, h.offsetTriangles, h.numTriangles, sizeof(SMd2Triangle)) &&
           FitsIn(size, h.offsetFrames, h.numFrames, static_cast<std::size_t>(h.frameSize)) &&
           FitsIn(size, h.offsetGlCommands, h.numGlCommands, 4);
}

bool TrianglesNameWhatExists(const unsigned char* data, const SMd2Header& h) {
    const unsigned char* at = data + h.offsetTriangles;
    for (std::int32_t i = 0; i < h.numTriangles; ++i, at += sizeof(SMd2Triangle)) {
        SMd2Triangle triangle;
        std::memcpy(&triangle, at, sizeof triangle);
        for (int corner = 0; corner < 3; ++corner) {
            if (triangle.vertex[corner] >= h.numVertices) return false;
            if (triangle.texCoord[corner] >= h.numTexCoords) return false;
        }
    }
    return true;
}

// Each frame's name ends within its field, and its vertex normals are of the table.
bool FramesAreWhole(const unsigned char* data, const SMd2Header& h) {
    for (std::int32_t frame = 0; frame < h.numFrames; ++frame) {
        const unsigned char* start = data + h.offsetFrames + static_cast<std::size_t>(frame) * h.frameSize;
        SMd2FrameHeader header;
        std::memcpy(&header, start, sizeof header);
        if (!std::memchr(header.name, '\0', sizeof header.name)) return false;
        const unsigned char* vertices = start + sizeof(SMd2FrameHeader);
        for (std::int32_t i = 0; i < h.numVertices; ++i) {
            SMd2Vertex vertex;
            std::memcpy(&vertex, vertices + i * sizeof(SMd2Vertex), sizeof vertex);
            if (vertex.normalIndex >= kNumNormals) return false;
        }
    }
    return true;
}

}  // namespace

bool IsWholeMd2(const unsigned char* data, std::size_t size) {
    if (!data || size < sizeof(SMd2Header)) return false;
    SMd2Header header;
    std::memcpy(&header, data, sizeof header);
    if (std::memcmp(header.signature, "IDP2", 4) != 0 || header.version != kVersion) return false;
    return CountsAreWithinLimits(header) && SectionsLieInFile(header, size) &&
           TrianglesNameWhatExists(data, header) && FramesAreWhole(data, header);
}

}  // namespace kove
