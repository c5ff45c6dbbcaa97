/*
 * Makes a driver texture from a decoded picture. If the driver already holds a texture under the
 * picture's name, that texture is reused and the pixels are ignored.
 */
#include "kove/irrlicht/gate/engine/TextureBuilding.h"

namespace kove {

irr::video::ITexture* BuildTexture(irr::video::IVideoDriver* driver, const SPictureAnswer& picture) {
    const irr::io::path name = picture.name.c_str();
    if (irr::video::ITexture* known = driver->findTexture(name)) return known;
    // The driver copies the pixels (it does not keep ours).
    irr::video::IImage* image =
        driver->createImageFromData(irr::video::ECF_A8R8G8B8, {picture.width, picture.height},
                                    const_cast<std::uint32_t*>(picture.pixels.data()), false, false);
    if (!image) return nullptr;
    irr::video::ITexture* texture = driver->addTexture(name, image);
    // The driver's texture no longer needs the image, so dropping it here frees it. The texture
    // returned belongs to the driver.
    image->drop();
    return texture;
}

}  // namespace kove
