#include "kove/irrlicht/gate/PictureLoader.h"

#include <sys/stat.h>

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

// An archive asked before the disk for every file Irrlicht opens by name: for a name
// that is there but is no regular file (a folder, a FIFO, a device) it serves 64 zero
// bytes, which every picture loader of Irrlicht's turns down after reading them whole.
// Opened from disk, a FIFO waits for a writer, and a folder gives the loaders nothing,
// so that they decide on header fields they never read.
class CNotAFileArchive : public irr::io::IFileArchive {
public:
    explicit CNotAFileArchive(irr::io::IFileSystem* fileSystem)
        : fileSystem_(fileSystem), files_(fileSystem->createEmptyFileList("", false, false)) {}
    ~CNotAFileArchive() override { files_->drop(); }

    irr::io::IReadFile* createAndOpenFile(const irr::io::path& filename) override {
        struct stat status;
        if (stat(filename.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return nullptr;
        return fileSystem_->createMemoryReadFile(const_cast<unsigned char*>(kZeros), sizeof kZeros, filename,
                                                 false);
    }
    irr::io::IReadFile* createAndOpenFile(irr::u32) override { return nullptr; }
    // Lists nothing, so that such a name does not count as a file Irrlicht has.
    const irr::io::IFileList* getFileList() const override { return files_; }

private:
    static constexpr unsigned char kZeros[64] = {};

    // The file system owns the archive: not grabbed.
    irr::io::IFileSystem* fileSystem_;
    irr::io::IFileList* files_;
};

}  // namespace

void AddPictureCheck(irr::IrrlichtDevice* device, PictureRefused refused) {
    irr::video::IVideoDriver* driver = device->getVideoDriver();
    CPictureCheckLoader* loader = new CPictureCheckLoader(driver, refused);
    driver->addExternalImageLoader(loader);
    loader->drop();
    // The file system takes over the reference: it does not grab an archive it is handed.
    CNotAFileArchive* archive = new CNotAFileArchive(device->getFileSystem());
    if (!device->getFileSystem()->addFileArchive(archive)) archive->drop();
}

}  // namespace kove
