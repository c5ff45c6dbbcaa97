/*
 * The Irrlicht back-end of the engine interface opens an Irrlicht device on the first driver that
 * starts, finds media through its folder list, and loads meshes and fonts by a checked
 * decode-and-build path with per-name caches. It keeps every camera, light, mesh and font it hands
 * out in lists and deletes them from there. Most public methods run inside Wrapped; those needing
 * the device first call RequireDevice, or RequireStarted, which also makes the driver's context
 * current. The device feeds receiver_ with input while IsRunning pumps it. DrawScene settles and
 * activates a camera, aims manual cameras, draws, and flushes font queues before ending the frame.
 */
#include "kove/irrlicht/CIrrlichtEngine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <utility>

#include "kove/MethodWrap.h"
#include "kove/OwnedList.h"
#include "kove/irrlicht/CIrrlichtCamera.h"
#include "kove/irrlicht/CIrrlichtFont.h"
#include "kove/irrlicht/CIrrlichtLight.h"
#include "kove/irrlicht/CIrrlichtMesh.h"
#include "kove/irrlicht/IrrlichtContext.h"
#include "kove/irrlicht/IrrlichtEngineFactory.h"
#include "kove/irrlicht/XServerHold.h"
#include "kove/irrlicht/gate/engine/CheckedAnswer.h"
#include "kove/irrlicht/gate/engine/FontBuilding.h"
#include "kove/irrlicht/gate/engine/FontDecoding.h"
#include "kove/irrlicht/gate/engine/MediaProbe.h"
#include "kove/irrlicht/gate/engine/MeshBuilding.h"
#include "kove/irrlicht/gate/engine/MeshDecoding.h"
#include "kove/irrlicht/gate/engine/RefusedFile.h"
#include "kove/irrlicht/gate/format/MediaLoad.h"
#include "plat/os/FileSystem.h"

