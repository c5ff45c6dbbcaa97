// The render device: the root object of the renderer. It knows the adapter's
// display modes (the profiles), creates the graphics device for a window, holds
// the managers every other renderer part goes through and runs the frame.
#pragma once

#include <string>

#include "vrn/render/SDisplayMode.h"

namespace vrn {

class IOSWindow;
class IBufferManager;
class ITextureManager;
class IRenderManager;
class IMeshManager;

class IRenderDevice {
public:
    virtual ~IRenderDevice() = default;

    virtual bool IsDeviceStarted() const = 0;
    virtual bool IsDeviceBusy() const = 0;
    virtual bool IsDeviceLost() const = 0;
    virtual bool IsWindowed() const = 0;
    virtual int GetHardwareID(SHardwareID* id) = 0;

    virtual unsigned GetNumDisplayModes() const = 0;
    // 7 when index is not below the number of profiles (out unchanged).
    virtual int GetDisplayModeProfile(unsigned index, SDisplayModeProfile* profile) const = 0;
    virtual int GetDesktopProfile(int deviceType, SDisplayModeProfile* profile) = 0;
    virtual int InvalidateDisplayMode(unsigned index) = 0;
    virtual int InvalidateDisplayModeCaps(unsigned index, unsigned caps) = 0;

    // modeIndex -1 is windowed; flags are EModeCaps bits; backBuffers 1 to 3.
    virtual int Start(IOSWindow* window, int modeIndex, int deviceType, unsigned flags,
                      unsigned backBuffers) = 0;
    // Each argument may be kKeepValue to keep the current one.
    virtual int Reset(int modeIndex, unsigned flags, unsigned backBuffers) = 0;
    virtual void Stop() = 0;

    virtual unsigned GetBackBufferWidth() const = 0;
    virtual unsigned GetBackBufferHeight() const = 0;
    virtual float GetHeightWidthRatio() const = 0;

    virtual int SetViewport(unsigned x, unsigned y, unsigned width, unsigned height, float minZ,
                            float maxZ) = 0;
    virtual int StartRender() = 0;
    virtual int FinishRender() = 0;
    virtual int FlipBackBuffer() = 0;
    virtual int ClearBackBuffer(bool clearTarget, unsigned colour, bool clearDepth, float depth) = 0;

    virtual IBufferManager* GetBufferManager() const = 0;
    virtual ITextureManager* GetTextureManager() const = 0;
    virtual IRenderManager* GetRenderManager() const = 0;
    virtual IMeshManager* GetMeshManager() const = 0;

    // Common resource folders, searched for every resource type; meaningful only
    // after a successful Start.
    virtual void AddResourceFolder(const std::string& folder) = 0;
    virtual bool RemoveResourceFolder(const std::string& folder) = 0;
    virtual void RemoveAllResourceFolders() = 0;
};

// Makes the render device of an interface: api 0 (Direct3D 9) is the only one.
// The outermost handler of the renderer's exceptions: a failure is shown in the
// "Kov-Vantro: Exception" box and the process exits with code 1.
IRenderDevice* CreateRenderDevice(int api);

}  // namespace vrn
