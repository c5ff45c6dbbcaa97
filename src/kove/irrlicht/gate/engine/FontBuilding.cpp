/*
 * Builds a font from a checked font answer: textures from its pictures with mip maps off, then a
 * freshly named sprite bank of the environment's, filled with those textures and the answer's
 * rectangles and sprites, and last the CAnswerFont over that bank. Textures are made before the
 * bank, so a picture that makes no texture adds no bank.
 */
#include "kove/irrlicht/gate/engine/FontBuilding.h"

#include <atomic>

#include "kove/irrlicht/gate/engine/CAnswerFont.h"
#include "kove/irrlicht/gate/engine/TextureBuilding.h"

namespace kove {

namespace {

using irr::s32;
using irr::u32;

// A new, empty sprite bank of the environment's, under a name no other bank has.
irr::gui::IGUISpriteBank* AddOwnSpriteBank(irr::gui::IGUIEnvironment* environment) {
    // Shared by every thread, so two builds never try the same number; a name another bank holds
    // gives null, and the next number is tried, up to 1000 times.
    static std::atomic<unsigned> next{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = "#font answer " + std::to_string(next++);
        if (irr::gui::IGUISpriteBank* bank = environment->addEmptySpriteBank(name.c_str())) return bank;
    }
    return nullptr;
}

// The pictures' textures, made without mip maps as Irrlicht's font readers make theirs.
bool BuildTextures(irr::video::IVideoDriver* driver, const SFontAnswer& font,
                   std::vector<irr::video::ITexture*>& textures) {
    // Saved and restored so that textures the driver makes later keep its own setting.
    const bool mipMaps = driver->getTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS);
    driver->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, false);
    for (const SPictureAnswer& picture : font.pictures) {
        textures.push_back(BuildTexture(driver, picture));
        if (!textures.back()) break;
    }
    driver->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, mipMaps);
    // The loop stops at the first null texture, so only the last can be null; a font without
    // pictures succeeds.
    return textures.size() == font.pictures.size() && (textures.empty() || textures.back());
}

void FillSpriteBank(irr::gui::IGUISpriteBank* bank, const SFontAnswer& font,
                    const std::vector<irr::video::ITexture*>& textures) {
    // A texture of -1 adds an empty slot, so later indices stay in line with the answer's.
    for (std::int32_t texture : font.textures)
        bank->addTexture(texture < 0 ? nullptr : textures[static_cast<std::size_t>(texture)]);
    irr::core::array<irr::core::rect<s32>>& rectangles = bank->getPositions();
    // The bank is new and empty, so its rectangle and sprite indices match the answer's.
    rectangles.reallocate(static_cast<u32>(font.rectangles.size()));
    for (const SRectangleAnswer& r : font.rectangles)
        rectangles.push_back(irr::core::rect<s32>(r.left, r.top, r.right, r.bottom));
    irr::core::array<irr::gui::SGUISprite>& sprites = bank->getSprites();
    sprites.reallocate(static_cast<u32>(font.sprites.size()));
    for (const SSpriteAnswer& answer : font.sprites) {
        irr::gui::SGUISprite sprite;
        sprite.frameTime = answer.frameTime;
        sprite.Frames.reallocate(static_cast<u32>(answer.frames.size()));
        for (const irr::gui::SGUISpriteFrame& frame : answer.frames)
            sprite.Frames.push_back(frame);
        sprites.push_back(sprite);
    }
}

}  // namespace

irr::gui::IGUIFont* BuildFont(irr::gui::IGUIEnvironment* environment, const SFontAnswer& font,
                              std::string& reason) {
    // A null environment is refused as having no driver.
    irr::video::IVideoDriver* driver = environment ? environment->getVideoDriver() : nullptr;
    if (!driver) {
        reason = "there is no driver to build the font with";
        return nullptr;
    }
    std::vector<irr::video::ITexture*> textures;
    if (!BuildTextures(driver, font, textures)) {
        reason = "a picture of the font could not be made into a texture";
        return nullptr;
    }
    irr::gui::IGUISpriteBank* bank = AddOwnSpriteBank(environment);
    if (!bank) {
        reason = "the font's sprite bank could not be made";
        return nullptr;
    }
    FillSpriteBank(bank, font, textures);
    // CAnswerFont grabs the driver and the bank; the font comes with one reference, the caller's.
    return new CAnswerFont(driver, bank, font);
}

}  // namespace kove