namespace kove {

using irr::core::vector3df;

namespace {

// Passed with each method name to CallWrapped.
const char* const kClassName = "CIrrlichtEngine";
// Given to the window once a device opens; SetWindowCaption replaces it later.
const wchar_t* const kCaption = L"Kov-Engine (Irrlicht)";
// Vertical field of view of every camera, in radians.
constexpr float kFieldOfView = 0.92397058f;
// First-person camera speeds: degrees per window of mouse movement, units per millisecond.
constexpr float kFPSRotateSpeed = 100.0f;
// 200 units per second, given per millisecond: 0.2.
constexpr float kFPSMoveSpeed = 200.0f / 1000.0f;
// Orbiting camera speeds.
constexpr float kOrbitRotateSpeed = -150.0f;
constexpr float kOrbitZoomSpeed = 20.0f;
constexpr float kOrbitTranslationSpeed = 150.0f;

// Binds this class's name and file to CallWrapped and forwards the body; decltype(auto) passes
// back the bool and pointer results of the lambdas unchanged.
template <class Body>
decltype(auto) Wrapped(const char* method, Body&& body) {
    return CallWrapped(kClassName, method, __FILE__, std::forward<Body>(body));
}

// Folders are kept ending in a backslash so FindMediaFile can join folder and name directly, and
// RemoveMediaFolder compares the same form: "media" becomes "media\", "media\" stays, and an empty
// folder stays empty, meaning the name as given.
std::string WithBackslash(const std::string& folder) {
    if (folder.empty() || folder.back() == '\\') return folder;
    return folder + '\\';
}

// What a name names: nothing, a folder, or a file of another kind (a FIFO or a device
// too, which the load refuses with its line).
enum class EFound { kNothing, kFolder, kFile };

// Any failed stat, whether the name is missing or unreadable, answers kNothing.
EFound Found(const std::string& path) {
    struct stat status {};
    // A name without a backslash is native already, and needs no copy.
    const bool native = path.find('\\') == std::string::npos;
    if (stat(native ? path.c_str() : plat::os::NativePath(path).c_str(), &status) != 0)
        return EFound::kNothing;
    return S_ISDIR(status.st_mode) ? EFound::kFolder : EFound::kFile;
}

// A mesh nothing animates is uploaded to the card once and drawn from there; an
// animated one (MD2, animated .x) is rewritten every frame, so it stays in memory.
void UseStaticBuffers(irr::scene::IAnimatedMesh* mesh) {
    // More than one frame means something animates the mesh; a one-frame mesh is marked for static
    // hardware buffers.
    if (mesh->getFrameCount() > 1) return;
    mesh->setHardwareMappingHint(irr::scene::EHM_STATIC);
}

// A driver's name in the error that says why it did not start.
std::string DriverName(irr::video::E_DRIVER_TYPE driver) {
    // Used only in OpenDevice's failure message; a driver type not listed shows its number, such
    // as "Driver 7".
    switch (driver) {
    case irr::video::EDT_NULL:
        return "Null";
    case irr::video::EDT_SOFTWARE:
        return "Software";
    case irr::video::EDT_BURNINGSVIDEO:
        return "Burning's Video";
    case irr::video::EDT_DIRECT3D8:
        return "Direct3D 8";
    case irr::video::EDT_DIRECT3D9:
        return "Direct3D 9";
    case irr::video::EDT_OPENGL:
        return "OpenGL";
    default:
        return "Driver " + std::to_string(static_cast<int>(driver));
    }
}

}  // namespace

// The engine is made on the heap; Delete ends it by deleting itself.
I3DEngine* NewIrrlichtEngine() {
    return new CIrrlichtEngine();
}

// The folder keeps its final separator and the extension its dot: "media\tree.x" gives "media\",
// "tree", ".x". With no slash a colon ends the folder: "c:tree.x" gives "c:", "tree", ".x". A dot
// before the base name counts for nothing: "v1.2\tree" gives "v1.2\", "tree" and an empty
// extension.
void SplitMediaPath(const std::string& path, std::string& folder, std::string& baseName,
                    std::string& extension) {
    std::string::size_type slash = path.find_last_of("\\/");
    if (slash == std::string::npos) slash = path.find_last_of(':');
    const std::string::size_type baseStart = slash == std::string::npos ? 0 : slash + 1;
    folder = path.substr(0, baseStart);
    const std::string::size_type dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < baseStart) {
        baseName = path.substr(baseStart);
        extension.clear();
        return;
    }
    baseName = path.substr(baseStart, dot - baseStart);
    extension = path.substr(dot);
}

// The order in which StartWindowed tries drivers; the static list is built on first use.
const std::vector<irr::video::E_DRIVER_TYPE>& CIrrlichtEngine::WindowedDrivers() {
    static const std::vector<irr::video::E_DRIVER_TYPE> drivers = {
        irr::video::EDT_DIRECT3D9, irr::video::EDT_DIRECT3D8, irr::video::EDT_OPENGL,
        irr::video::EDT_BURNINGSVIDEO};
    return drivers;
}

CIrrlichtEngine::CIrrlichtEngine() = default;

// A CKovException from the teardown is printed to standard error instead of leaving the
// destructor.
CIrrlichtEngine::~CIrrlichtEngine() {
    try {
        Wrapped("~CIrrlichtEngine", [this] { DeleteEverything(); });
    } catch (const CKovException& error) {
        std::cerr << error.BoxText() << '\n';
    }
}

