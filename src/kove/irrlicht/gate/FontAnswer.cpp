// Placeholder until font answers are built: every call answers that it cannot.
#include "kove/irrlicht/gate/FontAnswer.h"

namespace kove {

namespace {
const char* const kNotYet = "fonts cannot be answered yet";
}

bool ExtractFont(irr::gui::IGUIFont*, SFontAnswer&, std::string& reason) {
    reason = kNotYet;
    return false;
}
void EncodeFont(const SFontAnswer&, CAnswerWriter&) {}
bool DecodeFont(CAnswerReader& reader, SFontAnswer&) {
    return reader.Fail(kNotYet);
}
irr::gui::IGUIFont* BuildFont(irr::gui::IGUIEnvironment*, const SFontAnswer&, std::string& reason) {
    reason = kNotYet;
    return nullptr;
}

}  // namespace kove
