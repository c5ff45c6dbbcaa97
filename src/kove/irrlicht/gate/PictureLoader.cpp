#include "kove/irrlicht/gate/PictureLoader.h"

#include <optional>
#include <string>

#include "kove/irrlicht/gate/CheckedMediaFile.h"
#include "kove/irrlicht/gate/PictureCheck.h"

namespace kove {

namespace {

class CPictureCheckLoader : public irr::video::IImageLoader {
public:
    CPictureCheckLoader(irr::video::IVideoDriver* driver, PictureRefused refused)
        : driver_(driver), refused_(refused) {}

    // Every file is looked at in Irrlicht's first round, by name, before any decoder.
    bool isALoadableFileExtension(const irr::io::path&) const override { return true; }
    // So the second round, by content, has nothing left for it.
    bool isALoadableFileFormat(irr::io::IReadFile*) const override { return false; }

    irr::video::IImage* loadImage(irr::io::IReadFile* file) const override {
        const std::string name = file->getFileName().c_str();
        const std::string reason = Fault(file);
        file->seek(0);
        if (reason.empty()) return nullptr;
        refused_(name, reason);
        irr::video::IImage* image =
            driver_->createImage(irr::video::ECF_A8R8G8B8, irr::core::dimension2d<irr::u32>(1, 1));
        if (image) image->fill(irr::video::SColor(255, 255, 255, 255));
        return image;
    }

private:
    // Why the file must not reach a decoder; empty when it may.
    static std::string Fault(irr::io::IReadFile* file) {
        const long size = file->getSize();
        if (size < 0 || static_cast<unsigned long>(size) > kMaxMediaFileSize)
            return "it is larger than " + std::to_string(kMaxMediaFileSize >> 20) + " MiB";
        std::string bytes(static_cast<std::size_t>(size), '\0');
        if (!file->seek(0)) return "it cannot be read";
        const irr::s32 read = file->read(bytes.data(), static_cast<irr::u32>(bytes.size()));
        if (read < 0) return "it cannot be read";
        bytes.resize(static_cast<std::size_t>(read));
        const std::optional<std::string> fault = PictureFault(
            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), file->getFileName().c_str());
        return fault ? *fault : std::string();
    }

    // The driver owns the loader: not grabbed.
    irr::video::IVideoDriver* driver_;
    PictureRefused refused_;
};

}  // namespace

void AddPictureCheck(irr::video::IVideoDriver* driver, PictureRefused refused) {
    CPictureCheckLoader* loader = new CPictureCheckLoader(driver, refused);
    driver->addExternalImageLoader(loader);
    loader->drop();
}

}  // namespace kove
