/*
 * Checks that a byte buffer holds a Quake 3 level whose every lump, count and cross-reference
 * stays inside the file. CLevel reads and checks the header and lump directory first. Only after
 * ReadDirectory succeeds may Count, Records and VisibilityIsWhole be used, since they trust the
 * directory's offsets and lengths. Each lump is then copied out as a vector of fixed-size records,
 * and one checker per record kind tests every index it holds against the count of the lump it
 * points into. Faces are checked against a CRunMaxima tree built once over all mesh vertices, so
 * each face's run costs logarithmic time rather than its length.
 */
#include "kove/irrlicht/gate/Quake3LevelCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kove {

namespace {

// Where a lump lies in the file.
struct SLumpEntry {
    std::int32_t offset;
    std::int32_t length;
};
static_assert(sizeof(SLumpEntry) == 8);

constexpr int kNumLumps = 17;

// The header: signature, version, then the lump directory.
struct SBspHeader {
    char signature[4];     // "IBSP"
    std::int32_t version;  // 46
    SLumpEntry lumps[kNumLumps];
};
// The header is 4 signature bytes, a 4-byte version and 17 entries of 8 bytes: 4 + 4 + 136 = 144.
// The assert keeps the memcpy in ReadDirectory matching the file's layout.
static_assert(sizeof(SBspHeader) == 144);

enum ELump : int {
    kEntities = 0,  // text
    kTextures,
    kPlanes,
    kNodes,
    kLeaves,
    kLeafFaces,
    kLeafBrushes,
    kModels,
    kBrushes,
    kBrushSides,
    kVertices,
    kMeshVertices,
    kEffects,
    kFaces,
    kLightmaps,
    kLightVolumes,
    kVisibility,  // its own layout: two counts, then the bits
};

struct STexture {
    char name[64];
    std::int32_t flags;
    std::int32_t contents;
};
static_assert(sizeof(STexture) == 72);

struct SPlane {
    float normal[3];
    float distance;
};
static_assert(sizeof(SPlane) == 16);

// A child >= 0 is a node; a child < 0 is the leaf -(child + 1).
struct SNode {
    std::int32_t plane;
    std::int32_t children[2];
    std::int32_t mins[3];
    std::int32_t maxs[3];
};
static_assert(sizeof(SNode) == 36);

struct SLeaf {
    std::int32_t cluster;
    std::int32_t area;
    std::int32_t mins[3];
    std::int32_t maxs[3];
    std::int32_t firstLeafFace;
    std::int32_t numLeafFaces;
    std::int32_t firstLeafBrush;
    std::int32_t numLeafBrushes;
};
static_assert(sizeof(SLeaf) == 48);

struct SModel {
    float mins[3];
    float maxs[3];
    std::int32_t firstFace;
    std::int32_t numFaces;
    std::int32_t firstBrush;
    std::int32_t numBrushes;
};
static_assert(sizeof(SModel) == 40);

struct SBrush {
    std::int32_t firstSide;
    std::int32_t numSides;
    std::int32_t texture;
};
static_assert(sizeof(SBrush) == 12);

struct SBrushSide {
    std::int32_t plane;
    std::int32_t texture;
};
static_assert(sizeof(SBrushSide) == 8);

struct SVertex {
    float position[3];
    float texCoord[2][2];
    float normal[3];
    std::uint8_t colour[4];
};
static_assert(sizeof(SVertex) == 44);

struct SEffect {
    char name[64];
    std::int32_t brush;
    std::int32_t unknown;
};
static_assert(sizeof(SEffect) == 72);

// Face types: 1 polygon, 2 curved patch, 3 triangle mesh, 4 billboard.
enum EFaceType : std::int32_t { kPolygon = 1, kPatch = 2, kMesh = 3, kBillboard = 4 };

struct SFace {
    std::int32_t texture;
    std::int32_t effect;  // -1: none
    std::int32_t type;
    std::int32_t firstVertex;
    std::int32_t numVertices;
    std::int32_t firstMeshVertex;
    std::int32_t numMeshVertices;
    std::int32_t lightmap;  // -1: none
    std::int32_t lightmapStart[2];
    std::int32_t lightmapSize[2];
    float lightmapOrigin[3];
    float lightmapVectors[2][3];
    float normal[3];
    std::int32_t patchSize[2];  // control points across and down, for a curved patch
};
static_assert(sizeof(SFace) == 104);

// 128 x 128 RGB.
constexpr std::size_t kLightmapSize = 128 * 128 * 3;
constexpr std::size_t kLightVolumeSize = 8;

struct SVisibilityHeader {
    std::int32_t numVectors;
    std::int32_t vectorSize;
};
static_assert(sizeof(SVisibilityHeader) == 8);

// The byte size of one record of each lump, in ELump order. ReadDirectory and Count divide lump
// lengths by these. A size of 1 (entities, visibility) lets any length pass the whole-record test.
// Leaf faces, leaf brushes and mesh vertices are 4-byte int32 indices.
constexpr std::size_t kRecordSizes[kNumLumps] = {
    1,
    sizeof(STexture),
    sizeof(SPlane),
    sizeof(SNode),
    sizeof(SLeaf),
    4,
    4,
    sizeof(SModel),
    sizeof(SBrush),
    sizeof(SBrushSide),
    sizeof(SVertex),
    4,
    sizeof(SEffect),
    sizeof(SFace),
    kLightmapSize,
    kLightVolumeSize,
    1,
};

// The records of each lump, copied out of the file once its bounds are checked.
class CLevel {
public:
    CLevel(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    // Must succeed before any other member is used: it rejects a short buffer, a wrong signature
    // or version, and any lump that is negative, outside the file or not a whole number of records
    // long.
    bool ReadDirectory() {
        if (size_ < sizeof(SBspHeader)) return false;
        std::memcpy(&header_, data_, sizeof header_);
        if (std::memcmp(header_.signature, "IBSP", 4) != 0 || header_.version != 46) return false;
        for (int lump = 0; lump < kNumLumps; ++lump) {
            const SLumpEntry& entry = header_.lumps[lump];
            if (entry.offset < 0 || entry.length < 0) return false;
            const std::size_t offset = static_cast<std::size_t>(entry.offset);
            const std::size_t length = static_cast<std::size_t>(entry.length);
            // Written as a subtraction so offset + length cannot overflow. With size 1000 and
            // offset 900, a length of 200 fails because 200 > 100.
            if (offset > size_ || length > size_ - offset) return false;
            if (length % kRecordSizes[lump] != 0) return false;
        }
        return true;
    }

    std::int32_t Count(ELump lump) const {
        // length is a non-negative int32 and the record size is at least 1, so the quotient always
        // fits back into int32.
        return static_cast<std::int32_t>(header_.lumps[lump].length / kRecordSizes[lump]);
    }

    template <class Record>
    std::vector<Record> Records(ELump lump) const {
        // One-byte lumps (entities, visibility) are not meant to be read as records. memcpy rather
        // than a pointer cast is used because a lump's offset need not be aligned for Record.
        static_assert(sizeof(Record) > 1);
        std::vector<Record> records(static_cast<std::size_t>(Count(lump)));
        if (!records.empty())
            std::memcpy(records.data(), data_ + header_.lumps[lump].offset, records.size() * sizeof(Record));
        return records;
    }

    std::vector<std::int32_t> Indices(ELump lump) const { return Records<std::int32_t>(lump); }

    // An empty lump is accepted. Otherwise the two-count header must fit, and numVectors *
    // vectorSize bytes must fit after it. For a 108-byte lump, 10 vectors of 10 bytes need 100 ≤
    // 100 and pass.
    bool VisibilityIsWhole() const {
        const SLumpEntry& entry = header_.lumps[kVisibility];
        if (entry.length == 0) return true;
        if (static_cast<std::size_t>(entry.length) < sizeof(SVisibilityHeader)) return false;
        SVisibilityHeader vis;
        std::memcpy(&vis, data_ + entry.offset, sizeof vis);
        if (vis.numVectors < 0 || vis.vectorSize < 0) return false;
        // Both factors are non-negative int32, so their product stays below 2^62 in int64.
        const std::int64_t bits = static_cast<std::int64_t>(vis.numVectors) * vis.vectorSize;
        return bits <= entry.length - static_cast<std::int64_t>(sizeof vis);
    }

private:
    const unsigned char* data_;
    std::size_t size_;
    SBspHeader header_{};
};

// True when first .. first + count - 1 are records 0 .. total - 1.
bool RangeIn(std::int32_t first, std::int32_t count, std::int32_t total) {
    // first ≤ total makes total - first non-negative, so the test never computes first + count.
    // Example: first 5, count 3, total 8 gives 3 ≤ 3, true. An empty run at first == total is
    // accepted.
    return first >= 0 && count >= 0 && first <= total && count <= total - first;
}

bool IndexIn(std::int32_t index, std::int32_t total) {
    return index >= 0 && index < total;
}

bool NameEnds(const char (&name)[64]) {
    // A name with no zero byte in its 64 bytes would let any later string read run past the field.
    return std::memchr(name, '\0', sizeof name) != nullptr;
}

bool TexturesAreWhole(const std::vector<STexture>& textures) {
    for (const STexture& texture : textures)
        if (!NameEnds(texture.name)) return false;
    return true;
}

bool EffectsAreWhole(const std::vector<SEffect>& effects, std::int32_t numBrushes) {
    for (const SEffect& effect : effects)
        if (!NameEnds(effect.name) || (effect.brush != -1 && !IndexIn(effect.brush, numBrushes)))
            return false;
    return true;
}

// The greatest of any run of mesh vertices, each taken as unsigned (so a negative one
// is greater than every count): faces may share their mesh vertices, so each face's
// run is asked of a tree of maxima rather than read again.
class CRunMaxima {
public:
    // Bottom-up segment tree: leaves sit at size_ + i, and node i holds the larger of nodes 2i and
    // 2i+1. It is filled from size_ - 1 down to 1 so children are ready before their parent. Node
    // 0 is never used. Casting to uint32 turns -1 into 4294967295, which fails any later
    // comparison with a count.
    explicit CRunMaxima(const std::vector<std::int32_t>& values)
        : size_(values.size()), tree_(2 * values.size()) {
        for (std::size_t i = 0; i < size_; ++i)
            tree_[size_ + i] = static_cast<std::uint32_t>(values[i]);
        for (std::size_t i = size_; i-- > 1;)
            tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
    }

