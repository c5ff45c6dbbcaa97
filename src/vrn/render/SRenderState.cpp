#include "vrn/render/SRenderState.h"

#include <algorithm>
#include <cstring>

namespace vrn {

namespace {
// Bits of each byte that belong to a named field.
constexpr std::uint8_t kStateMasks[5] = {0x7F, 0x7F, 0xFF, 0x1F, 0x0F};
constexpr std::uint8_t kStageMasks[2] = {0x1F, 0x0F};
}  // namespace

void SRenderState::ClearUnusedBits() {
  std::uint8_t bytes[sizeof(SRenderState)];
  std::memcpy(bytes, this, sizeof(bytes));
  for (unsigned i = 0; i < 5; ++i) bytes[i] &= kStateMasks[i];
  const unsigned used = std::min<unsigned>(numStages, kNumRenderStages);
  for (unsigned s = 0; s < kNumRenderStages; ++s) {
    std::uint8_t* stage = bytes + 5 + 2 * s;
    stage[0] = s < used ? stage[0] & kStageMasks[0] : 0;
    stage[1] = s < used ? stage[1] & kStageMasks[1] : 0;
  }
  std::memcpy(static_cast<void*>(this), bytes, sizeof(bytes));
}

bool operator==(const SRenderStage& a, const SRenderStage& b) {
  return a.stageArg == b.stageArg && a.stageFlag == b.stageFlag && a.stageOp == b.stageOp;
}

bool operator==(const SRenderState& a, const SRenderState& b) {
  if (a.diffuseMode != b.diffuseMode || a.specularMode != b.specularMode || a.lighting != b.lighting ||
      a.lightingAux != b.lightingAux || a.specularPower != b.specularPower || a.cullMode != b.cullMode ||
      a.fillMode != b.fillMode || a.flatShading != b.flatShading || a.alphaTest != b.alphaTest ||
      a.alphaRef != b.alphaRef || a.blendMode != b.blendMode || a.blendAux != b.blendAux ||
      a.numStages != b.numStages)
    return false;
  for (unsigned s = 0; s < a.numStages; ++s) {
    if (!(a.stages[s] == b.stages[s])) return false;
  }
  return true;
}

}  // namespace vrn
