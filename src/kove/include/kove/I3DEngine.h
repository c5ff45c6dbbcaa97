// The engine: window, media folders, meshes, cameras, lights, sprites, fonts, scene
// drawing, keyboard and mouse queries and frame time.
//
// A program makes one engine with New3DEngine, starts it, creates its scene objects
// through it (the engine, or for models the mesh, owns each and hands out a plain
// pointer), draws frames while IsRunning answers true, and finally calls Delete.
// Errors reach the program as CKovException; operations a back-end does not support
// show the "Kov-Engine Error" box and end the program with exit code -1.
//
// Units: world units for positions and sizes, degrees for angles, pixels for screen
// positions and text sizes, seconds for times.
#pragma once

#include <string>

#include "kove/CKovException.h"
#include "kove/ICamera.h"
#include "kove/IFont.h"
#include "kove/ILight.h"
#include "kove/IMesh.h"
#include "kove/IModel.h"
#include "kove/ISceneNode.h"
#include "kove/ISprite.h"
#include "kove/KoveTypes.h"

namespace kove {

class I3DEngine {
public:
    // Programs call Delete instead.
    virtual ~I3DEngine() = default;

    // Full screen in the 32-bit display mode whose area is nearest to width x height;
    // false when no mode qualifies.
    virtual bool StartFullscreen(int width, int height) = 0;
    // A window whose client area is width x height pixels.
    virtual void StartWindowed(int width, int height) = 0;
    // Destroys the engine and everything it made; the pointer is invalid afterwards.
    virtual void Delete() = 0;
    // Closes the window; IsRunning answers false from then on.
    virtual void Stop() = 0;
    // Processes the window's pending messages (key and mouse events arrive here); false
    // once the window is closed or when the engine was never started.
    virtual bool IsRunning() = 0;
    // The engine window is the foreground window.
    virtual bool IsActive() = 0;
    // The native handle of the engine window.
    virtual void* GetWindowHandle() = 0;
    // Size of the rendered image in pixels.
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;

    // Folders in which meshes, textures and sprite images are searched.
    virtual void AddMediaFolder(const std::string& folder) = 0;
    virtual bool RemoveMediaFolder(const std::string& folder) = 0;
    virtual void ClearMediaFolders() = 0;

    // Null when the file cannot be found or read.
    virtual IMesh* LoadMesh(const std::string& fileName) = 0;
    // Deletes the mesh and its models.
    virtual void RemoveMesh(IMesh* mesh) = 0;

    // A camera of an ECameraType at (x, y, z) with no rotation; another type raises
    // "Invalid camera type".
    virtual ICamera* CreateCamera(int type, float x, float y, float z) = 0;
    virtual void RemoveCamera(ICamera* camera) = 0;

    virtual void SetAmbientLight(float red, float green, float blue) = 0;
    virtual ILight* CreatePointLight(float x, float y, float z, float red, float green, float blue,
                                     float radius) = 0;
    virtual void RemoveLight(ILight* light) = 0;

    // Top-left corner at pixel (x, y), depth z; null when no sprite can be made.
    virtual ISprite* CreateSprite(const std::string& imageFile, float x, float y, float z) = 0;
    virtual void RemoveSprite(ISprite* sprite) = 0;

    // Draws one frame through the camera (null: the engine's first camera), then the
    // sprites and the text queued on every font since the previous frame, and presents
    // it. A camera this engine does not hold raises "Camera not found".
    virtual void DrawScene(ICamera* camera) = 0;

    virtual void SetWindowCaption(const std::string& caption) = 0;

    // The font made at start.
    virtual IFont* GetDefaultFont() = 0;
    // Null when the font cannot be made.
    virtual IFont* CreateFont(const std::string& fontFace, int size) = 0;
    virtual void RemoveFont(IFont* font) = 0;

    // A key (EKeyCode) is up, hit (went down, not yet reported) or held. KeyHit answers
    // true for a hit key; KeyHeld for a hit or held one. Both turn a hit key into held.
    // A press released between two frames is not lost: KeyHit answers true for it once
    // (KeyHeld false, the key being up) until the next IsRunning, whose message pump
    // forgets it when nobody asked.
    virtual bool KeyHit(int key) = 0;
    virtual bool KeyHeld(int key) = 0;
    // The same for any key at all.
    virtual bool AnyKeyHit() = 0;
    virtual bool AnyKeyHeld() = 0;

    // Mouse position in the window's client area, and the wheel position in notches.
    virtual int GetMouseX() = 0;
    virtual int GetMouseY() = 0;
    virtual float GetMouseWheel() = 0;
    // Movement since the previous call; the count restarts at 0.
    virtual int GetMouseMovementX() = 0;
    virtual int GetMouseMovementY() = 0;
    virtual float GetMouseWheelMovement() = 0;
    // While captured (and the window is active) the cursor is hidden and kept at the
    // window centre; only movement counts.
    virtual void StartMouseCapture() = 0;
    virtual void StopMouseCapture() = 0;

    // Seconds since the previous call (the first call: since the engine started).
    virtual float GetFrameTime() = 0;
};

// A new engine of an EEngineType, not yet started. Another type raises
// "Unsupported engine type".
I3DEngine* New3DEngine(int engineType);

}  // namespace kove
