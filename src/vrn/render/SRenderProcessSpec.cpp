/*
 * Builds render-process keys from a render state and a vertex layout. MakeRenderProcessSpec
 * zero-fills a key, copies the state with its unused bits cleared, and sets position, skinning,
 * normal, tangent, colour and depth fields from the usages the layout holds. It then records the
 * texture and texture-coordinate counts, the vertex size and a hash of the layout. operator==
 * compares the state and a run of description bytes exactly, and the layout bytes under masks.
 */
#include "vrn/render/SRenderProcessSpec.h"

#include <cstring>

#include "vrn/common/CFatalException.h"
#include "vrn/common/CHashTable.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/IBuffer.h"
#include "vrn/render/SRenderData.h"

namespace vrn {

namespace {

// Bits of bytes 53-59 the key's fields occupy (named and always-0/always-1 ones).
constexpr std::uint8_t kLayoutMasks[7] = {0xFF, 0x7F, 0x7F, 0xFF, 0x3F, 0x7F, 0x0F};
// 16: the masked compare reads rest[16] to rest[22].
constexpr unsigned kFirstLayoutByte = 53 - 37;
// Bytes 37-46: texture count and vertex-layout description.
constexpr unsigned kDescriptionBytes = 47 - 37;

// Looks only at the first element of the usage; type, when given, receives its element type.
bool Has(const std::vector<SMeshDataType>& layout, int usage, int* type = nullptr) {
    return FindMeshDataStructElt(layout, usage, type, nullptr, 0) == result::kSuccess;
}

// Component count of a blend-weight element type; 0 for other types.
unsigned BlendWeightCount(int type) {
    // Weight types outside these twelve give 0, and IndicesMatch then accepts any index type.
    switch (type) {
    case kTypeFloat2:
    case kTypeHalf2:
    case kTypeUByteN2:
    case kTypeUShortN2:
        return 2;
    case kTypeFloat3:
    case kTypeHalf3:
    case kTypeUByteN3:
    case kTypeUShortN3:
        return 3;
    case kTypeFloat4:
    case kTypeHalf4:
    case kTypeUByteN4:
    case kTypeUShortN4:
        return 4;
    default:
        return 0;
    }
}

// Whether a blend-index element type fits a weight count.
bool IndicesMatch(unsigned weights, int type) {
    switch (weights) {
    case 2:
        return type == kTypeUByte2 || type == kTypeUShort2;
    case 3:
        return type == kTypeUByte3 || type == kTypeUShort3;
    case 4:
        return type == kTypeUByte4 || type == kTypeUShort4;
    default:
        return true;
    }
}

// Each element adds its type and usage as two 32-bit words in layout order, so a reordered layout
// feeds the hash different bytes.
std::uint32_t HashLayout(const std::vector<SMeshDataType>& layout) {
    std::vector<std::int32_t> words;
    words.reserve(layout.size() * 2);
    for (const SMeshDataType& e : layout) {
        words.push_back(e.type);
        words.push_back(e.usage);
    }
    return HashBytes(reinterpret_cast<const unsigned char*>(words.data()),
                     static_cast<unsigned>(words.size() * sizeof(std::int32_t)));
}

}  // namespace

bool operator==(const SRenderProcessSpec& a, const SRenderProcessSpec& b) {
    if (!(a.state == b.state)) return false;
    if (std::memcmp(a.rest, b.rest, kDescriptionBytes) != 0) return false;
    // Only bits under the masks count: 0x85 and 0x05 in the second byte (mask 0x7F) differ only in
    // the top bit and compare equal.
    for (unsigned i = 0; i < 7; ++i) {
        if ((a.rest[kFirstLayoutByte + i] ^ b.rest[kFirstLayoutByte + i]) & kLayoutMasks[i]) return false;
    }
    return true;
}

// out is written only at the end, so each kBadData return leaves it as it was.
int MakeRenderProcessSpec(const SRenderState& state, const std::vector<SMeshDataType>& layout,
                          unsigned numTextures, SRenderProcessSpec* out) {
    if (!out) VRN_RAISE("Invalid parameter");
    // More stages or textures than a primitive has texture slots cannot be drawn.
    if (state.numStages() > kMaxBoundTextures || numTextures > kMaxBoundTextures) return result::kBadData;

    SRenderProcessSpec spec;
    // Fields not set below stay 0, such as the weight count without blend weights and tangentType
    // without a tangent.
    std::memset(&spec, 0, sizeof(spec));
    spec.state = state;
    spec.state.ClearUnusedBits();

    // Position: the first of the four position usages present.
    int positionUsage = -1;
    for (int usage = kUsagePosition; usage <= kUsagePositionW; ++usage) {
        if (Has(layout, usage)) {
            positionUsage = usage;
            break;
        }
    }
    if (positionUsage < 0) VRN_RAISE("No vertex coordinates in vertex data");
    if (positionUsage > 3) VRN_RAISE("Logic error");
    spec.positionType(static_cast<unsigned>(positionUsage));

    // Skinning.
    int weightType = 0;
    // Float3 weights with UByte3 indices give skinType 1 and 3 weights; with UByte4 indices
    // IndicesMatch fails and the call returns kBadData.
    if (!Has(layout, kUsageBlendWeights, &weightType)) {
        spec.skinType(0);
    } else {
        unsigned weights = BlendWeightCount(weightType);
        int indexType = 0;
        if (!Has(layout, kUsageBlendIndices, &indexType)) {
            spec.skinType(2);
            weights = 0;
        } else {
            spec.skinType(1);
            if (!IndicesMatch(weights, indexType)) return result::kBadData;
        }
        spec.numBlendWeights(weights);
    }

    if (Has(layout, kUsageNormal)) {
        spec.hasNormal(1);
        // PositionW (3) maps to 2; the other three position usages keep their own number.
        spec.normalType(positionUsage == 3 ? 2u : static_cast<unsigned>(positionUsage));
    }

    // A binormal without a tangent leaves tangentType at 0.
    if (Has(layout, kUsageTangent)) spec.tangentType(Has(layout, kUsageBinormal) ? 1 : 2);

    spec.diffuseType(Has(layout, kUsageDiffuse) ? 2 : 0);
    spec.specularType(Has(layout, kUsageSpecular) ? 2 : 0);
    spec.alwaysOne(1);

    // Blends that add to or multiply what is behind test depth without writing it.
    const unsigned blend = state.blendMode();
    spec.depthMode(blend == 2 || blend == 3 || blend == 4 ? 2 : 0);

    // What the shaders and the vertex declaration depend on.
    unsigned texCoords = 0;
    for (const SMeshDataType& e : layout) {
        if (e.usage == kUsageTexCoord || e.usage == kUsageTexCoord2 || e.usage == kUsageTexCoord3)
            ++texCoords;
    }
    // 256 or more texture-coordinate elements, counted over all three usages, return kBadData.
    if (texCoords > 255) return result::kBadData;
    spec.numTextures(numTextures);
    spec.numTexCoords(texCoords);
    // Float3 position, Float3 normal and Float2 texture coordinates give 12 + 12 + 8 = 32 bytes;
    // an element type outside 0 to 45 raises here.
    spec.vertexSize(static_cast<std::uint32_t>(MeshDataStructSize(layout)));
    spec.layoutHash(HashLayout(layout));

    *out = spec;
    return result::kSuccess;
}

// Raises for zero streams, more than four, or a null stream 0.
const std::vector<SMeshDataType>& StreamZeroLayout(const SRenderData& data) {
    if (data.numStreams == 0 || data.numStreams > kMaxRenderStreams || !data.streams[0])
        VRN_RAISE("Invalid parameter");
    return data.streams[0]->GetDataStruct();
}

// Only stream 0's layout counts; the layouts of other streams play no part in the key.
int MakeRenderProcessSpec(const SRenderState& state, const SRenderData& data, SRenderProcessSpec* out) {
    return MakeRenderProcessSpec(state, StreamZeroLayout(data), data.numTextures, out);
}

}  // namespace vrn
