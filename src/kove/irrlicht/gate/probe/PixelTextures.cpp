#include "kove/irrlicht/gate/probe/PixelTextures.h"

namespace kove {

namespace {

// A texture over an A8R8G8B8 image of the picture's own size.
class CPixelTexture : public irr::video::ITexture {
public:
    CPixelTexture(irr::video::IImage* image, const irr::io::path& name) : ITexture(name), image_(image) {}
    ~CPixelTexture() override { image_->drop(); }

    void* lock(irr::video::E_TEXTURE_LOCK_MODE, irr::u32 mipmapLevel) override {
        return mipmapLevel == 0 ? image_->lock() : nullptr;
    }
    void unlock() override { image_->unlock(); }
    const irr::core::dimension2d<irr::u32>& getOriginalSize() const override {
        return image_->getDimension();
    }
    const irr::core::dimension2d<irr::u32>& getSize() const override { return image_->getDimension(); }
    irr::video::E_DRIVER_TYPE getDriverType() const override { return irr::video::EDT_NULL; }
    irr::video::ECOLOR_FORMAT getColorFormat() const override { return image_->getColorFormat(); }
    irr::u32 getPitch() const override { return image_->getPitch(); }
    void regenerateMipMapLevels(void*) override {}

private:
    irr::video::IImage* image_;
};

}  // namespace

// CNullDriver::createDeviceDependentTexture(IImage*, const io::path&, void*), called by
// the null driver with itself first.
irr::video::ITexture*
MakePixelTexture(void* driver, irr::video::IImage* image, const irr::io::path& name, void* mipmapData) __asm__(
    "_ZN3irr5video11CNullDriver28createDeviceDependentTextureEPNS0_6IImageERKNS_4core6stringIcNS4_"
    "12irrAllocatorIcEEEEPv");

irr::video::ITexture* MakePixelTexture(void* driver, irr::video::IImage* image, const irr::io::path& name,
                                       void*) {
    if (!image) return nullptr;
    // The null driver's IVideoDriver is its first base, at the object's own address.
    auto* videoDriver = static_cast<irr::video::IVideoDriver*>(driver);
    irr::video::IImage* pixels = videoDriver->createImage(irr::video::ECF_A8R8G8B8, image->getDimension());
    if (!pixels) return nullptr;
    // As the OpenGL driver fills its texture's image from a picture of the same size.
    image->copyTo(pixels);
    return new CPixelTexture(pixels, name);
}

bool DriverKeepsPixels(irr::video::IVideoDriver* driver) {
    irr::video::IImage* image =
        driver->createImage(irr::video::ECF_A8R8G8B8, irr::core::dimension2d<irr::u32>(1, 1));
    if (!image) return false;
    image->setPixel(0, 0, irr::video::SColor(0x12345678));
    const irr::io::path name = "<kove pixel check>";
    irr::video::ITexture* texture = driver->addTexture(name, image);
    image->drop();
    if (!texture) return false;
    bool keeps = false;
    if (texture->getColorFormat() == irr::video::ECF_A8R8G8B8) {
        if (const auto* pixel = static_cast<const irr::u32*>(texture->lock(irr::video::ETLM_READ_ONLY))) {
            keeps = *pixel == 0x12345678u;
            texture->unlock();
        }
    }
    driver->removeTexture(texture);
    return keeps;
}

}  // namespace kove