// Wrappers go before the Irrlicht objects under them: the font wrappers before the cached GUI
// fonts are dropped, and every list before the device is dropped. The member pointers are cleared
// last so RequireDevice then refuses.
void CIrrlichtEngine::DeleteEverything() {
    // Irrlicht releases its textures and buffers on whatever context is current.
    UseDriverContext(driver_);
    // defaultFont_ was pushed onto fonts_ when the device opened, so DeleteAll has deleted it; the
    // pointer is only cleared.
    DeleteAll(fonts_);
    defaultFont_ = nullptr;
    DeleteAll(cameras_);
    DeleteAll(lights_);
    DeleteAll(meshes_);
    // Each cached GUI font gives up the reference the cache held since CachedOrAnsweredFont stored
    // it.
    for (const auto& [name, font] : fontsByName_)
        font->drop();
    fontsByName_.clear();
    if (device_) {
        // Level archives that CachedOrAnsweredMesh added are forgotten while the device's file
        // system still exists.
        CMediaProbe::Shared().ForgetLevelArchives(device_->getFileSystem());
        ForgetDriverContext(driver_);
        device_->drop();
        NoteDeviceChangedContext();
        device_ = nullptr;
    }
    driver_ = nullptr;
    sceneManager_ = nullptr;
    guiEnvironment_ = nullptr;
}

// Enough for work that may never touch the driver, such as a mesh the cache already holds.
void CIrrlichtEngine::RequireDevice() const {
    if (!device_) throw CKovException("Engine not started", __FILE__, __LINE__);
}

void CIrrlichtEngine::RequireStarted() const {
    RequireDevice();
    // What follows may create GL objects (textures, buffers) or draw.
    UseDriverContext(driver_);
}

bool CIrrlichtEngine::StartFullscreen(int, int) {
    KOVE_REFUSE("Fullscreen not supported for Irrlicht devices");
}

void CIrrlichtEngine::StartWindowed(int width, int height) {
    Wrapped("StartWindowed", [&] { OpenDevice(WindowedDrivers(), width, height); });
}

// Like StartWindowed with the caller's driver order; its errors carry the method name
// "StartWindowed".
void CIrrlichtEngine::StartWithDrivers(const std::vector<irr::video::E_DRIVER_TYPE>& drivers, int width,
                                       int height) {
    Wrapped("StartWindowed", [&] { OpenDevice(drivers, width, height); });
}

// A second start and a non-positive size are refused before any window opens. Drivers are tried in
// the order given, skipping those this Irrlicht lacks; the first device made wins, and each
// failure adds a line "Name: log" to the message raised when none starts.
void CIrrlichtEngine::OpenDevice(const std::vector<irr::video::E_DRIVER_TYPE>& drivers, int width,
                                 int height) {
    if (device_) throw CKovException("Engine already started", __FILE__, __LINE__);
    if (width <= 0 || height <= 0) throw CKovException("Invalid window size", __FILE__, __LINE__);
    irr::SIrrlichtCreationParameters parameters;
    parameters.WindowSize =
        irr::core::dimension2d<irr::u32>(static_cast<irr::u32>(width), static_cast<irr::u32>(height));
    parameters.Bits = 16;
    parameters.Fullscreen = false;
    parameters.Stencilbuffer = false;
    parameters.Vsync = false;
    parameters.EventReceiver = &receiver_;
    // The console is the program's: Irrlicht's warnings and errors while a driver starts
    // are kept by the receiver, to say why when none starts; after that Irrlicht is silent.
    parameters.LoggingLevel = irr::ELL_WARNING;
    std::string reasons;
    // A driver that fails closes its display connection: were it the program's only one,
    // the X server could reset and drop the next driver's.
    std::optional<XServerHold> hold;
    // Only needed when a later driver could still be tried after one fails.
    if (drivers.size() > 1) hold.emplace();
    for (irr::video::E_DRIVER_TYPE driver : drivers) {
        // A driver this Irrlicht was built without would still open and close a window
        // (and a display connection) before failing: not tried at all.
        if (!irr::IrrlichtDevice::isDriverSupported(driver)) continue;
        parameters.DriverType = driver;
        // Collecting starts before each attempt and TakeLog empties it after, so each failure line
        // carries only that driver's log.
        receiver_.CollectLog();
        device_ = irr::createDeviceEx(parameters);
        const std::string log = receiver_.TakeLog();
        // Noted after every attempt, a failed one too, since making a device can change the
        // current context.
        NoteDeviceChangedContext();
        if (device_) break;
        reasons += "\n" + DriverName(driver) + ": " + (log.empty() ? "no reason given\n" : log);
    }
    if (!device_) {
        // Drops the final character, which for the fallback entry is its newline, so the message
        // does not end on an empty line.
        if (!reasons.empty()) reasons.pop_back();
        throw CKovException("No Irrlicht video driver could be started" + reasons, __FILE__, __LINE__);
    }
    device_->getLogger()->setLogLevel(irr::ELL_NONE);
    device_->setWindowCaption(kCaption);
    driver_ = device_->getVideoDriver();
    // Recorded so UseDriverContext can make this driver's context current before later GL work.
    RememberDriverContext(driver_);
    sceneManager_ = device_->getSceneManager();
    guiEnvironment_ = device_->getGUIEnvironment();
    // The built-in font is wrapped and listed in fonts_, so DrawScene flushes its queue and
    // DeleteEverything deletes it.
    defaultFont_ = new CIrrlichtFont(guiEnvironment_->getBuiltInFont());
    fonts_.push_back(defaultFont_);
    receiver_.Initialise(device_->getCursorControl());
    driver_->setTextureCreationFlag(irr::video::ETCF_ALWAYS_32_BIT, true);
    // Every mesh marked for hardware buffers gets them, however few its vertices.
    driver_->setMinHardwareBufferVertexCount(0);
    // The first GetFrameTime measures from the moment the device opened.
    lastCounter_ = std::chrono::steady_clock::now();
}

