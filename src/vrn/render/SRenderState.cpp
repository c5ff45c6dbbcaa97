/*
 * Implements the bit-field setter and the two identity operations of a render state: clearing the
 * bits outside named fields, and comparing named fields only. Both use the same masks for bytes
 * 0-4 and for each stage's two bytes, so a cleared record and the comparison agree on which bits
 * count.
 */
#include "vrn/render/SRenderState.h"

#include <algorithm>

#include "vrn/common/CFatalException.h"

namespace vrn {

namespace {
// Bits of each byte that belong to a named field.
constexpr std::uint8_t kStateMasks[5] = {0x7F, 0x7F, 0xFF, 0x1F, 0x0F};
constexpr std::uint8_t kStageMasks[2] = {0x1F, 0x0F};
}  // namespace

void detail::SetBits(std::uint8_t& byte, unsigned shift, unsigned width, unsigned value) {
    // Example: width 2 gives mask 3, so 3 is stored and 4 raises; the field is cleared before the
    // value is ORed in, so the byte's other bits keep their values.
    const unsigned mask = (1u << width) - 1u;
    if (value > mask) VRN_RAISE("Invalid parameter");
    byte = static_cast<std::uint8_t>((byte & ~(mask << shift)) | (value << shift));
}

void SRenderState::ClearUnusedBits() {
    for (unsigned i = 0; i < 5; ++i)
        flags[i] &= kStateMasks[i];
    const unsigned used = std::min(numStages(), kNumRenderStages);
    for (unsigned s = 0; s < kNumRenderStages; ++s) {
        std::uint8_t* stage = stages[s].bytes;
        // Stages at or above numStages are zeroed whole, so states that differ only in unused
        // stages get equal bytes.
        stage[0] = s < used ? stage[0] & kStageMasks[0] : 0;
        stage[1] = s < used ? stage[1] & kStageMasks[1] : 0;
    }
}

bool operator==(const SRenderStage& a, const SRenderStage& b) {
    return a.stageArg() == b.stageArg() && a.stageFlag() == b.stageFlag() && a.stageOp() == b.stageOp();
}

bool operator==(const SRenderState& a, const SRenderState& b) {
    for (unsigned i = 0; i < 5; ++i) {
        if ((a.flags[i] ^ b.flags[i]) & kStateMasks[i]) return false;
    }
    for (unsigned s = 0; s < a.numStages(); ++s) {
        if (!(a.stages[s] == b.stages[s])) return false;
    }
    return true;
}

}  // namespace vrn
