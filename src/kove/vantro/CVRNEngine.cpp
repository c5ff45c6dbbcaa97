/*
 * Implements the engine interface over the Vantro renderer. StartFullscreen or StartWindowed makes
 * the render device, then StartRenderer makes the input receiver, window, timer, managers, scene
 * manager and default font. ReleaseAll takes these down in dependency order, both on a failed
 * start and on destruction. Each mesh, camera, light, sprite and font handed to the program is
 * also kept in a per-kind list; the Remove calls look it up there and delete it, and ReleaseAll
 * deletes whatever remains. Public methods run their bodies through CallVantro, and most require a
 * started engine, which is marked by sceneManager_ being set.
 */
#include "kove/vantro/CVRNEngine.h"

#include <cstdint>
#include <deque>
#include <iostream>
#include <memory>

#include "kove/CKovException.h"
#include "kove/EngineType.h"
#include "kove/KoveTypes.h"
#include "kove/OwnedList.h"
#include "kove/vantro/CVRNCamera.h"
#include "kove/vantro/CVRNFont.h"
#include "kove/vantro/CVRNLight.h"
#include "kove/vantro/CVRNMesh.h"
#include "kove/vantro/CVRNSprite.h"
#include "kove/vantro/VantroMethodWrap.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/CInputReceiver.h"
#include "vrn/common/CLog.h"
#include "vrn/common/IOSTimer.h"
#include "vrn/common/IOSWindow.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/engine/ICamera.h"
#include "vrn/engine/ISceneManager.h"
#include "vrn/render/CWindowReceiver.h"
#include "vrn/render/IMesh.h"
#include "vrn/render/IMeshManager.h"
#include "vrn/render/IRenderDevice.h"
#include "vrn/render/IRenderManager.h"
#include "vrn/render/ITextureManager.h"