// Nothing of the engine may be used after this call; the lambda touches no member after the
// delete.
void CIrrlichtEngine::Delete() {
    Wrapped("Delete", [this] { delete this; });
}

// After closeDevice the device's run answers false, so the next IsRunning reports false.
void CIrrlichtEngine::Stop() {
    Wrapped("Stop", [this] {
        if (device_) device_->closeDevice();
    });
}

// Without a device answers false. Each call pumps the device's events into receiver_; StartPump
// before run and TakePendingError after bracket the events of this pump.
bool CIrrlichtEngine::IsRunning() {
    return Wrapped("IsRunning", [this] {
        if (!device_) return false;
        UseDriverContext(driver_);  // a resized window sets the driver's viewport
        receiver_.StartPump();
        const bool running = device_->run();
        receiver_.TakePendingError();
        return running;
    });
}

bool CIrrlichtEngine::IsActive() {
    return device_ && device_->isWindowActive();
}

// Direct3D drivers give their HWND; every other driver but the null one is read as an X11 window
// id, cast to a pointer.
void* CIrrlichtEngine::GetWindowHandle() {
    if (!driver_) return nullptr;
    const irr::video::SExposedVideoData& data = driver_->getExposedVideoData();
    switch (driver_->getDriverType()) {
    case irr::video::EDT_DIRECT3D9:
        return data.D3D9.HWnd;
    case irr::video::EDT_DIRECT3D8:
        return data.D3D8.HWnd;
    case irr::video::EDT_NULL:
        return nullptr;
    default:
        return reinterpret_cast<void*>(data.OpenGLLinux.X11Window);
    }
}

int CIrrlichtEngine::GetWidth() {
    return driver_ ? static_cast<int>(driver_->getScreenSize().Width) : 0;
}
int CIrrlichtEngine::GetHeight() {
    return driver_ ? static_cast<int>(driver_->getScreenSize().Height) : 0;
}

// The same folder may be added twice; RemoveMediaFolder removes only the first match.
void CIrrlichtEngine::AddMediaFolder(const std::string& folder) {
    Wrapped("AddMediaFolder", [&] { mediaFolders_.push_back(WithBackslash(folder)); });
}

