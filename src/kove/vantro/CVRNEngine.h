// The Vantro back-end's engine: owns the renderer (render device, window, timer, the
// two event receivers, the scene manager) and every public object it hands out.
//
// Life: constructed (nothing of the renderer made), started once by StartWindowed or
// a StartFullscreen that answers true, stopped by Stop (IsRunning answers false from
// then on), destroyed by Delete, which closes the window after the device is gone. A start that fails leaves
// the engine as constructed. Before a start every wrapped operation raises "Engine not started", and the
// window, input and time queries answer 0, false or null.
//
// Errors reach the caller as CKovException with "CVRNEngine::<method><-" appended; a
// shader file the renderer cannot draw with raises its message, naming the file (or
// both files of a pair that does not link), at the load that first needs it; any other
// exception becomes "Unknown exception" (line -1).
//
// The program may draw with a GL context of its own and leave it, or none, current
// between two calls. Every public method of the engine's objects runs through the
// back-end's method wrapper (VantroMethodWrap.h), which first says so to the renderer
// (vrn/render/ContextChanges.h): the device asks the driver at the call's first GL step
// and makes its own context current.
#pragma once

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "kove/I3DEngine.h"
#include "vrn/render/SDisplayMode.h"

namespace vrn {
class CInputReceiver;
class CWindowReceiver;
class IEventReceiver;
class IFont;
class IMeshManager;
class IOSTimer;
class IOSWindow;
class IRenderDevice;
class IRenderManager;
class ISceneManager;
class ITextureManager;
}  // namespace vrn

namespace kove {

class CVRNCamera;
class CVRNFont;
class CVRNLight;
class CVRNMesh;
class CVRNSprite;

// What the engine makes its renderer parts with. System() gives the real ones; tests
// give a render device on the null graphics adapter, a scripted window and a timer.
struct SEngineParts {
    std::function<vrn::IRenderDevice*()> makeRenderDevice;
    std::function<vrn::IOSWindow*(const std::string& title, vrn::CInputReceiver* input,
                                  vrn::IEventReceiver* window, int width, int height)>
        makeWindow;
    std::function<vrn::IOSTimer*()> makeTimer;

    static SEngineParts System();
};

// The index of the hardware 32-bit mode with texture formats whose area is nearest to
// width x height, the first in profile order among equals; -1 when none qualifies.
int ChooseDisplayMode(const std::vector<vrn::SDisplayModeProfile>& profiles, int width, int height);

class CVRNEngine : public I3DEngine {
public:
    CVRNEngine();
    explicit CVRNEngine(SEngineParts parts);
    // Releases the public objects, then the scene manager, the device, the window,
    // the receivers and the timer; failures are reported, never raised.
    ~CVRNEngine() override;

    CVRNEngine(const CVRNEngine&) = delete;
    CVRNEngine& operator=(const CVRNEngine&) = delete;

    // False, with nothing made, when no mode qualifies or the device does not start
    // in the chosen mode. The window is 600 x 400; the back buffer has the mode's size.
    bool StartFullscreen(int width, int height) override;
    // A device that does not start raises "Cannot start the render device", with
    // nothing made. A second start raises "Engine already started".
    void StartWindowed(int width, int height) override;
    void Delete() override;
    // IsRunning answers false from now on. The window is closed by the destruction,
    // after the render device, whose objects live on the window's graphics context.
    void Stop() override;
    bool IsRunning() override;
    bool IsActive() override;
    void* GetWindowHandle() override;
    int GetWidth() override;
    int GetHeight() override;

    void AddMediaFolder(const std::string& folder) override;
    bool RemoveMediaFolder(const std::string& folder) override;
    void ClearMediaFolders() override;

    // Each loaded mesh gets the next resource group; a failed load (missing file,
    // failed import or failed allocation) answers null and uses none.
    IMesh* LoadMesh(const std::string& fileName) override;
    void RemoveMesh(IMesh* mesh) override;

    // Near 0.1, far 10000; the smaller side of the view gets 0.9239978 radians.
    ICamera* CreateCamera(int type, float x, float y, float z) override;
    void RemoveCamera(ICamera* camera) override;

    // No effect: the renderer has no lights.
    void SetAmbientLight(float red, float green, float blue) override;
    // A light that lights nothing; the arguments are not used.
    ILight* CreatePointLight(float x, float y, float z, float red, float green, float blue,
                             float radius) override;
    void RemoveLight(ILight* light) override;

    ISprite* CreateSprite(const std::string& imageFile, float x, float y, float z) override;
    void RemoveSprite(ISprite* sprite) override;

    // Through camera, the first camera, or a temporary one made and removed within
    // the call. A camera of another engine raises "Camera not found". When the frame
    // cannot be begun (a lost device), nothing is drawn and the queued text is dropped.
    void DrawScene(ICamera* camera) override;

    void SetWindowCaption(const std::string& caption) override;

    // Null once the default font was removed.
    IFont* GetDefaultFont() override;
    IFont* CreateFont(const std::string& fontFace, int size) override;
    void RemoveFont(IFont* font) override;

    // Keys outside 0 to 255 answer false.
    bool KeyHit(int key) override;
    bool KeyHeld(int key) override;
    bool AnyKeyHit() override;
    bool AnyKeyHeld() override;
    int GetMouseX() override;
    int GetMouseY() override;
    float GetMouseWheel() override;
    int GetMouseMovementX() override;
    int GetMouseMovementY() override;
    float GetMouseWheelMovement() override;
    void StartMouseCapture() override;
    void StopMouseCapture() override;
    float GetFrameTime() override;

    // The engine's cameras, in creation order.
    const std::list<CVRNCamera*>& Cameras() const { return cameras_; }

private:
    void RequireStarted() const;
    // Steps of a start after the device exists: 0, or the device's start code (then
    // everything is released again).
    int StartRenderer(int modeIndex, int windowWidth, int windowHeight);
    // Releases everything, in the destructor's order, reporting failures.
    void ReleaseAll() noexcept;
    // Wraps a renderer font and adds it to the engine's fonts; the renderer font is
    // given back when the wrapper cannot be made.
    CVRNFont* AdoptFont(vrn::IFont* font);
    CVRNCamera* FindCamera(ICamera* camera) const;
    void MoveFirstPerson(CVRNCamera* camera);
    void DrawFrame(CVRNCamera* camera);

    SEngineParts parts_;
    vrn::IRenderDevice* renderDevice_ = nullptr;
    vrn::IRenderManager* renderManager_ = nullptr;
    vrn::ISceneManager* sceneManager_ = nullptr;
    vrn::IMeshManager* meshManager_ = nullptr;
    vrn::ITextureManager* textureManager_ = nullptr;
    int meshGroup_ = 0;
    vrn::CInputReceiver* inputReceiver_ = nullptr;
    vrn::CWindowReceiver* windowReceiver_ = nullptr;
    vrn::IOSWindow* window_ = nullptr;
    vrn::IOSTimer* timer_ = nullptr;
    std::list<CVRNMesh*> meshes_;
    std::list<CVRNCamera*> cameras_;
    std::list<CVRNLight*> lights_;
    std::list<CVRNFont*> fonts_;
    std::list<CVRNSprite*> sprites_;
    CVRNFont* defaultFont_ = nullptr;
    bool stopped_ = false;
    // The timer's time at this engine's previous first-person frame; none before the first.
    bool firstPersonClockStarted_ = false;
    float lastFirstPersonTime_ = 0.0f;
};

}  // namespace kove
