// Placeholder until the animated answers are built: every call answers that it cannot.
#include "kove/irrlicht/gate/AnimationAnswer.h"

#include "kove/irrlicht/gate/ProbeAnswer.h"

namespace kove {

namespace {
const char* const kNotYet = "animated meshes cannot be answered yet";
}

bool ExtractMd2(irr::scene::IAnimatedMeshMD2*, SMeshAnswer&, std::string& reason) {
    reason = kNotYet;
    return false;
}
bool ExtractSkin(irr::scene::ISkinnedMesh*, SMeshAnswer&, std::string& reason) {
    reason = kNotYet;
    return false;
}
void EncodeMd2(const SMd2Answer&, CAnswerWriter&) {}
void EncodeSkin(const SSkinAnswer&, CAnswerWriter&) {}
bool DecodeMd2(CAnswerReader& reader, SMd2Answer&, const SMeshAnswer&) {
    return reader.Fail(kNotYet);
}
bool DecodeSkin(CAnswerReader& reader, SSkinAnswer&, const SMeshAnswer&) {
    return reader.Fail(kNotYet);
}
irr::scene::IAnimatedMesh* BuildMd2(const SMeshAnswer&, const std::vector<irr::video::SMaterial>&,
                                    std::string& reason) {
    reason = kNotYet;
    return nullptr;
}
irr::scene::IAnimatedMesh* BuildSkin(irr::scene::ISceneManager*, const SMeshAnswer&,
                                     const std::vector<irr::video::SMaterial>&, std::string& reason) {
    reason = kNotYet;
    return nullptr;
}

}  // namespace kove