bool CIrrlichtEngine::RemoveMediaFolder(const std::string& folder) {
    return Wrapped("RemoveMediaFolder", [&] {
        const std::string wanted = WithBackslash(folder);
        for (auto it = mediaFolders_.begin(); it != mediaFolders_.end(); ++it) {
            if (*it != wanted) continue;
            mediaFolders_.erase(it);
            return true;
        }
        return false;
    });
}

void CIrrlichtEngine::ClearMediaFolders() {
    Wrapped("ClearMediaFolders", [this] { mediaFolders_.clear(); });
}

// Tries the name as given, then each folder in the order added. With folders "a\" and "b\", where
// "a\x.x" is a folder and "b\x.x" a file, the answer is "b\x.x"; with no file the first folder
// found is returned, and an empty string when nothing exists.
std::string CIrrlichtEngine::FindMediaFile(const std::string& fileName) const {
    // A file comes before a folder of the name; a folder is found (and refused) when there
    // is nothing else.
    std::string folderFound;
    const EFound asGiven = Found(fileName);
    if (asGiven == EFound::kFile) return fileName;
    if (asGiven == EFound::kFolder) folderFound = fileName;
    for (const std::string& folder : mediaFolders_) {
        const EFound found = Found(folder + fileName);
        if (found == EFound::kFile) return folder + fileName;
        if (found == EFound::kFolder && folderFound.empty()) folderFound = folder + fileName;
    }
    return folderFound;
}

// Each call makes a new mesh wrapper, even when the Irrlicht mesh came from the cache; null when
// no file is found or the file is refused.
IMesh* CIrrlichtEngine::LoadMesh(const std::string& fileName) {
    return Wrapped("LoadMesh", [&]() -> IMesh* {
        // A mesh the cache answers needs no GL context: only a build takes the driver's.
        RequireDevice();
        const std::string path = FindMediaFile(fileName);
        if (path.empty()) return nullptr;
        irr::scene::IAnimatedMesh* mesh = CachedOrAnsweredMesh(path);
        if (!mesh) return nullptr;
        std::string folder, baseName, extension;
        SplitMediaPath(path, folder, baseName, extension);
        auto* result =
            new CIrrlichtMesh(driver_, sceneManager_, mesh, std::move(baseName), std::move(folder));
        meshes_.push_back(result);
        return result;
    });
}

// The cache key is the level name when LevelNameOf finds one, else the native path. A hit returns
// before any context switch or decode; otherwise CheckedAnswer decodes the file, and a refusal
// answers null.
irr::scene::IAnimatedMesh* CIrrlichtEngine::CachedOrAnsweredMesh(const std::string& path) {
    const std::string native = plat::os::NativePath(path);
    const std::string level = LevelNameOf(native);
    // The name Irrlicht's getMesh would be given, and keeps the mesh under.
    const std::string& name = level.empty() ? native : level;
    irr::scene::IMeshCache* cache = sceneManager_->getMeshCache();
    if (irr::scene::IAnimatedMesh* cached = cache->getMeshByName(name.c_str())) return cached;
    // The build makes textures on the driver's context.
    UseDriverContext(driver_);
    irr::io::IFileSystem* fileSystem = device_->getFileSystem();
    SMeshAnswer answer;
    if (!CheckedAnswer(EMediaRequest::kMesh, "mesh", path, native, fileSystem, &DecodeMesh, answer))
        return nullptr;
    irr::scene::IAnimatedMesh* mesh = BuildMesh(sceneManager_, answer);
    UseStaticBuffers(mesh);
    // Kept for the life of the device, as Irrlicht's getMesh keeps it.
    cache->addMesh(name.c_str(), mesh);
    // The cache now holds the only reference taken here, so the pointer returned stays valid while
    // the cache keeps the mesh.
    mesh->drop();
    // The level's archive stays added, once per name, as Irrlicht's file system holds it.
    if (!level.empty())
        CMediaProbe::Shared().AddLevelArchive(fileSystem,
                                              fileSystem->getAbsolutePath(native.c_str()).c_str());
    return mesh;
}

