/*
 * Translates the engine's mesh element layouts and colour formats into the graphics interface's
 * terms. VertexDeclFromDataStruct walks a layout once, giving each element its byte offset, a
 * declaration type from kDeclTypes, and a usage with an index. It rejects any element whose type
 * or usage has no declaration form, and any once-only usage that appears twice. FVFFromDataStruct
 * instead demands the fixed order of the flexible vertex format and returns 0 at the first element
 * out of place. The two format functions map between colour formats and surface formats.
 */
#include "vrn/render/dx/MeshDataDX.h"

#include "vrn/common/CFatalException.h"

namespace vrn {

namespace gfx = plat::gfx;

namespace {

// Table marker for element types that have no declaration type; such a type makes the whole layout
// fail.
constexpr int kNoDeclType = -1;

// Declaration type of each element type; kNoDeclType where there is none.
constexpr int kDeclTypes[kNumMeshDataTypes] = {
    gfx::kDeclFloat1, gfx::kDeclFloat2,    gfx::kDeclFloat3, gfx::kDeclFloat4,     // 0-3
    kNoDeclType,      gfx::kDeclFloat16x2, kNoDeclType,      gfx::kDeclFloat16x4,  // 4-7
    kNoDeclType,      kNoDeclType,         kNoDeclType,      kNoDeclType,          // 8-11
    kNoDeclType,      kNoDeclType,         kNoDeclType,      gfx::kDeclUByte4,     // 12-15
    gfx::kDeclColor,                                                               // 16
    kNoDeclType,      kNoDeclType,         kNoDeclType,      kNoDeclType,          // 17-20
    kNoDeclType,      kNoDeclType,         kNoDeclType,      gfx::kDeclUByte4N,    // 21-24
    kNoDeclType,      gfx::kDeclShort2,    kNoDeclType,      gfx::kDeclShort4,     // 25-28
    kNoDeclType,      kNoDeclType,         kNoDeclType,      kNoDeclType,          // 29-32
    kNoDeclType,      gfx::kDeclShort2N,   kNoDeclType,      gfx::kDeclShort4N,    // 33-36
    kNoDeclType,      gfx::kDeclUShort2N,  kNoDeclType,      gfx::kDeclUShort4N,   // 37-40
    gfx::kDeclUDec3,  gfx::kDeclDec3N,                                             // 41-42
    kNoDeclType,      kNoDeclType,         kNoDeclType,                            // 43-45
};

// Once-only usage groups of the declaration; -1 for usages without one.
int OnceGroup(int usage) {
    // Usages that become the same declaration usage share a group, so a layout with both
    // kUsagePosition and kUsagePosition2 is rejected as a repeat. Texture coordinates have no
    // group, because each one takes the next usage index instead.
    switch (usage) {
    case kUsagePosition:
    case kUsagePosition2:
        return 0;
    case kUsageTransformedPosition:
    case kUsagePositionW:
        return 1;
    case kUsageBlendWeights:
        return 2;
    case kUsageBlendIndices:
        return 3;
    case kUsageNormal:
        return 4;
    case kUsageTangent:
        return 5;
    case kUsageBinormal:
        return 6;
    case kUsageDiffuse:
        return 7;
    case kUsageSpecular:
        return 8;
    case kUsagePointSize:
        return 9;
    default:
        return -1;
    }
}
// Must match the groups OnceGroup returns (0 to 9), since it sizes the seen array.
constexpr int kNumOnceGroups = 10;

}  // namespace

bool VertexDeclFromDataStruct(const std::vector<SMeshDataType>& layout, gfx::VertexElement* out) {
    VRN_TRY
        if (!out) VRN_RAISE("Invalid parameter");
        unsigned offset = 0;
        std::uint8_t texCoordIndex = 0;
        unsigned w = 0;
        bool seen[kNumOnceGroups] = {};

        for (const auto& element : layout) {
            // w counts written elements. Stopping at kMaxDeclElements leaves slot w free for the
            // end marker, so out never needs more than kMaxVertexDeclSlots entries.
            if (w >= gfx::kMaxDeclElements) return false;
            // Types outside the table are rejected before the table is indexed.
            if (element.type < 0 || element.type >= kNumMeshDataTypes) return false;
            if (kDeclTypes[element.type] == kNoDeclType) return false;
            if (offset > 0xFFFF) return false;  // beyond what an element's offset can hold

            gfx::VertexElement& slot = out[w];
            slot.stream = 0;
            slot.offset = static_cast<std::uint16_t>(offset);
            slot.method = gfx::kDeclMethodDefault;
            slot.type = static_cast<std::uint8_t>(kDeclTypes[element.type]);
            // Each offset is the sum of the sizes of all earlier elements, unused ones included.
            // The slot is filled before the usage is checked, so a skipped element leaves a partly
            // written slot that the next element or the end marker overwrites.
            offset += static_cast<unsigned>(MeshDataTypeSize(element));

            const int group = OnceGroup(element.usage);
            if (group >= 0) {
                if (seen[group]) return false;
                seen[group] = true;
            }
            std::uint8_t usage = 0;
            std::uint8_t usageIndex = 0;
            switch (element.usage) {
            case kUsagePosition:
            case kUsagePosition2:
                usage = gfx::kDeclUsagePosition;
                break;
            case kUsageTransformedPosition:
            case kUsagePositionW:
                usage = gfx::kDeclUsagePositionT;
                break;
            case kUsageBlendWeights:
                usage = gfx::kDeclUsageBlendWeight;
                break;
            case kUsageBlendIndices:
                usage = gfx::kDeclUsageBlendIndices;
                break;
            case kUsageNormal:
                usage = gfx::kDeclUsageNormal;
                break;
            case kUsageTangent:
                usage = gfx::kDeclUsageTangent;
                break;
            case kUsageBinormal:
                usage = gfx::kDeclUsageBinormal;
                break;
            case kUsageTexCoord:
            case kUsageTexCoord2:
            case kUsageTexCoord3:
                usage = gfx::kDeclUsageTexCoord;
                // Texture coordinates are numbered in layout order across all three texcoord
                // usages: [TexCoord, TexCoord3] gives indices 0 and 1.
                usageIndex = texCoordIndex++;
                break;
            case kUsageDiffuse:
                usage = gfx::kDeclUsageColor;
                break;
            case kUsageSpecular:
                usage = gfx::kDeclUsageColor;
                // Diffuse and specular share the colour usage and are told apart by index 0 and 1.
                usageIndex = 1;
                break;
            case kUsagePointSize:
                usage = gfx::kDeclUsagePSize;
                break;
            case kUsageUnused:
                continue;  // no element; its bytes still move the offset
            default:
                return false;  // index, generic data and unknown usages
            }
            slot.usage = usage;
            slot.usageIndex = usageIndex;
            ++w;
        }
        // Here w is at most kMaxDeclElements, the last slot of a kMaxVertexDeclSlots array.
        out[w] = gfx::kDeclEnd;
        return true;
    VRN_CATCH("vrn::VertexDeclFromDataStruct")
}

std::uint32_t FVFFromDataStruct(const std::vector<SMeshDataType>& layout) {
    // s records the last stage reached: 1 position, 2 blend weights, 3 blend indices, 4 normal, 5
    // point size, 6 diffuse, 7 specular, 8 texture coordinates. Each element is accepted only when
    // s shows that the stages it needs are in place and no later stage has been reached.
    VRN_TRY
        std::uint32_t bits = 0;
        int s = 0;            // how far the fixed order has come
        std::uint32_t t = 0;  // texture sets so far
        for (std::size_t i = 0; i < layout.size(); ++i) {
            const int type = layout[i].type;
            switch (layout[i].usage) {
            case kUsagePosition:
            case kUsagePosition2:
                // The position must come first and be the only position.
                if (s != 0 || type != kTypeFloat3) return 0;
                bits |= kFvfXyz;
                s = 1;
                break;
            case kUsageTransformedPosition:
                if (s != 0 || type != kTypeFloat4) return 0;
                bits |= kFvfXyzRhw;
                s = 1;
                break;
            case kUsagePositionW:
                if (s != 0 || type != kTypeFloat4) return 0;
                bits |= kFvfXyzW;
                s = 1;
                break;
            case kUsageBlendWeights:
                if (s != 1) return 0;
                // Weights are accepted only after an untransformed position, so layout[0] is
                // checked as well as s.
                if (layout[0].usage != kUsagePosition && layout[0].usage != kUsagePosition2) return 0;
                // The weighted code replaces the plain position bits rather than adding to them.
                if (type == kTypeFloat1)
                    bits = kFvfXyzB1;
                else if (type == kTypeFloat2)
                    bits = kFvfXyzB2;
                else if (type == kTypeFloat3)
                    bits = kFvfXyzB3;
                else
                    return 0;
                s = 2;
                break;
            case kUsageBlendIndices:
                // s == 2 means the previous element was the weights, so their type is read from
                // layout[i - 1].
                if (s != 2 || layout.size() < 2 || layout[1].usage != kUsageBlendWeights) return 0;
                if (type != kTypeUByte4 && type != kTypeColour) return 0;
                // The last beta holds the indices: one more beta than there are weights.
                switch (layout[i - 1].type) {
                case kTypeFloat1:
                    bits = (bits & ~kFvfXyzB1) | kFvfXyzB2;
                    break;
                case kTypeFloat2:
                    // For example, with a position, Float2 weights and UByte4 indices, the weights
                    // set kFvfXyzB2, this step turns it into kFvfXyzB3, and kFvfLastBetaUByte4 is
                    // added below.
                    bits = (bits & ~kFvfXyzB2) | kFvfXyzB3;
                    break;
                case kTypeFloat3:
                    bits = (bits & ~kFvfXyzB3) | kFvfXyzB4;
                    break;
                case kTypeFloat4:
                    return 0;
                default:
                    VRN_RAISE("Error in FVF conversion algorithm");
                }
                bits |= type == kTypeUByte4 ? kFvfLastBetaUByte4 : kFvfLastBetaColour;
                s = 3;
                break;
            case kUsageNormal:
                if (s < 1 || s > 3 || type != kTypeFloat3) return 0;
                bits |= kFvfNormal;
                s = 4;
                break;
            case kUsagePointSize:
                if (s < 1 || s > 4 || type != kTypeFloat1) return 0;
                bits |= kFvfPSize;
                s = 5;
                break;
            case kUsageDiffuse:
                if (s < 1 || s > 5 || type != kTypeColour) return 0;
                bits |= kFvfDiffuse;
                s = 6;
                break;
            case kUsageSpecular:
                if (s < 1 || s > 6 || type != kTypeColour) return 0;
                bits |= kFvfSpecular;
                s = 7;
                break;
            case kUsageTexCoord: {
                if (s < 1 || s > 7) return 0;
                std::uint32_t sizeCode = 0;
                // sizeCode is the set's size field; a two-component set has code 0 and so adds no
                // bits.
                if (type == kTypeFloat1)
                    sizeCode = 3;
                else if (type == kTypeFloat2)
                    sizeCode = 0;
                else if (type == kTypeFloat3)
                    sizeCode = 1;
                else if (type == kTypeFloat4)
                    sizeCode = 2;
                else
                    return 0;
                // The field for set t starts at bit 16 + 2 * t.
                bits |= sizeCode << (16 + 2 * t);
                ++t;
                s = 8;
                break;
            }
            default:
                return 0;
            }
        }
        // The set count goes above kFvfTexCountShift. For example, a Float3 position, Float3
        // normal and Float2 texture coordinates give kFvfXyz | kFvfNormal | (1 <<
        // kFvfTexCountShift).
        return bits | (t << kFvfTexCountShift);
    VRN_CATCH("vrn::FVFFromDataStruct")
}

// The palettised formats come back as kFormatA8R8G8B8, so passing the result to FormatToD3D gives
// kFmtA8R8G8B8, not the palettised format.
EColourFormat FormatFromD3D(gfx::Format format) {
    switch (format) {
    case gfx::kFmtR8G8B8:
        return kFormatR8G8B8;
    case gfx::kFmtA8R8G8B8:
    case gfx::kFmtA8P8:
    case gfx::kFmtP8:
        return kFormatA8R8G8B8;
    case gfx::kFmtX8R8G8B8:
        return kFormatX8R8G8B8;
    case gfx::kFmtR5G6B5:
        return kFormatR5G6B5;
    case gfx::kFmtX1R5G5B5:
        return kFormatX1R5G5B5;
    case gfx::kFmtA1R5G5B5:
        return kFormatA1R5G5B5;
    default:
        return kFormatUnknown;
    }
}

// Each named colour format maps to one surface format; any other value gives kFmtUnknown.
gfx::Format FormatToD3D(EColourFormat format) {
    switch (format) {
    case kFormatR5G6B5:
        return gfx::kFmtR5G6B5;
    case kFormatX1R5G5B5:
        return gfx::kFmtX1R5G5B5;
    case kFormatA1R5G5B5:
        return gfx::kFmtA1R5G5B5;
    case kFormatR8G8B8:
        return gfx::kFmtR8G8B8;
    case kFormatX8R8G8B8:
        return gfx::kFmtX8R8G8B8;
    case kFormatA8R8G8B8:
        return gfx::kFmtA8R8G8B8;
    default:
        return gfx::kFmtUnknown;
    }
}

}  // namespace vrn
