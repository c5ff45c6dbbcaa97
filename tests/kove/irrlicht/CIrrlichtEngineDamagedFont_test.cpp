// Damaged pictures and XML fonts through CreateFont: each gives no font and names itself
// on standard error; nothing but a CKovException leaves the call. A whole XML font
// still loads and measures.
#include <gtest/gtest.h>

#include <irrlicht.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DamagedInputFixtures.h"
#include "IrrlichtFixtures.h"
#include "kove/irrlicht/CIrrlichtEngine.h"

namespace kove::test {
namespace {

using damaged::Call;
using damaged::SFile;
using damaged::SkinName;

class IrrlichtDamagedFont : public damaged::DamagedInputTest {};

TEST_F(IrrlichtDamagedFont, DamagedPicturesAndXmlFontsGiveNoFont) {
    Write(damaged::FontPicture());
    std::vector<SFile> fonts = damaged::XmlFonts();
    for (const SFile& picture : damaged::Pictures())
        fonts.push_back(picture);
    for (const SFile& font : fonts) {
        Write(font);
        IFont* made = Refused<IFont>(font, [&] { return engine_->CreateFont(font.name, 12); });
        EXPECT_EQ(made, nullptr) << font.what;
        if (made) Call<IFont>(font.what, [&] { return made->MeasureTextWidth("ab") > 0 ? made : nullptr; });
    }
    const SFile whole = damaged::GoodXmlFont();
    Write(whole);
    IFont* font = engine_->CreateFont(whole.name, 12);
    ASSERT_NE(font, nullptr) << "a whole XML font over its picture";
    EXPECT_EQ(font->MeasureTextWidth("ab"), 12);
}

}  // namespace
}  // namespace kove::test