// Null and unlisted meshes raise; only the wrapper is deleted, the Irrlicht mesh stays in the
// cache.
void CIrrlichtEngine::RemoveMesh(IMesh* mesh) {
    Wrapped("RemoveMesh", [&] {
        if (!mesh) throw CKovException("Attempt to remove null mesh", __FILE__, __LINE__);
        if (!DeleteEntry(meshes_, mesh)) throw CKovException("Mesh not found", __FILE__, __LINE__);
    });
}

ICamera* CIrrlichtEngine::CreateCamera(int type, float x, float y, float z) {
    return Wrapped("CreateCamera", [&]() -> ICamera* {
        RequireStarted();
        if (type < kManual || type > kOrbit) throw CKovException("Invalid camera type", __FILE__, __LINE__);
        return MakeCamera(type, vector3df(x, y, z));
    });
}

// A manual camera starts aimed 100 units along +Z from its position; first-person and orbit
// cameras are made at the origin and then moved there. Every camera gets the same field of view.
CIrrlichtCamera* CIrrlichtEngine::MakeCamera(int type, const vector3df& position) {
    irr::scene::ICameraSceneNode* node = nullptr;
    switch (type) {
    case kManual:
        node = sceneManager_->addCameraSceneNode(nullptr, position, position + vector3df(0.0f, 0.0f, 100.0f),
                                                 -1);
        break;
    case kFPS:
        node = sceneManager_->addCameraSceneNodeFPS(nullptr, kFPSRotateSpeed, kFPSMoveSpeed, -1, nullptr, 0);
        if (node) node->setPosition(position);
        break;
    // Only kOrbit reaches here, since CreateCamera refused types outside kManual to kOrbit.
    default:
        node = sceneManager_->addCameraSceneNodeMaya(nullptr, kOrbitRotateSpeed, kOrbitZoomSpeed,
                                                     kOrbitTranslationSpeed, -1);
        if (node) node->setPosition(position);
        break;
    }
    if (!node) return nullptr;
    node->setFOV(kFieldOfView);
    auto* camera = new CIrrlichtCamera(type, sceneManager_, node);
    cameras_.push_back(camera);
    return camera;
}

// Deleting a camera that was active leaves the scene with none; the most recently created
// remaining camera is then made active.
void CIrrlichtEngine::RemoveCamera(ICamera* camera) {
    Wrapped("RemoveCamera", [&] {
        if (!camera) throw CKovException("Attempt to remove null camera", __FILE__, __LINE__);
        if (!DeleteEntry(cameras_, camera)) throw CKovException("Camera not found", __FILE__, __LINE__);
        if (!sceneManager_->getActiveCamera() && !cameras_.empty())
            sceneManager_->setActiveCamera(cameras_.back()->CameraNode());
    });
}

void CIrrlichtEngine::SetAmbientLight(float red, float green, float blue) {
    Wrapped("SetAmbientLight", [&] {
        RequireStarted();
        // The scene manager hands its ambient light to the driver every frame.
        sceneManager_->setAmbientLight(irr::video::SColorf(red, green, blue, 1.0f));
    });
}

ILight* CIrrlichtEngine::CreatePointLight(float x, float y, float z, float red, float green, float blue,
                                          float radius) {
    return Wrapped("CreatePointLight", [&]() -> ILight* {
        RequireStarted();
        const irr::video::SColorf colour(red, green, blue, 1.0f);
        irr::scene::ILightSceneNode* node =
            sceneManager_->addLightSceneNode(nullptr, vector3df(x, y, z), colour, radius, -1);
        if (!node) return nullptr;
        // The specular colour is set to the diffuse colour passed in.
        node->getLightData().SpecularColor = colour;
        auto* light = new CIrrlichtLight(1, sceneManager_, node);
        lights_.push_back(light);
        return light;
    });
}

