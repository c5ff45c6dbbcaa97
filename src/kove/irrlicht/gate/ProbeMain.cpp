// kove_irrlicht_probe <request> <CPU seconds> <memory bytes> <path> [<archive>...]
//
// Loads one media file as the Irrlicht engine would (MediaLoad.h), over Irrlicht's null
// driver, with the zip archives the engine had added added first, and ends with 0 when it loaded or with one
// of the codes of MediaProbe.h. Every picture is checked before a decoder reads it (PictureLoader.h). Its
// heap guards every block (CheckedHeap.h): once loaded, everything is released and the heap looked at, so a
// load that wrote outside a block without crashing is refused too. The CPU
// time is limited here; the memory too, unless built with AddressSanitizer, whose shadow memory takes
// terabytes of address space: the engine watches the probe's memory itself.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kove/irrlicht/gate/CheckedHeap.h"
#include "kove/irrlicht/gate/CheckedMediaFile.h"
#include "kove/irrlicht/gate/MediaLoad.h"
#include "kove/irrlicht/gate/MediaProbe.h"
#include "kove/irrlicht/gate/PictureLoader.h"

#if defined(__SANITIZE_ADDRESS__)
#define KOVE_PROBE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOVE_PROBE_ASAN 1
#endif
#endif

#ifdef KOVE_PROBE_ASAN
// The probe leaves by _exit once it knows its answer; what it still holds is no leak.
// A crash ends it by its signal, as without the sanitizer.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
}
#endif

namespace {

using namespace kove;

void Limit(int cpuSeconds, unsigned long long memoryBytes) {
    const rlim_t cpu = static_cast<rlim_t>(cpuSeconds);
    const rlimit cpuLimit{cpu, cpu + 1};
    setrlimit(RLIMIT_CPU, &cpuLimit);
#ifndef KOVE_PROBE_ASAN
    // Room for the program and its libraries besides what the load takes.
    const rlim_t address = static_cast<rlim_t>(memoryBytes) * 2;
    const rlimit addressLimit{address, address};
    setrlimit(RLIMIT_AS, &addressLimit);
#else
    (void)memoryBytes;
#endif
}

// A picture that failed its check refuses the whole request at once: it is not to
// reach a decoder in the engine either. Why goes to the engine on kProbeReasonFd.
void RefusePicture(const std::string& name, const std::string& reason) {
    const std::string said = "the picture " + name + " is damaged: " + reason;
    const ssize_t written = write(kProbeReasonFd, said.data(), said.size());
    (void)written;
    _exit(kProbeBadPicture);
}

int ProbeMesh(irr::IrrlichtDevice* device, const std::string& path) {
    std::string reason;
    irr::io::IFileArchive* archive = nullptr;
    irr::io::IReadFile* file = OpenMeshFile(device->getFileSystem(), path, archive, reason);
    if (!file) return kProbeRefused;
    irr::scene::IAnimatedMesh* mesh = ReadMesh(device->getSceneManager(), file, reason);
    file->drop();
    if (!mesh) {
        if (reason == "no vertex in it") return kProbeEmpty;
        if (reason == kStrayTriangles) return kProbeBadTriangles;
        return reason == "Irrlicht cannot read it" ? kProbeNotRead : kProbeNoLoader;
    }
    TouchMesh(mesh);
    mesh->drop();
    return 0;
}

int ProbeTexture(irr::IrrlichtDevice* device, const std::string& path) {
    irr::video::IVideoDriver* driver = device->getVideoDriver();
    driver->setTextureCreationFlag(irr::video::ETCF_ALWAYS_32_BIT, true);
    return driver->getTexture(path.c_str()) ? 0 : kProbeNotRead;
}

int ProbeFont(irr::IrrlichtDevice* device, const std::string& path) {
    irr::gui::IGUIFont* font = device->getGUIEnvironment()->getFont(path.c_str());
    if (!font) return kProbeNotRead;
    TouchFont(font);
    return 0;
}

int Probe(char request, irr::IrrlichtDevice* device, const std::string& path) {
    switch (static_cast<EMediaRequest>(request)) {
    case EMediaRequest::kMesh:
        return ProbeMesh(device, path);
    case EMediaRequest::kTexture:
        return ProbeTexture(device, path);
    case EMediaRequest::kFont:
        return ProbeFont(device, path);
    }
    return kProbeBadCall;
}

// A block released with damaged guards ends the probe at once.
void EndDamaged() {
    _exit(kProbeDamagedMemory);
}

// Ends a request: the device dropped, and with it all the load made, then every block
// left looked at. A load that wrote outside a block is refused whatever it answered.
int ReleaseAndCheck(irr::IrrlichtDevice* device, int result) {
    if (device) device->drop();
    return HeapIsWhole() ? result : kProbeDamagedMemory;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::string(argv[1]).size() != 1) return kProbeBadCall;
    OnHeapDamage(&EndDamaged);
    Limit(std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10));
    int result = kProbeFailed;
    irr::IrrlichtDevice* device = nullptr;
    try {
        irr::SIrrlichtCreationParameters parameters;
        parameters.DriverType = irr::video::EDT_NULL;
        parameters.LoggingLevel = irr::ELL_NONE;
        device = irr::createDeviceEx(parameters);
        if (!device) _exit(kProbeNoDevice);
        AddPictureCheck(device, &RefusePicture);
        for (int i = 5; i < argc; ++i) {
            std::string reason;
            AddCheckedArchive(device->getFileSystem(), argv[i], reason);
        }
        result = Probe(argv[1][0], device, argv[4]);
    } catch (...) {
        result = kProbeFailed;
    }
    result = ReleaseAndCheck(device, result);
    std::fflush(nullptr);
    _exit(result);
}
