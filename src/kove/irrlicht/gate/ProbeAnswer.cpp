// Placeholder until the mesh answer is built: every call answers that it cannot.
#include "kove/irrlicht/gate/ProbeAnswer.h"

namespace kove {

namespace {
const char* const kNotYet = "the probe's answer cannot be read yet";
}

bool ExtractMesh(irr::scene::IAnimatedMesh*, SMeshAnswer&, std::string& reason) {
    reason = kNotYet;
    return false;
}
bool ExtractPicture(irr::video::ITexture*, SPictureAnswer&, std::string& reason) {
    reason = kNotYet;
    return false;
}
std::int32_t AddMaterial(const irr::video::SMaterial&, SMeshAnswer&, std::string& reason) {
    reason = kNotYet;
    return -1;
}
bool ExtractBuffer(irr::scene::IMeshBuffer*, SMeshAnswer&, SBufferAnswer&, std::string& reason) {
    reason = kNotYet;
    return false;
}
void EncodeMesh(const SMeshAnswer&, CAnswerWriter&) {}
void EncodePicture(const SPictureAnswer&, CAnswerWriter&) {}
void EncodeMaterial(const SMaterialAnswer&, CAnswerWriter&) {}
void EncodeBuffer(const SBufferAnswer&, CAnswerWriter&) {}
bool DecodeMesh(CAnswerReader& reader, SMeshAnswer&) {
    return reader.Fail(kNotYet);
}
bool DecodePicture(CAnswerReader& reader, SPictureAnswer&) {
    return reader.Fail(kNotYet);
}
bool DecodeMaterial(CAnswerReader& reader, SMaterialAnswer&, std::size_t) {
    return reader.Fail(kNotYet);
}
bool DecodeBuffer(CAnswerReader& reader, SBufferAnswer&, std::size_t) {
    return reader.Fail(kNotYet);
}
irr::video::ITexture* BuildTexture(irr::video::IVideoDriver*, const SPictureAnswer&) {
    return nullptr;
}
irr::video::SMaterial BuildMaterial(const SMaterialAnswer&, const std::vector<irr::video::ITexture*>&) {
    return {};
}
irr::scene::IMeshBuffer* BuildBuffer(const SBufferAnswer&, const std::vector<irr::video::SMaterial>&) {
    return nullptr;
}
irr::scene::IAnimatedMesh* BuildMesh(irr::scene::ISceneManager*, const SMeshAnswer&, std::string& reason) {
    reason = kNotYet;
    return nullptr;
}

}  // namespace kove