void CIrrlichtEngine::RemoveLight(ILight* light) {
    Wrapped("RemoveLight", [&] {
        if (!light) throw CKovException("Attempt to remove null light", __FILE__, __LINE__);
        if (!DeleteEntry(lights_, light)) throw CKovException("Light not found", __FILE__, __LINE__);
    });
}

ISprite* CIrrlichtEngine::CreateSprite(const std::string&, float, float, float) {
    KOVE_REFUSE("Sprites are not supported for Irrlicht devices");
}

void CIrrlichtEngine::RemoveSprite(ISprite*) {
    KOVE_REFUSE("Sprites are not supported for Irrlicht devices");
}

// Null picks the first camera created, or null when there is none; a camera not in the list
// raises.
CIrrlichtCamera* CIrrlichtEngine::DrawingCamera(ICamera* camera) const {
    if (!camera) return cameras_.empty() ? nullptr : cameras_.front();
    for (CIrrlichtCamera* c : cameras_)
        if (static_cast<ICamera*>(c) == camera) return c;
    throw CKovException("Camera not found", __FILE__, __LINE__);
}

// The clip planes are settled before the camera is activated, so conflicting planes raise before
// anything is drawn. Only manual cameras are aimed here; first-person and orbit cameras move by
// their own Irrlicht animators. The frame is cleared to grey 200, 200, 200.
void CIrrlichtEngine::DrawScene(ICamera* drawingCamera) {
    Wrapped("DrawScene", [&] {
        RequireStarted();
        if (CIrrlichtCamera* chosen = DrawingCamera(drawingCamera)) {
            chosen->SettleClipPlanes();
            sceneManager_->setActiveCamera(chosen->CameraNode());
        }
        for (CIrrlichtCamera* camera : cameras_)
            if (camera->GetType() == kManual) camera->Update();
        driver_->beginScene(true, true, irr::video::SColor(0, 200, 200, 200));
        sceneManager_->drawAll();
        guiEnvironment_->drawAll();
        // Every font is flushed and the frame finished even when a queue held a bad
        // request, so the next frame starts clean; the first error is raised after.
        std::optional<CKovException> error;
        // Fonts flush after the scene and the GUI, so their text lands on top.
        for (CIrrlichtFont* font : fonts_) {
            try {
                font->FlushDrawRequests();
            } catch (const CKovException& bad) {
                if (!error) error = bad;
            }
        }
        driver_->endScene();
        if (error) throw *error;
    });
}

// Ignored while no device is open.
void CIrrlichtEngine::SetWindowCaption(const std::string& caption) {
    if (device_) device_->setWindowCaption(WidenText(caption).c_str());
}

IFont* CIrrlichtEngine::GetDefaultFont() {
    return defaultFont_;
}

IFont* CIrrlichtEngine::CreateFont(const std::string& fontFace, int) {
    return Wrapped("CreateFont", [&]() -> IFont* {
        RequireStarted();
        const std::string path = FindMediaFile(fontFace);
        if (path.empty()) return nullptr;
        irr::gui::IGUIFont* guiFont = CachedOrAnsweredFont(path);
        if (!guiFont) return nullptr;
        auto* font = new CIrrlichtFont(guiFont);
        fonts_.push_back(font);
        return font;
    });
}

// Fonts are cached by Irrlicht's internal form of the native path, so each font file is built once
// and shared by every wrapper over it. A build that fails is reported through ReportRefusedFile
// and answers null.
irr::gui::IGUIFont* CIrrlichtEngine::CachedOrAnsweredFont(const std::string& path) {
    const std::string native = plat::os::NativePath(path);
    // Kept by name as Irrlicht's getFont keeps its fonts.
    const std::string name = irr::io::SNamedPath(native.c_str()).getInternalName().c_str();
    if (const auto found = fontsByName_.find(name); found != fontsByName_.end()) return found->second;
    SFontAnswer answer;
    if (!CheckedAnswer(EMediaRequest::kFont, "font", path, native, device_->getFileSystem(), &DecodeFont,
                       answer))
        return nullptr;
    std::string reason;
    irr::gui::IGUIFont* font = BuildFont(guiEnvironment_, answer, reason);
    if (!font) {
        ReportRefusedFile("font", path, reason);
        return nullptr;
    }
    fontsByName_.emplace(name, font);
    return font;
}

