// The render device over the graphics stand-in: enumerates the adapter's display
// modes into profiles, creates the device for a window (windowed or full screen),
// resets it after a resize, a mode change or a loss, runs the frame and creates
// the Direct3D kinds of the managers. Everything goes to the one adapter it owns.
#pragma once

#include <string>

#include "plat/gfx/GfxDevice.h"
#include "vrn/render/CRenderDevice.h"
#include "vrn/render/dx/IWindowPlacement.h"

namespace vrn {

// Sets a flag to a value for its lifetime and inverts it when it goes out of
// scope, also through an exception.
class CBusyFlagLock {
public:
    CBusyFlagLock(bool* flag, bool value) : flag_(flag) { *flag_ = value; }
    ~CBusyFlagLock() { *flag_ = !*flag_; }
    CBusyFlagLock(const CBusyFlagLock&) = delete;
    CBusyFlagLock& operator=(const CBusyFlagLock&) = delete;

private:
    bool* flag_;
};

class CRenderDeviceDX : public CRenderDevice {
public:
    // The adapter of the default display and the platform's windows. Raises
    // "Direct3D initialisation failure - DirectX 9.0c or higher must be installed"
    // when the adapter cannot be made.
    explicit CRenderDeviceDX(const std::string& profileFolder);
    // Takes over the adapter's reference (a null adapter raises as above); windows
    // null means the platform's windows, else it is not owned.
    CRenderDeviceDX(const std::string& profileFolder, plat::gfx::IAdapter* adapter,
                    IWindowPlacement* windows = nullptr);
    // Stops the device, then releases the adapter.
    ~CRenderDeviceDX() override;

    bool IsDeviceStarted() const override { return device_ != nullptr; }
    bool IsDeviceBusy() const override;
    bool IsDeviceLost() const override { return lost_; }
    bool IsWindowed() const override { return windowed_; }
    int GetHardwareID(SHardwareID* id) override;
    int GetDesktopProfile(int deviceType, SDisplayModeProfile* profile) override;

    unsigned GetBackBufferWidth() const override { return backBufferMode_.width; }
    unsigned GetBackBufferHeight() const override { return backBufferMode_.height; }
    float GetHeightWidthRatio() const override;

    int SetViewport(unsigned x, unsigned y, unsigned width, unsigned height, float minZ, float maxZ) override;
    // While lost, resets first (keeping mode, flags and back buffers) and returns a
    // failed reset's code without beginning a scene.
    int StartRender() override;
    // Ends the scene; 24 when no scene was begun because the device is lost.
    int FinishRender() override;
    int FlipBackBuffer() override;
    // depth must lie in [0, 1]; the stencil part, if any, is cleared to 0 with the depth.
    int ClearBackBuffer(bool clearTarget, unsigned colour, bool clearDepth, float depth) override;

    // The graphics device, null when not started (not an added reference).
    plat::gfx::IDevice* GetDevice() const { return device_; }
    const plat::gfx::Caps& GetCaps() const { return caps_; }
    std::uint32_t GetBehaviourFlags() const { return behaviourFlags_; }
    int GetDepthBits() const { return depthBits_; }
    int GetStencilBits() const { return stencilBits_; }

    static plat::gfx::DeviceType DeviceTypeToD3D(int deviceType);
    static int DeviceTypeFromD3D(plat::gfx::DeviceType type);

protected:
    int StartDevice(IOSWindow* window, int modeIndex, int deviceType, unsigned flags,
                    unsigned backBuffers) override;
    int ResetDevice(int modeIndex, unsigned flags, unsigned backBuffers) override;
    void StopDevice() override;
    void BuildSystemProfile() override;
    IBufferManager* CreateBufferManager() override;
    ITextureManager* CreateTextureManager() override;
    IRenderManager* CreateRenderManager() override;
    IMeshManager* CreateMeshManager() override;

private:
    // The record a start or reset hands to the device, with the depth format found.
    struct SPresentation {
        plat::gfx::PresentParams params;
        int depthBits = 0;
        int stencilBits = 0;
        SDisplayMode mode;
    };

    void ProfileFormat(plat::gfx::Format format);
    int CreateModeProfile(plat::gfx::DeviceType type, const plat::gfx::DisplayMode& mode);
    // Checks a mode of the format for the device type and fills the profile's caps,
    // refresh rate and texture formats: 0, 16 (mode not supported) or 25 (the device
    // type gives no caps).
    int ProbeMode(plat::gfx::DeviceType type, plat::gfx::Format format, bool windowed,
                  std::uint32_t refreshRate, SDisplayModeProfile* profile);
    bool CheckModeSupport(plat::gfx::DeviceType type, plat::gfx::Format format, bool windowed);
    plat::gfx::Format GetMatchingDepthBuffer(plat::gfx::DeviceType type, plat::gfx::Format adapterFormat);
    int GetModeCaps(plat::gfx::DeviceType type);
    bool CheckTextureSupport(plat::gfx::Format textureFormat, plat::gfx::DeviceType type,
                             plat::gfx::Format adapterFormat);
    unsigned TextureFormats(plat::gfx::DeviceType type, plat::gfx::Format adapterFormat);

    // Saves the client and outer rectangles, giving an empty client area one pixel.
    void SaveWindowRects();
    // Fills the presentation record for the profile; 0, 16 (no depth format when
    // windowed) or 6 (flags the profile lacks).
    int BuildPresentation(const SDisplayModeProfile& profile, unsigned flags, SPresentation* out);
    int ApplyDither(bool keepDeviceOnRefusal);
    void SetDefaultStates();
    void ReleaseDevice();

    bool lost_ = false;
    bool inScene_ = false;
    NativeWindowHandle window_ = nullptr;
    bool windowed_ = true;
    int modeIndex_ = 0;
    unsigned modeFlags_ = 0;
    unsigned backBufferCount_ = 0;
    SWindowRect windowRect_;
    SWindowRect clientRect_;
    bool wasWindowed_ = true;
    plat::gfx::IAdapter* adapter_ = nullptr;
    plat::gfx::IDevice* device_ = nullptr;
    plat::gfx::DeviceType deviceType_ = plat::gfx::kDeviceHal;
    plat::gfx::Caps caps_;
    std::uint32_t behaviourFlags_ = plat::gfx::kCreateHardwareVertexProcessing;
    plat::gfx::Viewport viewport_;
    SDisplayMode backBufferMode_;
    int depthBits_ = 0;
    int stencilBits_ = 0;
    IWindowPlacement* windows_;
};

// Bits of the depth part of a depth format: 16 or 32, -1 for other formats.
int DepthFormatBits(plat::gfx::Format format);
// Bits of the stencil part of a depth format: 0, 1, 4 or 8, -1 for other formats.
int StencilFormatBits(plat::gfx::Format format);

// A new, unstarted device that keeps its system profile in profileFolder ("" for
// none). Raises "Direct3D initialisation failure - DirectX 9.0c or higher must be
// installed" when the graphics adapter cannot be made.
IRenderDevice* MakeRenderDeviceDX(const std::string& profileFolder);

}  // namespace vrn
