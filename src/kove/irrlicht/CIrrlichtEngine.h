// The engine over Irrlicht (engine type kIrrlicht).
//
// StartWindowed opens the device with the first video driver that starts, in the
// order Direct3D 9, Direct3D 8, OpenGL, Burning's Video, skipping those this Irrlicht
// was built without; when none starts it raises CKovException. Irrlicht's own log is
// silenced. A frame is drawn through the camera DrawScene is given, or the first camera
// made when it is given none; manual cameras are aimed along their own orientation
// before every frame.
//
// The engine owns its meshes, cameras, lights and fonts (the default font included)
// and deletes them, then the device, when it is deleted. Irrlicht's meshes, nodes,
// fonts and textures stay Irrlicht's.
//
// Refused (box and exit): full screen, any-key queries, sprites.
//
// Irrlicht was built without exceptions: nothing raised here ever crosses an Irrlicht
// frame. An error met while Irrlicht delivers events is raised by IsRunning after the
// message pump returns.
#pragma once

#include <irrlicht.h>

#include <chrono>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "kove/I3DEngine.h"
#include "kove/irrlicht/CIrrlichtEventReceiver.h"

namespace kove {

class CIrrlichtCamera;
class CIrrlichtFont;
class CIrrlichtLight;
class CIrrlichtMesh;

class CIrrlichtEngine : public I3DEngine {
public:
    // The drivers StartWindowed tries, in order.
    static const std::vector<irr::video::E_DRIVER_TYPE>& WindowedDrivers();

    CIrrlichtEngine();
    ~CIrrlichtEngine() override;

    bool StartFullscreen(int width, int height) override;
    void StartWindowed(int width, int height) override;
    // StartWindowed with another driver order (the null driver for headless use).
    void StartWithDrivers(const std::vector<irr::video::E_DRIVER_TYPE>& drivers, int width, int height);
    void Delete() override;
    void Stop() override;
    bool IsRunning() override;
    bool IsActive() override;
    void* GetWindowHandle() override;
    int GetWidth() override;
    int GetHeight() override;

    // Folders are kept with a trailing backslash.
    void AddMediaFolder(const std::string& folder) override;
    bool RemoveMediaFolder(const std::string& folder) override;
    void ClearMediaFolders() override;

    // Any format Irrlicht reads. A mesh without animation frames is kept in static
    // hardware buffers (the driver's minimum vertex count for them is 0); an animated
    // one is drawn from memory. A mesh without any vertex (a damaged file Irrlicht
    // reads without complaint) counts as not loaded. A ".pk3" archive (the extension
    // matched exactly) is added to the file system, once per name, and the ".bsp" level
    // of the archive's own base name is loaded from it. The mesh is Irrlicht's mesh
    // cache's for the life of the device, under the name Irrlicht's getMesh would use:
    // a name found there answers at once. Else only the probe (MediaProbe.h) loads the
    // file, and the mesh is built from its checked answer; a refused file (a folder, a
    // FIFO or a device too) gives null, as a missing one does, and one line on standard
    // error naming it and the reason.
    IMesh* LoadMesh(const std::string& fileName) override;
    void RemoveMesh(IMesh* mesh) override;

    // Manual, first-person or orbiting; another type raises "Invalid camera type".
    ICamera* CreateCamera(int type, float x, float y, float z) override;
    // When the removed camera was the active one, the camera created last of those left
    // becomes active (or none).
    void RemoveCamera(ICamera* camera) override;

    void SetAmbientLight(float red, float green, float blue) override;
    ILight* CreatePointLight(float x, float y, float z, float red, float green, float blue,
                             float radius) override;
    void RemoveLight(ILight* light) override;

    ISprite* CreateSprite(const std::string& imageFile, float x, float y, float z) override;
    void RemoveSprite(ISprite* sprite) override;

    // Draws through the camera given ("Camera not found" for one this engine does not
    // hold), or the first camera made for null; a camera whose clip planes conflict
    // raises. When a font's queue holds a bad alignment the frame is still finished and
    // presented, then the error is raised.
    void DrawScene(ICamera* camera) override;
    void SetWindowCaption(const std::string& caption) override;

    IFont* GetDefaultFont() override;
    // An Irrlicht GUI font file (a picture or an XML font); the size is not used. Fonts
    // are kept by name for the life of the device, as Irrlicht's getFont keeps them; a
    // new one is read by the probe (MediaProbe.h) only and built from its checked
    // answer; a refused one gives null and one line on standard error.
    IFont* CreateFont(const std::string& fontFace, int size) override;
    void RemoveFont(IFont* font) override;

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

    // The name as given when it names a file (of any kind but a folder: a FIFO or a device
    // is found, and refused when loaded), else the first media folder + name that does,
    // else the first of those that names a folder (refused when loaded), else empty.
    std::string FindMediaFile(const std::string& fileName) const;

    irr::IrrlichtDevice* Device() const { return device_; }
    irr::video::IVideoDriver* Driver() const { return driver_; }
    irr::scene::ISceneManager* SceneManager() const { return sceneManager_; }
    CIrrlichtEventReceiver& Receiver() { return receiver_; }
    const std::list<std::string>& MediaFolders() const { return mediaFolders_; }

private:
    // Raises "Engine not started" without a device.
    void RequireDevice() const;
    // RequireDevice, then makes the driver's context current.
    void RequireStarted() const;
    void OpenDevice(const std::vector<irr::video::E_DRIVER_TYPE>& drivers, int width, int height);
    void DeleteEverything();
    // The mesh of the file at the path from the mesh cache, else built from the probe's
    // answer and cached; null when refused (and reported).
    irr::scene::IAnimatedMesh* CachedOrAnsweredMesh(const std::string& path);
    // The same for a font, kept in fontsByName_.
    irr::gui::IGUIFont* CachedOrAnsweredFont(const std::string& path);
    CIrrlichtCamera* MakeCamera(int type, const irr::core::vector3df& position);
    // The camera a frame is drawn through: the one given (which must be this engine's),
    // else the first one made; null when there is none.
    CIrrlichtCamera* DrawingCamera(ICamera* camera) const;

    irr::IrrlichtDevice* device_ = nullptr;
    irr::video::IVideoDriver* driver_ = nullptr;
    irr::scene::ISceneManager* sceneManager_ = nullptr;
    irr::gui::IGUIEnvironment* guiEnvironment_ = nullptr;
    CIrrlichtEventReceiver receiver_;
    irr::core::position2d<irr::s32> savedCursorPosition_{0, 0};
    std::chrono::steady_clock::time_point lastCounter_;
    std::list<CIrrlichtMesh*> meshes_;
    std::list<CIrrlichtCamera*> cameras_;
    std::list<CIrrlichtLight*> lights_;
    std::list<CIrrlichtFont*> fonts_;
    // The fonts read, by the name Irrlicht's getFont keeps them under; each grabbed.
    std::map<std::string, irr::gui::IGUIFont*> fontsByName_;
    std::list<std::string> mediaFolders_;
    CIrrlichtFont* defaultFont_ = nullptr;
};

// Splits a path into its folder (up to and including the last backslash or slash, or
// else the last colon; may be empty), its base name and its extension
// (from the last full stop after the folder on, the stop included; may be empty).
void SplitMediaPath(const std::string& path, std::string& folder, std::string& baseName,
                    std::string& extension);

}  // namespace kove