namespace kove {

namespace {

constexpr const char* kClassName = "CVRNEngine";
constexpr const char* kWindowTitle = "Kov-Engine (Kov-Vantro)";
// In fullscreen these fixed sizes are used for the window; the width and height the program asks
// for only choose the display mode.
constexpr int kFullscreenWindowWidth = 600;
constexpr int kFullscreenWindowHeight = 400;
constexpr unsigned kClearColour = 0xC0C0C0;
constexpr float kNearClip = 0.1f;
constexpr float kFarClip = 10000.0f;
constexpr float kCreationAspect = 1.33f;
constexpr float kCreationFOV = 1.0471976f;
constexpr float kFOVMin = 0.9239978f;
// ValidKey accepts 0 to 255. Any other code answers not hit and not held, without reaching the
// input receiver.
constexpr int kKeyCount = 256;

// The shared step of every Remove operation: takes object out of objects and deletes it.
template <class T, class I>
void RemoveFrom(std::list<T*>& objects, I* object, const char* nullMessage, const char* notFoundMessage) {
    // A null object raises nullMessage before the list is searched. When DeleteEntry answers
    // false, such as for an object not in this list, notFoundMessage is raised.
    if (object == nullptr) throw CKovException(nullMessage, __FILE__, __LINE__);
    if (!DeleteEntry(objects, object)) throw CKovException(notFoundMessage, __FILE__, __LINE__);
}

bool ValidKey(int key) {
    return key >= 0 && key < kKeyCount;
}

// The renderer's exceptions on one line, for the text a replacement by "Unknown
// exception" writes to standard error.
std::string DescribeRendererException() {
    try {
        // Rethrows the exception being handled, so this may only be called from inside a catch
        // handler. Each branch turns one renderer exception type into text, and any other type
        // gives "".
        throw;
    } catch (const vrn::CFatalException& e) {
        std::string text = e.GetMessage() + " (" + vrn::TextAfterLast(e.GetFile(), "\\/");
        // A negative line number is left out of the text.
        if (e.GetLine() >= 0) text += " line " + std::to_string(e.GetLine());
        return text + "; call stack: " + e.GetCallStack() + ")";
    } catch (const vrn::CErrorException& e) {
        return "renderer result code " + std::to_string(e.GetErrorCode());
    } catch (...) {
        return "";
    }
}

// Keeps the last lines the renderer's log receives while it lives: where the importer
// and the mesh write why they refused a file.
class CLogCollector : public vrn::CLogStream {
public:
    // The log stream base is given the renderer's global log, and the collector only gathers while
    // it exists.
    CLogCollector() : vrn::CLogStream(&vrn::gLog) {}
    void Append(const char* text, int count) override { line_.append(text, static_cast<std::size_t>(count)); }
    void NewLine() override {
        // Empty lines are dropped. Once a fifth line arrives the oldest is removed, so only the
        // last four complete lines are kept.
        if (!line_.empty()) lines_.push_back(line_);
        if (lines_.size() > kKeptLines) lines_.pop_front();
        line_.clear();
    }
    void Flush() override {}
    // The lines kept, joined by "; "; "" when none came.
    std::string Text() const {
        std::string text;
        for (const std::string& line : lines_)
            text += (text.empty() ? "" : "; ") + line;
        // A line still being written, with no NewLine yet, comes last: complete lines "a" and "b"
        // plus a partial "c" give "a; b; c".
        if (!line_.empty()) text += (text.empty() ? "" : "; ") + line_;
        return text;
    }

private:
    static constexpr std::size_t kKeptLines = 4;
    std::deque<std::string> lines_;
    std::string line_;
};

// What a refusal code of a mesh load means, for a load the log says nothing about.
std::string MeshRefusalReason(int code) {
    switch (code) {
    case vrn::result::kNotCreated:
        return "file not found";
    case vrn::result::kUnreadableFile:
        return "not a readable .x file";
    case vrn::result::kBadData:
        return "malformed data";
    case vrn::result::kUnsupportedFormat:
        return "unsupported texture format or size";
    case vrn::result::kOutOfMemory:
        return "out of memory";
    case vrn::result::kOutOfVideoMemory:
        return "out of video memory";
    default:
        // A code missing from the table is shown as its number.
        return "renderer result code " + std::to_string(code);
    }
}

// One line on standard error naming the refused file and why.
void ReportRefusedMesh(const std::string& fileName, int code, const std::string& logged) {
    // Logged text, when there is any, replaces the table's reason, and the numeric code is always
    // printed after it.
    std::cerr << "Can't load mesh " << fileName << ": " << (logged.empty() ? MeshRefusalReason(code) : logged)
              << " (code " << code << ")" << std::endl;
}

}  // namespace

SEngineParts SEngineParts::System() {
    SEngineParts parts;
    parts.makeRenderDevice = [] { return vrn::CreateRenderDevice(0); };
    parts.makeWindow = [](const std::string& title, vrn::CInputReceiver* input, vrn::IEventReceiver* window,
                          int width,
                          int height) { return vrn::CreateOSWindow(title, input, window, width, height); };
    parts.makeTimer = [] { return vrn::CreateOSTimer(); };
    return parts;
}

int ChooseDisplayMode(const std::vector<vrn::SDisplayModeProfile>& profiles, int width, int height) {
    // Width and height are multiplied in 64 bits, so a large size cannot overflow int.
    const std::int64_t wanted = static_cast<std::int64_t>(width) * height;
    int best = -1;
    std::uint64_t bestDistance = 0;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const vrn::SDisplayModeProfile& p = profiles[i];
        // Only hardware modes with at least one texture format and 32 bits per pixel are
        // candidates.
        if (p.deviceType != vrn::kDeviceHardware || p.textureFormats == 0 ||
            vrn::FormatBitsPerPixel(static_cast<unsigned>(p.mode.format)) != 32)
            continue;
        const std::int64_t area = static_cast<std::int64_t>(p.mode.width) * p.mode.height;
        const std::int64_t difference = wanted - area;
        const std::uint64_t distance = static_cast<std::uint64_t>(difference < 0 ? -difference : difference);
        // Strict less-than keeps the earlier of two equally close modes. Example: 800x600 wants
        // 480000; 1024x768 is 306432 away and 640x480 is 172800 away, so 640x480 wins. The result
        // is -1 when no profile qualifies.
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

CVRNEngine::CVRNEngine() : CVRNEngine(SEngineParts::System()) {}

CVRNEngine::CVRNEngine(SEngineParts parts) : parts_(std::move(parts)) {
    // Registers DescribeRendererException with AddExceptionDescriber when the engine is made.
    AddExceptionDescriber(&DescribeRendererException);
}

CVRNEngine::~CVRNEngine() {
    // Deleting releases GL objects too (Delete comes here through the method wrapper,
    // a program's own delete directly).
    vrn::NoteCallFromProgram();
    ReleaseAll();
}

void CVRNEngine::ReleaseAll() noexcept {
    // Each step on its own, so that one failure does not keep the rest alive.
    const auto step = [](auto&& release) {
        try {
            release();
        } catch (...) {
            vrn::ReportDestructorFailure("kove::CVRNEngine::~CVRNEngine");
        }
    };
    // Public objects first: their destructors use the scene manager and the managers.
    step([&] { DeleteAll(fonts_); });
    // The default font is one of fonts_ and was deleted just above, so only the pointer is cleared
    // here.
    defaultFont_ = nullptr;
    step([&] { DeleteAll(sprites_); });
    step([&] { DeleteAll(cameras_); });
    step([&] { DeleteAll(lights_); });
    step([&] { DeleteAll(meshes_); });
    step([&] { delete sceneManager_; });
    sceneManager_ = nullptr;
    step([&] { delete renderDevice_; });
    renderDevice_ = nullptr;
    // These managers came from the render device. They are only cleared, never deleted, once the
    // device is gone.
    renderManager_ = nullptr;
    meshManager_ = nullptr;
    textureManager_ = nullptr;
    step([&] {
        // The window is closed before it is deleted.
        if (window_ != nullptr) window_->Close();
        delete window_;
    });
    window_ = nullptr;
    step([&] { delete inputReceiver_; });
    inputReceiver_ = nullptr;
    step([&] { delete windowReceiver_; });
    windowReceiver_ = nullptr;
    step([&] { delete timer_; });
    timer_ = nullptr;
    firstPersonClockStarted_ = false;
    // Clearing these flags lets a later start begin afresh: the first-person clock restarts and an
    // earlier Stop is forgotten.
    stopped_ = false;
}

void CVRNEngine::RequireStarted() const {
    // sceneManager_ is set only after the device has started, so it marks a fully started engine.
    if (sceneManager_ == nullptr) throw CKovException("Engine not started", __FILE__, __LINE__);
}

// ---- Start, stop, delete ----

int CVRNEngine::StartRenderer(int modeIndex, int windowWidth, int windowHeight) {
    // The caller must make renderDevice_ first. Any exception releases everything built so far,
    // the device included, and is rethrown.
    try {
        inputReceiver_ = new vrn::CInputReceiver();
        windowReceiver_ = new vrn::CWindowReceiver(renderDevice_);
        window_ = parts_.makeWindow(kWindowTitle, inputReceiver_, windowReceiver_, windowWidth, windowHeight);
        if (window_ == nullptr) throw CKovException("Cannot create the engine window", __FILE__, __LINE__);
        timer_ = parts_.makeTimer();
        // A nonzero start code releases everything and is returned, so each caller decides whether
        // to answer false or raise.
        const int code = renderDevice_->Start(window_, modeIndex, vrn::kDeviceHardware, 0, 1);
        if (code != 0) {
            ReleaseAll();
            return code;
        }
        renderManager_ = renderDevice_->GetRenderManager();
        meshManager_ = renderDevice_->GetMeshManager();
        textureManager_ = renderDevice_->GetTextureManager();
        sceneManager_ = vrn::CreateSceneManager();
        window_->Show();
        // If the default font cannot be made, defaultFont_ stays null and the start still
        // succeeds.
        if (vrn::IFont* font = textureManager_->CreateFont("Arial", 12)) defaultFont_ = AdoptFont(font);
        return 0;
    } catch (...) {
        ReleaseAll();
        throw;
    }
}

bool CVRNEngine::StartFullscreen(int width, int height) {
    return CallVantro(kClassName, "StartFullscreen", __FILE__, [&] {
        // The check is on renderDevice_, which ReleaseAll clears, so another start is possible
        // after a failed one or a release.
        if (renderDevice_ != nullptr) throw CKovException("Engine already started", __FILE__, __LINE__);
        renderDevice_ = parts_.makeRenderDevice();
        std::vector<vrn::SDisplayModeProfile> profiles;
        try {
            // Listing the modes can throw. The device made just above is released before
            // rethrowing, since StartRenderer's cleanup has not begun yet.
            for (unsigned i = 0; i < renderDevice_->GetNumDisplayModes(); ++i) {
                vrn::SDisplayModeProfile profile;
                renderDevice_->GetDisplayModeProfile(i, &profile);
                profiles.push_back(profile);
            }
        } catch (...) {
            ReleaseAll();
            throw;
        }
        const int best = ChooseDisplayMode(profiles, width, height);
        // With no suitable mode, the device is released and the answer is false instead of an
        // exception.
        if (best < 0) {
            ReleaseAll();
            return false;
        }
        // A nonzero start code answers false; StartRenderer has already released everything.
        return StartRenderer(best, kFullscreenWindowWidth, kFullscreenWindowHeight) == 0;
    });
}

void CVRNEngine::StartWindowed(int width, int height) {
    CallVantro(kClassName, "StartWindowed", __FILE__, [&] {
        if (renderDevice_ != nullptr) throw CKovException("Engine already started", __FILE__, __LINE__);
        renderDevice_ = parts_.makeRenderDevice();
        // Mode index -1 is used for windowed mode. Unlike fullscreen, a failed start raises here.
        if (StartRenderer(-1, width, height) != 0)
            throw CKovException("Cannot start the render device", __FILE__, __LINE__);
    });
}

void CVRNEngine::Delete() {
    // The engine deletes itself inside its own wrapped call, so nothing may touch a member once
    // this lambda returns.
    CallVantro(kClassName, "Delete", __FILE__, [&] { delete this; });
}

void CVRNEngine::Stop() {
    // The window itself goes with the engine, after the device: the device's objects
    // live on its graphics context until Delete.
    CallVantro(kClassName, "Stop", __FILE__, [&] { stopped_ = true; });
}

bool CVRNEngine::IsRunning() {
    // The message pump may resize the window, which resets the device.
    return CallVantro(kClassName, "IsRunning", __FILE__, [&] {
        // Once stopped_ is set, && stops before ProcessMessages, so messages are no longer pumped
        // and the answer is false.
        if (inputReceiver_ != nullptr) inputReceiver_->StartPump();
        return window_ != nullptr && !stopped_ && window_->ProcessMessages();
    });
}

bool CVRNEngine::IsActive() {
    return CallVantro(kClassName, "IsActive", __FILE__,
                      [&] { return window_ != nullptr && window_->IsActive(); });
}

void* CVRNEngine::GetWindowHandle() {
    return CallVantro(kClassName, "GetWindowHandle", __FILE__, [&]() -> void* {
        if (window_ == nullptr) return nullptr;
        const vrn::NativeWindowHandle* handle = window_->GetWindowHandle();
        // The window gives a pointer to its handle; a null pointer answers null.
        return handle != nullptr ? *handle : nullptr;
    });
}

int CVRNEngine::GetWidth() {
    return CallVantro(kClassName, "GetWidth", __FILE__, [&] {
        // Before the device exists both sizes answer 0.
        return renderDevice_ != nullptr ? static_cast<int>(renderDevice_->GetBackBufferWidth()) : 0;
    });
}

int CVRNEngine::GetHeight() {
    return CallVantro(kClassName, "GetHeight", __FILE__, [&] {
        return renderDevice_ != nullptr ? static_cast<int>(renderDevice_->GetBackBufferHeight()) : 0;
    });
}

// ---- Media folders ----

void CVRNEngine::AddMediaFolder(const std::string& folder) {
    CallVantro(kClassName, "AddMediaFolder", __FILE__, [&] {
        RequireStarted();
        // The media-folder calls raise "Engine not started" before a start and pass the folder to
        // the render device unchanged.
        renderDevice_->AddResourceFolder(folder);
    });
}

bool CVRNEngine::RemoveMediaFolder(const std::string& folder) {
    return CallVantro(kClassName, "RemoveMediaFolder", __FILE__, [&] {
        RequireStarted();
        return renderDevice_->RemoveResourceFolder(folder);
    });
}

void CVRNEngine::ClearMediaFolders() {
    CallVantro(kClassName, "ClearMediaFolders", __FILE__, [&] {
        RequireStarted();
        renderDevice_->RemoveAllResourceFolders();
    });
}

// ---- Meshes ----

IMesh* CVRNEngine::LoadMesh(const std::string& fileName) {
    return CallVantro(kClassName, "LoadMesh", __FILE__, [&]() -> IMesh* {
        RequireStarted();
        // A refused load answers null; its reason, which the renderer writes to its log,
        // goes to standard error.
        const CLogCollector reasons;
        vrn::IMesh* mesh = nullptr;
        // meshGroup_ goes up only after a successful load, so each loaded mesh is imported under
        // its own group number.
        int code = meshManager_->ImportMesh(fileName, static_cast<unsigned>(meshGroup_), &mesh);
        // A success code with no mesh counts as kNotCreated and is reported as "file not found".
        if (code == 0 && mesh == nullptr) code = vrn::result::kNotCreated;
        if (code != 0) {
            ReportRefusedMesh(fileName, code, reasons.Text());
            return nullptr;
        }
        std::unique_ptr<CVRNMesh> wrapper;
        try {
            code = mesh->AllocateResources();
            if (code != 0) {
                // A mesh whose resources cannot be allocated goes back to the mesh manager before
                // the refusal is reported, so nothing is left behind.
                meshManager_->RemoveMesh(mesh);
                ReportRefusedMesh(fileName, code, reasons.Text());
                return nullptr;
            }
            renderManager_->SortBuckets();
            wrapper = std::make_unique<CVRNMesh>(meshManager_, sceneManager_, renderManager_, mesh);
        } catch (...) {
            // An exception before the wrapper holds the mesh gives the mesh back to the manager
            // and is rethrown.
            meshManager_->RemoveMesh(mesh);
            throw;
        }
        // Ownership passes to the caller only once the list holds the wrapper; RemoveMesh or
        // ReleaseAll still deletes it.
        meshes_.push_back(wrapper.get());
        ++meshGroup_;
        return wrapper.release();
    });
}

void CVRNEngine::RemoveMesh(IMesh* mesh) {
    CallVantro(kClassName, "RemoveMesh", __FILE__, [&] {
        RequireStarted();
        RemoveFrom(meshes_, mesh, "Attempt to remove null mesh", "Mesh not found");
    });
}

// ---- Cameras and lights ----

ICamera* CVRNEngine::CreateCamera(int type, float x, float y, float z) {
    return CallVantro(kClassName, "CreateCamera", __FILE__, [&]() -> ICamera* {
        RequireStarted();
        // The type must lie between kManual and kOrbit inclusive.
        if (type < kManual || type > kOrbit) throw CKovException("Invalid camera type", __FILE__, __LINE__);
        vrn::ICamera* renderer = sceneManager_->CreateCamera(
            vrn::CVector3(x, y, z), vrn::CVector3(0.0f, 0.0f, 0.0f), vrn::kRotationZXY, kNearClip, kFarClip,
            kCreationAspect, kCreationFOV, 0.0f, false);
        // A camera the scene manager refuses answers null instead of raising.
        if (renderer == nullptr) return nullptr;
        // From here the wrapper gives the renderer camera back, also on a failure.
        auto camera = std::make_unique<CVRNCamera>(type, sceneManager_, renderer);
        const unsigned width = renderDevice_->GetBackBufferWidth();
        const unsigned height = renderDevice_->GetBackBufferHeight();
        // The aspect is set only when both sizes are nonzero, which avoids dividing by zero.
        // Example: an 800x600 back buffer gives 1.333.
        if (width > 0 && height > 0)
            renderer->SetFOVMin(kFOVMin, static_cast<float>(width) / static_cast<float>(height));
        cameras_.push_back(camera.get());
        return camera.release();
    });
}

void CVRNEngine::RemoveCamera(ICamera* camera) {
    CallVantro(kClassName, "RemoveCamera", __FILE__, [&] {
        RequireStarted();
        RemoveFrom(cameras_, camera, "Attempt to remove null camera", "Camera not found");
    });
}

void CVRNEngine::SetAmbientLight(float, float, float) {
    // The colour is ignored; the call only checks that the engine has started.
    CallVantro(kClassName, "SetAmbientLight", __FILE__, [&] { RequireStarted(); });
}

ILight* CVRNEngine::CreatePointLight(float x, float y, float z, float, float, float, float) {
    return CallVantro(kClassName, "CreatePointLight", __FILE__, [&]() -> ILight* {
        RequireStarted();
        // Only the position is used; the remaining parameters are ignored.
        auto light = std::make_unique<CVRNLight>(1, sceneManager_);
        light->SetLocalPosition(x, y, z);
        lights_.push_back(light.get());
        return light.release();
    });
}

void CVRNEngine::RemoveLight(ILight* light) {
    CallVantro(kClassName, "RemoveLight", __FILE__, [&] {
        RequireStarted();
        RemoveFrom(lights_, light, "Attempt to remove null light", "Light not found");
    });
}

// ---- Sprites and fonts ----

ISprite* CVRNEngine::CreateSprite(const std::string& imageFile, float x, float y, float z) {
    return CallVantro(kClassName, "CreateSprite", __FILE__, [&]() -> ISprite* {
        RequireStarted();
        vrn::ISprite* renderer = textureManager_->CreateSprite(imageFile, vrn::CVector3(x, y, z));
        // A sprite the texture manager refuses answers null.
        if (renderer == nullptr) return nullptr;
        std::unique_ptr<CVRNSprite> sprite;
        try {
            sprite = std::make_unique<CVRNSprite>(textureManager_, renderer);
        } catch (...) {
            // If the wrapper cannot be built, the renderer sprite is given back before rethrowing.
            textureManager_->RemoveSprite(renderer);
            throw;
        }
        sprites_.push_back(sprite.get());
        return sprite.release();
    });
}

void CVRNEngine::RemoveSprite(ISprite* sprite) {
    CallVantro(kClassName, "RemoveSprite", __FILE__, [&] {
        RequireStarted();
        RemoveFrom(sprites_, sprite, "Attempt to remove null sprite", "Sprite not found");
    });
}

IFont* CVRNEngine::GetDefaultFont() {
    // There is no start check: this answers null before a start, and after the default font has
    // been removed.
    return CallVantro(kClassName, "GetDefaultFont", __FILE__, [&]() -> IFont* { return defaultFont_; });
}

IFont* CVRNEngine::CreateFont(const std::string& fontFace, int size) {
    return CallVantro(kClassName, "CreateFont", __FILE__, [&]() -> IFont* {
        RequireStarted();
        vrn::IFont* renderer = textureManager_->CreateFont(fontFace, size);
        return renderer != nullptr ? AdoptFont(renderer) : nullptr;
    });
}

// Used by StartRenderer and CreateFont. The wrapper joins fonts_, so ReleaseAll deletes it even if
// it is never removed.
CVRNFont* CVRNEngine::AdoptFont(vrn::IFont* font) {
    std::unique_ptr<CVRNFont> wrapper;
    try {
        wrapper = std::make_unique<CVRNFont>(textureManager_, font);
    } catch (...) {
        textureManager_->RemoveFont(font);
        throw;
    }
    fonts_.push_back(wrapper.get());
    return wrapper.release();
}

void CVRNEngine::RemoveFont(IFont* font) {
    CallVantro(kClassName, "RemoveFont", __FILE__, [&] {
        RequireStarted();
        // The comparison comes before RemoveFrom deletes the font. Afterwards GetDefaultFont
        // answers null.
        const bool isDefault = font != nullptr && font == static_cast<IFont*>(defaultFont_);
        RemoveFrom(fonts_, font, "Attempt to remove null font", "Font not found");
        if (isDefault) defaultFont_ = nullptr;
    });
}

// ---- Frame ----

CVRNCamera* CVRNEngine::FindCamera(ICamera* camera) const {
    // Compares each wrapper's ICamera base pointer, so only cameras made by this engine are found.
    for (CVRNCamera* c : cameras_)
        if (static_cast<ICamera*>(c) == camera) return c;
    return nullptr;
}

void CVRNEngine::MoveFirstPerson(CVRNCamera* camera) {
    // Each engine times its own first-person frames: its first one moves by nothing.
    const float now = timer_->GetTime();
    // On the first call the last time is set to now, so elapsed is 0.
    if (!firstPersonClockStarted_) {
        lastFirstPersonTime_ = now;
        firstPersonClockStarted_ = true;
    }
    const float elapsed = now - lastFirstPersonTime_;
    lastFirstPersonTime_ = now;
    // Example: a speed of 600 and an elapsed 0.02 move 12 units. Holding opposite keys together
    // cancels out.
    const float move = camera->GetMovementSpeed() * elapsed;
    const float turn = camera->GetRotationSpeed() * elapsed;
    if (KeyHeld(kKeyUp)) camera->MoveLocalZ(move);
    if (KeyHeld(kKeyDown)) camera->MoveLocalZ(-move);
    if (KeyHeld(kKeyRight)) camera->MoveLocalX(move);
    if (KeyHeld(kKeyLeft)) camera->MoveLocalX(-move);
    camera->RotateY(static_cast<float>(GetMouseMovementX()) * turn);
    const float pitch = static_cast<float>(GetMouseMovementY()) * turn;
    if (gLegacyDevice)
        camera->RotateX(pitch);
    else
        camera->RotateLocalX(pitch);
    // The mouse goes back to the window's centre each first-person frame, so the next movement is
    // measured from there.
    window_->SetMousePosition(window_->GetWidth() / 2, window_->GetHeight() / 2);
}

void CVRNEngine::DrawFrame(CVRNCamera* camera) {
    // Movement happens before the plane check. Conflicting planes then raise before anything is
    // cleared, so nothing of that frame is drawn.
    if (camera->GetType() == kFPS) MoveFirstPerson(camera);
    camera->SettleClipPlanes();
    renderDevice_->ClearBackBuffer(true, kClearColour, true, 1.0f);
    const int started = renderDevice_->StartRender();
    if (started != 0) {
        // No scene could be begun: draw nothing this frame, and drop the text queued for it.
        for (CVRNFont* font : fonts_)
            font->DiscardDrawRequests();
        // A lost device waits to be given back, and a busy one for its start or reset
        // to end; any other failure of the reset before the frame will not mend itself.
        if (started == vrn::result::kDeviceLost || started == vrn::result::kDeviceBusy) return;
        throw CKovException("Cannot reset the render device (code " + std::to_string(started) + ")", __FILE__,
                            __LINE__);
    }
    try {
        // The instances queue their primitives only for a frame that is drawn, so the
        // render buckets never keep primitives from a frame that was skipped.
        sceneManager_->Update();
        vrn::ICamera* renderer = camera->RendererCamera();
        // The scene is drawn with the renderer camera's absolute matrix and its projection matrix.
        renderManager_->Render(renderer->AbsMatrix(), renderer->GetProjectionMatrix());
        textureManager_->RenderSprites();
        // Text queued since the last drawn frame is drawn after the sprites.
        for (CVRNFont* font : fonts_)
            font->FlushDrawRequests();
    } catch (...) {
        // End the scene begun, so that the next frame can begin one.
        try {
            // A failure to finish here is swallowed, so the frame's own exception is the one
            // rethrown.
            renderDevice_->FinishRender();
        } catch (...) {
        }
        throw;
    }
    renderDevice_->FinishRender();
    // The back buffer is flipped only after a frame has fully succeeded.
    renderDevice_->FlipBackBuffer();
}

void CVRNEngine::DrawScene(ICamera* camera) {
    CallVantro(kClassName, "DrawScene", __FILE__, [&] {
        RequireStarted();
        CVRNCamera* chosen = nullptr;
        ICamera* temporary = nullptr;
        // The camera asked for is used; with none, the first camera made; with no cameras at all,
        // a temporary manual camera at the origin, removed after the frame.
        if (camera != nullptr) {
            chosen = FindCamera(camera);
            if (chosen == nullptr) throw CKovException("Camera not found", __FILE__, __LINE__);
        } else if (!cameras_.empty()) {
            chosen = cameras_.front();
        } else {
            // The public, wrapped CreateCamera and RemoveCamera are called from inside this
            // wrapped call.
            temporary = CreateCamera(kManual, 0.0f, 0.0f, 0.0f);
            if (temporary == nullptr) throw CKovException("Cannot create a camera", __FILE__, __LINE__);
            chosen = FindCamera(temporary);
        }
        try {
            DrawFrame(chosen);
        } catch (...) {
            if (temporary != nullptr) {
                try {
                    // A failure to remove the temporary camera is swallowed, so the frame's
                    // exception is rethrown.
                    RemoveCamera(temporary);
                } catch (...) {
                }
            }
            throw;
        }
        if (temporary != nullptr) RemoveCamera(temporary);
    });
}

void CVRNEngine::SetWindowCaption(const std::string& caption) {
    CallVantro(kClassName, "SetWindowCaption", __FILE__, [&] {
        // Before a start the caption is silently ignored.
        if (window_ != nullptr) window_->SetCaption(caption);
    });
}

// ---- Input and time ----

bool CVRNEngine::KeyHit(int key) {
    return CallVantro(kClassName, "KeyHit", __FILE__, [&] {
        // Answers false with no input receiver, or for a key outside 0 to 255.
        return inputReceiver_ != nullptr && ValidKey(key) && inputReceiver_->KeyHit(key);
    });
}

bool CVRNEngine::KeyHeld(int key) {
    return CallVantro(kClassName, "KeyHeld", __FILE__, [&] {
        return inputReceiver_ != nullptr && ValidKey(key) && inputReceiver_->KeyHeld(key);
    });
}

bool CVRNEngine::AnyKeyHit() {
    return CallVantro(kClassName, "AnyKeyHit", __FILE__,
                      [&] { return inputReceiver_ != nullptr && inputReceiver_->AnyKeyHit(); });
}

bool CVRNEngine::AnyKeyHeld() {
    return CallVantro(kClassName, "AnyKeyHeld", __FILE__,
                      [&] { return inputReceiver_ != nullptr && inputReceiver_->AnyKeyHeld(); });
}

int CVRNEngine::GetMouseX() {
    // The mouse queries answer 0 before a start.
    return CallVantro(kClassName, "GetMouseX", __FILE__,
                      [&] { return inputReceiver_ != nullptr ? inputReceiver_->GetMouseX() : 0; });
}

int CVRNEngine::GetMouseY() {
    return CallVantro(kClassName, "GetMouseY", __FILE__,
                      [&] { return inputReceiver_ != nullptr ? inputReceiver_->GetMouseY() : 0; });
}

float CVRNEngine::GetMouseWheel() {
    return CallVantro(kClassName, "GetMouseWheel", __FILE__,
                      [&] { return inputReceiver_ != nullptr ? inputReceiver_->GetMouseWheel() : 0.0f; });
}

int CVRNEngine::GetMouseMovementX() {
    return CallVantro(kClassName, "GetMouseMovementX", __FILE__,
                      [&] { return inputReceiver_ != nullptr ? inputReceiver_->GetMouseMovementX() : 0; });
}

int CVRNEngine::GetMouseMovementY() {
    return CallVantro(kClassName, "GetMouseMovementY", __FILE__,
                      [&] { return inputReceiver_ != nullptr ? inputReceiver_->GetMouseMovementY() : 0; });
}

float CVRNEngine::GetMouseWheelMovement() {
    return CallVantro(kClassName, "GetMouseWheelMovement", __FILE__, [&] {
        return inputReceiver_ != nullptr ? inputReceiver_->GetMouseWheelMovement() : 0.0f;
    });
}

void CVRNEngine::StartMouseCapture() {
    CallVantro(kClassName, "StartMouseCapture", __FILE__, [&] {
        if (window_ != nullptr) window_->StartMouseCapture();
    });
}

void CVRNEngine::StopMouseCapture() {
    CallVantro(kClassName, "StopMouseCapture", __FILE__, [&] {
        if (window_ != nullptr) window_->StopMouseCapture();
    });
}

float CVRNEngine::GetFrameTime() {
    // Answers 0 before a start, when there is no timer.
    return CallVantro(kClassName, "GetFrameTime", __FILE__,
                      [&] { return timer_ != nullptr ? timer_->GetLapTime() : 0.0f; });
}

}  // namespace kove