void CIrrlichtEngine::RemoveFont(IFont* font) {
    Wrapped("RemoveFont", [&] {
        if (!font) throw CKovException("Attempt to remove null font", __FILE__, __LINE__);
        // Taken before DeleteEntry deletes the wrapper; removing the default font leaves
        // GetDefaultFont answering null.
        const bool isDefault = font == defaultFont_;
        if (!DeleteEntry(fonts_, font)) throw CKovException("Font not found", __FILE__, __LINE__);
        if (isDefault) defaultFont_ = nullptr;
    });
}

bool CIrrlichtEngine::KeyHit(int key) {
    return receiver_.KeyHit(key);
}
bool CIrrlichtEngine::KeyHeld(int key) {
    return receiver_.KeyHeld(key);
}
bool CIrrlichtEngine::AnyKeyHit() {
    KOVE_REFUSE("AnyKey is not supported for Irrlicht devices");
}
bool CIrrlichtEngine::AnyKeyHeld() {
    KOVE_REFUSE("AnyKey is not supported for Irrlicht devices");
}

int CIrrlichtEngine::GetMouseX() {
    return receiver_.mouseX;
}
int CIrrlichtEngine::GetMouseY() {
    return receiver_.mouseY;
}
float CIrrlichtEngine::GetMouseWheel() {
    return receiver_.mouseWheel;
}

// Reading clears the count, so each call gives the movement since the previous one.
int CIrrlichtEngine::GetMouseMovementX() {
    const int movement = receiver_.mouseMovementX;
    receiver_.mouseMovementX = 0;
    return movement;
}

int CIrrlichtEngine::GetMouseMovementY() {
    const int movement = receiver_.mouseMovementY;
    receiver_.mouseMovementY = 0;
    return movement;
}

float CIrrlichtEngine::GetMouseWheelMovement() {
    const float movement = receiver_.mouseWheelMovement;
    receiver_.mouseWheelMovement = 0.0f;
    return movement;
}

// Does nothing when already capturing or without cursor control. The cursor is hidden and centred,
// and mouseX and mouseY take the centre with movements zeroed, so the jump to the centre is not
// read as movement.
void CIrrlichtEngine::StartMouseCapture() {
    irr::gui::ICursorControl* cursor = receiver_.cursorControl;
    if (receiver_.mouseCaptured || !cursor) return;
    savedCursorPosition_ = cursor->getPosition();
    cursor->setVisible(false);
    cursor->setPosition(0.5f, 0.5f);
    const irr::core::position2d<irr::s32> centre = cursor->getPosition();
    receiver_.mouseX = centre.X;
    receiver_.mouseY = centre.Y;
    receiver_.mouseMovementX = 0;
    receiver_.mouseMovementY = 0;
    receiver_.mouseCaptured = true;
}

// Puts the cursor back where StartMouseCapture found it and shows it again.
void CIrrlichtEngine::StopMouseCapture() {
    irr::gui::ICursorControl* cursor = receiver_.cursorControl;
    if (!receiver_.mouseCaptured || !cursor) return;
    cursor->setPosition(savedCursorPosition_);
    cursor->setVisible(true);
    receiver_.mouseCaptured = false;
}

// Seconds since the previous call, or since the device opened; calls 16 ms apart give 0.016.
// Without a device answers 0 and the clock is left alone.
float CIrrlichtEngine::GetFrameTime() {
    if (!device_) return 0.0f;
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - lastCounter_).count();
    lastCounter_ = now;
    return static_cast<float>(seconds);
}

}  // namespace kove