    // The greatest of values first .. first + count - 1 (which exist); 0 for none.
    std::uint32_t Max(std::size_t first, std::size_t count) const {
        // A run of zero values leaves the result at 0.
        std::uint32_t result = 0;
        // Half-open walk up the tree. An odd low is a right child, so it is taken and low moves
        // past it. An odd high means the node before it is a right child, so that node is taken.
        // With 4 values, first 1 and count 2: low 5 and high 7 take nodes 5 and 6, which are
        // values 1 and 2. Then both become 3 and the loop ends.
        for (std::size_t low = first + size_, high = first + count + size_; low < high; low /= 2, high /= 2) {
            if (low & 1) result = std::max(result, tree_[low++]);
            if (high & 1) result = std::max(result, tree_[--high]);
        }
        return result;
    }

private:
    std::size_t size_;
    std::vector<std::uint32_t> tree_;
};

bool FaceIsWhole(const SFace& face, const CLevel& level, const CRunMaxima& meshVertices) {
    if (!IndexIn(face.texture, level.Count(kTextures))) return false;
    if (face.effect != -1 && !IndexIn(face.effect, level.Count(kEffects))) return false;
    if (face.lightmap != -1 && !IndexIn(face.lightmap, level.Count(kLightmaps))) return false;
    if (face.type < kPolygon || face.type > kBillboard) return false;
    if (!RangeIn(face.firstVertex, face.numVertices, level.Count(kVertices))) return false;
    if (!RangeIn(face.firstMeshVertex, face.numMeshVertices, level.Count(kMeshVertices))) return false;
    // Polygons and meshes are drawn as triangles of three mesh vertices each.
    if ((face.type == kPolygon || face.type == kMesh) && face.numMeshVertices % 3 != 0) return false;
    // Only when the face has mesh vertices. Max of an empty run is 0, which would wrongly fail a
    // face with zero vertices. RangeIn has already kept the run inside the lump, as Max requires.
    if (face.numMeshVertices > 0 && meshVertices.Max(static_cast<std::size_t>(face.firstMeshVertex),
                                                     static_cast<std::size_t>(face.numMeshVertices)) >=
                                        static_cast<std::uint32_t>(face.numVertices))
        return false;
    if (face.type == kPatch) {
        const std::int32_t across = face.patchSize[0], down = face.patchSize[1];
        if (across < 0 || down < 0) return false;
        // The product is taken in 64 bits so large grid sides cannot overflow. A 3 by 3 patch
        // needs at least 9 vertices.
        if (static_cast<std::int64_t>(across) * down > face.numVertices) return false;
    }
    return true;
}

bool FacesAreWhole(const CLevel& level) {
    // Built once for the whole lump and shared by every face.
    const CRunMaxima meshVertices(level.Indices(kMeshVertices));
    for (const SFace& face : level.Records<SFace>(kFaces))
        if (!FaceIsWhole(face, level, meshVertices)) return false;
    return true;
}

// The level is drawn from its first model, which must exist.
bool ModelsAreWhole(const CLevel& level) {
    // A level with no models fails at once.
    if (level.Count(kModels) == 0) return false;
    for (const SModel& model : level.Records<SModel>(kModels)) {
        if (!RangeIn(model.firstFace, model.numFaces, level.Count(kFaces))) return false;
        if (!RangeIn(model.firstBrush, model.numBrushes, level.Count(kBrushes))) return false;
    }
    return true;
}

bool NodesAreWhole(const CLevel& level) {
    const std::int32_t numNodes = level.Count(kNodes), numLeaves = level.Count(kLeaves);
    for (const SNode& node : level.Records<SNode>(kNodes)) {
        if (!IndexIn(node.plane, level.Count(kPlanes))) return false;
        for (std::int32_t child : node.children) {
            // A negative child c names leaf -(c + 1): -1 is leaf 0. Writing it as -(c + 1) rather
            // than -c - 1 keeps INT_MIN from being negated, since it becomes INT_MAX and then
            // fails IndexIn.
            if (child >= 0 ? !IndexIn(child, numNodes) : !IndexIn(-(child + 1), numLeaves)) return false;
        }
    }
    return true;
}

bool LeavesAreWhole(const CLevel& level) {
    for (const SLeaf& leaf : level.Records<SLeaf>(kLeaves)) {
        if (!RangeIn(leaf.firstLeafFace, leaf.numLeafFaces, level.Count(kLeafFaces))) return false;
        if (!RangeIn(leaf.firstLeafBrush, leaf.numLeafBrushes, level.Count(kLeafBrushes))) return false;
    }
    for (std::int32_t face : level.Indices(kLeafFaces))
        if (!IndexIn(face, level.Count(kFaces))) return false;
    for (std::int32_t brush : level.Indices(kLeafBrushes))
        if (!IndexIn(brush, level.Count(kBrushes))) return false;
    return true;
}

bool BrushesAreWhole(const CLevel& level) {
    const std::int32_t numTextures = level.Count(kTextures), numPlanes = level.Count(kPlanes);
    for (const SBrush& brush : level.Records<SBrush>(kBrushes)) {
        if (!RangeIn(brush.firstSide, brush.numSides, level.Count(kBrushSides))) return false;
        if (!IndexIn(brush.texture, numTextures)) return false;
    }
    for (const SBrushSide& side : level.Records<SBrushSide>(kBrushSides))
        if (!IndexIn(side.plane, numPlanes) || !IndexIn(side.texture, numTextures)) return false;
    return true;
}

}  // namespace

bool IsWholeQuake3Level(const unsigned char* data, std::size_t size) {
    // The checks run in order and stop at the first failure. The directory must be read before any
    // lump is touched.
    if (!data) return false;
    CLevel level(data, size);
    if (!level.ReadDirectory()) return false;
    return TexturesAreWhole(level.Records<STexture>(kTextures)) &&
           EffectsAreWhole(level.Records<SEffect>(kEffects), level.Count(kBrushes)) && FacesAreWhole(level) &&
           ModelsAreWhole(level) && NodesAreWhole(level) && LeavesAreWhole(level) && BrushesAreWhole(level) &&
           level.VisibilityIsWhole();
}

}  // namespace kove
