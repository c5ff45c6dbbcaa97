/*
 * Renders through a gfx adapter that the device holds for its whole life. Construction profiles
 * the adapter's display modes: each mode of kProfiledFormats is probed for the hardware and the
 * reference device type, and it is kept only when it has a matching depth buffer. StartDevice
 * creates the device in windowed mode (modeIndex -1, the desktop mode) or fullscreen on a profiled
 * mode. ResetDevice changes mode, flags or back-buffer count on the running device, and StopDevice
 * releases it. The process-wide gDeviceBusy flag and the lost_ and inScene_ members order the
 * frame calls: StartRender, FinishRender and FlipBackBuffer. A lost device found by FlipBackBuffer
 * is reset by the next StartRender.
 */
#include "vrn/render/dx/CRenderDeviceDX.h"

#include <new>
#include <utility>

#include "plat/os/WindowPlacement.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/CLog.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/IMeshManager.h"
#include "vrn/render/IRenderManager.h"
#include "vrn/render/dx/CBufferManagerDX.h"
#include "vrn/render/dx/CMeshManagerDX.h"
#include "vrn/render/dx/CRenderManagerDX.h"
#include "vrn/render/dx/CTextureManagerDX.h"
#include "vrn/render/dx/MeshDataDX.h"

namespace vrn {

namespace gfx = plat::gfx;

namespace {

// True while a start or reset runs, in any device: window messages that arrive
// meanwhile must not start or reset a device again.
bool gDeviceBusy = false;

// The adapter formats whose display modes become profiles, in this order.
constexpr gfx::Format kProfiledFormats[] = {gfx::kFmtR5G6B5, gfx::kFmtX1R5G5B5, gfx::kFmtA1R5G5B5,
                                            gfx::kFmtX8R8G8B8, gfx::kFmtA8R8G8B8};

// Depth formats tried for a back buffer, first hit wins.
constexpr gfx::Format kDepthFor16Bit[] = {gfx::kFmtD16,   gfx::kFmtD15S1,   gfx::kFmtD32,
                                          gfx::kFmtD24S8, gfx::kFmtD24X4S4, gfx::kFmtD24X8};
// GetMatchingDepthBuffer takes the first format in the list that passes both of its checks. Back
// buffers that are not 16 bits wide therefore try the deepest formats first, and 16-bit back
// buffers try the 16-bit depth formats first.
constexpr gfx::Format kDepthForOthers[] = {gfx::kFmtD32,   gfx::kFmtD24S8, gfx::kFmtD24X4S4,
                                           gfx::kFmtD24X8, gfx::kFmtD16,   gfx::kFmtD15S1};

// The texture formats a profile lists, as colour-format bits.
constexpr EColourFormat kProfiledTextureFormats[] = {kFormatR5G6B5, kFormatX1R5G5B5, kFormatA1R5G5B5,
                                                     kFormatR8G8B8, kFormatX8R8G8B8};

// The placement calls on the platform's windows.
class CSystemWindowPlacement : public IWindowPlacement {
public:
    // The placement calls map one-to-one onto the platform window functions; only IsTopLevel
    // answers without asking the platform.
    bool IsWindow(NativeWindowHandle window) override { return plat::os::IsLiveWindow(window); }
    // Platform windows are all top-level.
    bool IsTopLevel(NativeWindowHandle) override { return true; }
    bool IsIconic(NativeWindowHandle window) override { return plat::os::IsMinimised(window); }
    void ShowWindow(NativeWindowHandle window, EShow command) override {
        switch (command) {
        case EShow::Restore:
            plat::os::RestoreWindow(window);
            break;
        case EShow::Hide:
            plat::os::HideWindow(window);
            break;
        case EShow::Show:
            plat::os::ShowWindow(window);
            break;
        }
    }
    SWindowRect GetClientRect(NativeWindowHandle window) override {
        return Convert(plat::os::ClientRect(window));
    }
    SWindowRect GetWindowRect(NativeWindowHandle window) override {
        return Convert(plat::os::OuterRect(window));
    }
    void MoveWindow(NativeWindowHandle window, int x, int y, int width, int height) override {
        plat::os::MoveWindow(window, x, y, width, height);
    }
    void SetWindowPosNotTopmost(NativeWindowHandle window, int x, int y, int width, int height) override {
        plat::os::PlaceWindowNotTopmost(window, x, y, width, height);
    }

private:
    // Fields map in the order left, top, right, bottom.
    static SWindowRect Convert(const plat::os::WindowRect& r) { return {r.left, r.top, r.right, r.bottom}; }
};

// A new manager, or null when memory runs out: the device's start reports that
// as out of memory rather than as a fatal error.
template <class T, class... Args>
T* NewOrNull(Args&&... args) {
    // Only bad_alloc becomes null; any other exception from the manager's constructor passes on to
    // the caller's catch.
    try {
        return new T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// One placement object serves every device built without its own placement; as a function-local
// static it is made on the first call.
IWindowPlacement* SystemWindowPlacement() {
    static CSystemWindowPlacement placement;
    return &placement;
}

// Counts the whole depth-format width, so formats with 24 depth bits report 32 here. Example:
// D24S8 gives 32 here and 8 in StencilFormatBits. Formats that are not depth formats give -1.
int DepthFormatBits(gfx::Format format) {
    switch (format) {
    case gfx::kFmtD16Lockable:
    case gfx::kFmtD15S1:
    case gfx::kFmtD16:
        return 16;
    case gfx::kFmtD32:
    case gfx::kFmtD24S8:
    case gfx::kFmtD24X8:
    case gfx::kFmtD24X4S4:
    case gfx::kFmtD32FLockable:
    case gfx::kFmtD24FS8:
        return 32;
    default:
        return -1;
    }
}

// The stencil part of a depth format. D16 and D32 have none, so they give 0, and ClearBackBuffer
// then leaves the stencil flag off. Any non-depth format gives -1.
int StencilFormatBits(gfx::Format format) {
    switch (format) {
    case gfx::kFmtD16Lockable:
    case gfx::kFmtD32:
    case gfx::kFmtD24X8:
    case gfx::kFmtD16:
    case gfx::kFmtD32FLockable:
        return 0;
    case gfx::kFmtD15S1:
        return 1;
    case gfx::kFmtD24S8:
    case gfx::kFmtD24FS8:
        return 8;
    case gfx::kFmtD24X4S4:
        return 4;
    default:
        return -1;
    }
}

// Only the hardware and reference types have a device type here; software and unknown values
// raise.
gfx::DeviceType CRenderDeviceDX::DeviceTypeToD3D(int deviceType) {
    VRN_TRY
        switch (deviceType) {
        case kDeviceHardware:
            return gfx::kDeviceHal;
        case kDeviceReference:
            return gfx::kDeviceRef;
        case kDeviceSoftware:
            VRN_RAISE("Software device type unimplemented");
        default:
            VRN_RAISE("Invalid device type");
        }
    VRN_CATCH("vrn::CRenderDeviceDX::DeviceTypeToD3D")
}

// The inverse of DeviceTypeToD3D, with the same refusals.
int CRenderDeviceDX::DeviceTypeFromD3D(gfx::DeviceType type) {
    VRN_TRY
        switch (type) {
        case gfx::kDeviceHal:
            return kDeviceHardware;
        case gfx::kDeviceRef:
            return kDeviceReference;
        case gfx::kDeviceSw:
            VRN_RAISE("Software device type unimplemented");
        default:
            VRN_RAISE("Invalid device type");
        }
    VRN_CATCH("vrn::CRenderDeviceDX::DeviceTypeFromD3D")
}

// Uses the platform's GL-backed adapter and the shared system window placement.
CRenderDeviceDX::CRenderDeviceDX(const std::string& profileFolder)
    : CRenderDeviceDX(profileFolder, gfx::CreateGLAdapter(), nullptr) {}

// Takes ownership of one adapter reference, released in the destructor. A null adapter raises
// before any profiling is done.
CRenderDeviceDX::CRenderDeviceDX(const std::string& profileFolder, gfx::IAdapter* adapter,
                                 IWindowPlacement* windows)
    : CRenderDevice(profileFolder), adapter_(adapter), windows_(windows ? windows : SystemWindowPlacement()) {
    VRN_TRY
        if (!adapter_)
            VRN_RAISE("Direct3D initialisation failure - DirectX 9.0c or higher must be installed");
        viewport_.maxZ = 0.0f;
        try {
            // Profiling needs adapter_, so it runs only after the null check.
            ProfileSystem();
        } catch (...) {
            // The destructor does not run for a constructor that fails.
            adapter_->Release();
            adapter_ = nullptr;
            // The adapter is released first and the original exception is then rethrown unchanged
            // to the outer catch.
            throw;
        }
    VRN_CATCH("vrn::CRenderDeviceDX::CRenderDeviceDX")
}

// The device is stopped before the adapter is released. Each step has its own catch, so the
// adapter is still released when Stop fails.
CRenderDeviceDX::~CRenderDeviceDX() {
    VRN_TRY
        Stop();
    VRN_DTOR_CATCH("vrn::CRenderDeviceDX::~CRenderDeviceDX")
    VRN_TRY
        if (adapter_) {
            const std::uint32_t left = adapter_->Release();
            adapter_ = nullptr;
            // The pointer is cleared before the check, so an outstanding reference is reported
            // without a second release.
            if (left != 0) VRN_RAISE("Direct3D object has reference upon destruction");
        }
    VRN_DTOR_CATCH("vrn::CRenderDeviceDX::~CRenderDeviceDX")
}

// The flag is shared by all devices, not kept per instance.
bool CRenderDeviceDX::IsDeviceBusy() const {
    return gDeviceBusy;
}

// Example: an 800x600 back buffer gives 0.75. The mode is set by a successful start or reset.
float CRenderDeviceDX::GetHeightWidthRatio() const {
    return static_cast<float>(backBufferMode_.height) / static_cast<float>(backBufferMode_.width);
}

// ---------------------------------------------------------------------------
// Profiles

void CRenderDeviceDX::BuildSystemProfile() {
    // The formats are profiled in kProfiledFormats order, so profiles are added in that order too.
    VRN_TRY
        for (gfx::Format format : kProfiledFormats)
            ProfileFormat(format);
    VRN_CATCH("vrn::CRenderDeviceDX::BuildSystemProfile")
}

void CRenderDeviceDX::ProfileFormat(gfx::Format format) {
    VRN_TRY
        const std::uint32_t count = adapter_->GetModeCount(format);
        for (std::uint32_t i = 0; i < count; ++i) {
            gfx::DisplayMode mode;
            const gfx::Result r = adapter_->EnumModes(format, i, &mode);
            // Modes the adapter reports as unavailable are skipped; any other enumeration failure
            // raises.
            if (r == gfx::kErrNotAvailable) continue;
            if (gfx::Failed(r)) VRN_RAISE("Error enumerating adapter mode");
            // Each mode is tried for both device types. The result codes are dropped here, so a
            // mode one type cannot use is simply not profiled for that type.
            CreateModeProfile(gfx::kDeviceHal, mode);
            CreateModeProfile(gfx::kDeviceRef, mode);
        }
    VRN_CATCH("vrn::CRenderDeviceDX::ProfileFormat")
}

// The key is the device type plus width, height and format. A mode that differs from a stored
// profile only in refresh rate adds its rate to that profile and is not probed again.
int CRenderDeviceDX::CreateModeProfile(gfx::DeviceType type, const gfx::DisplayMode& mode) {
    VRN_TRY
        SDisplayModeProfile key;
        key.deviceType = DeviceTypeFromD3D(type);
        key.mode.width = mode.width;
        key.mode.height = mode.height;
        key.mode.format = FormatFromD3D(mode.format);
        // Formats that FormatFromD3D cannot name are never profiled.
        if (key.mode.format == kFormatUnknown) return result::kUnsupportedFormat;

        if (SDisplayModeProfile* found = FindDisplayModeProfile(key)) {
            AddRefreshRate(found, mode.refreshRate);
            return result::kSuccess;
        }
        // New keys are probed as fullscreen (windowed false). Only a successful probe adds the
        // profile and logs it.
        const int r = ProbeMode(type, mode.format, false, mode.refreshRate, &key);
        if (r != result::kSuccess) return r;
        AddDisplayModeProfile(key);
        gLog << "Added " << (key.deviceType == kDeviceHardware ? "hardware " : "reference ")
             << "mode: " << key.mode.width << 'x' << key.mode.height << 'x'
             << (FormatBitsPerPixel(static_cast<unsigned>(key.mode.format)) == 16 ? "16\n" : "32\n");
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderDeviceDX::CreateModeProfile")
}

int CRenderDeviceDX::ProbeMode(gfx::DeviceType type, gfx::Format format, bool windowed,
                               std::uint32_t refreshRate, SDisplayModeProfile* profile) {
    VRN_TRY
        if (!CheckModeSupport(type, format, windowed)) return result::kModeNotSupported;
        const int caps = GetModeCaps(type);
        if (caps == -1) return result::kDeviceFailed;
        profile->modeCaps = static_cast<std::uint32_t>(caps);
        profile->numRefreshRates = 1;
        profile->refreshRates[0] = refreshRate;
        profile->textureFormats = TextureFormats(type, format);
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderDeviceDX::ProbeMode")
}

bool CRenderDeviceDX::CheckModeSupport(gfx::DeviceType type, gfx::Format format, bool windowed) {
    VRN_TRY
        if (gfx::Failed(adapter_->CheckDeviceType(type, format, format, windowed))) return false;
        return GetMatchingDepthBuffer(type, format) != gfx::kFmtUnknown;
    VRN_CATCH("vrn::CRenderDeviceDX::CheckModeSupport")
}

gfx::Format CRenderDeviceDX::GetMatchingDepthBuffer(gfx::DeviceType type, gfx::Format adapterFormat) {
    VRN_TRY
        const bool is16 = FormatBitsPerPixel(static_cast<unsigned>(FormatFromD3D(adapterFormat))) == 16;
        for (gfx::Format depth : is16 ? kDepthFor16Bit : kDepthForOthers) {
            if (gfx::Succeeded(adapter_->CheckDeviceFormat(type, adapterFormat, gfx::kUsageDepthStencil,
                                                           gfx::kResSurface, depth)) &&
                gfx::Succeeded(adapter_->CheckDepthStencilMatch(type, adapterFormat, adapterFormat, depth)))
                return depth;
        }
        return gfx::kFmtUnknown;
    VRN_CATCH("vrn::CRenderDeviceDX::GetMatchingDepthBuffer")
}

// Returns -1 on a failed query, which stays distinct from 0 (the query worked but neither vsync
// nor dither is offered).
int CRenderDeviceDX::GetModeCaps(gfx::DeviceType type) {
    VRN_TRY
        gfx::Caps caps;
        if (gfx::Failed(adapter_->GetDeviceCaps(type, &caps))) return -1;
        int bits = 0;
        if (caps.presentationIntervals & gfx::kPresentIntervalOne) bits |= kModeVSync;
        if (caps.rasterCaps & gfx::kRasterCapsDither) bits |= kModeDither;
        return bits;
    VRN_CATCH("vrn::CRenderDeviceDX::GetModeCaps")
}

bool CRenderDeviceDX::CheckTextureSupport(gfx::Format textureFormat, gfx::DeviceType type,
                                          gfx::Format adapterFormat) {
    VRN_TRY
        return gfx::Succeeded(
            adapter_->CheckDeviceFormat(type, adapterFormat, 0, gfx::kResTexture, textureFormat));
    VRN_CATCH("vrn::CRenderDeviceDX::CheckTextureSupport")
}

unsigned CRenderDeviceDX::TextureFormats(gfx::DeviceType type, gfx::Format adapterFormat) {
    VRN_TRY
        unsigned bits = 0;
        for (EColourFormat format : kProfiledTextureFormats)
            if (CheckTextureSupport(FormatToD3D(format), type, adapterFormat)) bits |= format;
        return bits;
    VRN_CATCH("vrn::CRenderDeviceDX::TextureFormats")
}

// Builds a windowed profile of the current desktop mode on each call, without adding it to the
// profile list. *profile is written only on success.
int CRenderDeviceDX::GetDesktopProfile(int deviceType, SDisplayModeProfile* profile) {
    VRN_TRY
        if (!profile) VRN_RAISE("No profile structure provided");
        gfx::DisplayMode desktop;
        if (gfx::Failed(adapter_->GetDisplayMode(&desktop))) VRN_RAISE("Error querying display mode");

        SDisplayModeProfile p;
        p.deviceType = deviceType;
        p.mode.width = desktop.width;
        p.mode.height = desktop.height;
        p.mode.format = FormatFromD3D(desktop.format);
        if (p.mode.format == kFormatUnknown) return result::kUnsupportedFormat;

        const int r = ProbeMode(DeviceTypeToD3D(deviceType), desktop.format, true, desktop.refreshRate, &p);
        if (r != result::kSuccess) return r;
        *profile = p;
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderDeviceDX::GetDesktopProfile")
}

// Copies the 16-byte device identity; the static_assert stops the build if the identifier's size
// differs.
int CRenderDeviceDX::GetHardwareID(SHardwareID* id) {
    VRN_TRY
        if (!id) VRN_RAISE("No hardware ID structure provided");
        gfx::AdapterIdentifier identifier;
        if (gfx::Failed(adapter_->GetIdentifier(&identifier))) VRN_RAISE("Error getting adapter identifier");
        static_assert(sizeof identifier.deviceIdentifier == 16, "the identity is 16 bytes");
        for (int i = 0; i < 16; ++i)
            id->identity[i] = identifier.deviceIdentifier[i];
        id->size = 16;
        id->description = identifier.description;
        id->driver = identifier.driver;
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderDeviceDX::GetHardwareID")
}

// ---------------------------------------------------------------------------
// Start, reset and stop

void CRenderDeviceDX::SaveWindowRects() {
    // Saves the client and outer rects used for windowed back-buffer sizes and for restoring
    // placement. A zero-sized client area is grown by one pixel and the window is resized to
    // match.
    VRN_TRY
        clientRect_ = windows_->GetClientRect(window_);
        windowRect_ = windows_->GetWindowRect(window_);
        // A device needs a back buffer of at least one pixel each way.
        if (clientRect_.Width() == 0) {
            // Example: a client 0 wide grows to 1. The outer right edge moves by the same pixel
            // and the window is resized to the new outer width. When both sizes are zero, the
            // window is moved twice.
            ++clientRect_.right;
            ++windowRect_.right;
            windows_->MoveWindow(window_, windowRect_.left, windowRect_.top, windowRect_.Width(),
                                 windowRect_.Height());
        }
        if (clientRect_.Height() == 0) {
            ++clientRect_.bottom;
            ++windowRect_.bottom;
            windows_->MoveWindow(window_, windowRect_.left, windowRect_.top, windowRect_.Width(),
                                 windowRect_.Height());
        }
    VRN_CATCH("vrn::CRenderDeviceDX::SaveWindowRects")
}

int CRenderDeviceDX::BuildPresentation(const SDisplayModeProfile& profile, unsigned flags,
                                       SPresentation* out) {
    // Fills the presentation parameters and the back-buffer mode. It returns kModeNotSupported
    // when a windowed mode has no depth buffer and kModeLacksCaps when flags ask for caps the
    // profile lacks; out may already be partly filled when it fails.
    VRN_TRY
        gfx::PresentParams& p = out->params;
        p = gfx::PresentParams{};
        // Windowed back buffers take the saved client size; fullscreen ones take the profile's
        // mode size.
        if (windowed_) {
            p.backBufferWidth = static_cast<std::uint32_t>(clientRect_.Width());
            p.backBufferHeight = static_cast<std::uint32_t>(clientRect_.Height());
        } else {
            p.backBufferWidth = profile.mode.width;
            p.backBufferHeight = profile.mode.height;
        }
        p.backBufferFormat = FormatToD3D(static_cast<EColourFormat>(profile.mode.format));
        if (p.backBufferFormat == gfx::kFmtUnknown) VRN_RAISE("Unsupported format in profile");
        out->mode.width = p.backBufferWidth;
        out->mode.height = p.backBufferHeight;
        out->mode.format = profile.mode.format;

        const gfx::Format depth = GetMatchingDepthBuffer(deviceType_, p.backBufferFormat);
        if (depth == gfx::kFmtUnknown) {
            // Fullscreen profiles passed this same depth search while being profiled, so a miss
            // there raises; the desktop mode is probed fresh and may simply lack one.
            if (!windowed_) VRN_RAISE("Cannot find usable depth buffer for profiled fullscreen mode");
            return result::kModeNotSupported;
        }
        out->depthBits = DepthFormatBits(depth);
        out->stencilBits = StencilFormatBits(depth);

        p.backBufferCount = backBufferCount_;
        p.multiSampleType = 0;
        p.multiSampleQuality = 0;
        // No multisampling; back buffers are discarded on present, and so is the depth-stencil
        // content.
        p.swapEffect = gfx::kSwapDiscard;
        p.deviceWindow = window_;
        p.windowed = windowed_;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = depth;
        p.flags = gfx::kPresentFlagDiscardDepthStencil;
        p.fullScreenRefreshRate = 0;

        // Example: flags kModeVSync|kModeDither on a profile whose modeCaps hold only kModeVSync
        // leaves kModeDither set, so the result is kModeLacksCaps.
        if ((flags & ~profile.modeCaps) != 0) return result::kModeLacksCaps;
        p.presentationInterval =
            (flags & kModeVSync) ? gfx::kPresentIntervalOne : gfx::kPresentIntervalImmediate;
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderDeviceDX::BuildPresentation")
}

// Turns dithering off, or on when modeFlags_ asks for it. On refusal a fullscreen mode's profile
// loses its dither cap, and the device is released unless keepDeviceOnRefusal is set; either way
// kDitherRefused is returned.
int CRenderDeviceDX::ApplyDither(bool keepDeviceOnRefusal) {
    VRN_TRY
        if ((modeFlags_ & kModeDither) == 0) {
            // Turning dithering off is expected always to succeed, so a failure raises instead of
            // returning a code.
            if (gfx::Failed(device_->SetRenderState(gfx::kRsDitherEnable, 0)))
                VRN_RAISE("Unexpected failure setting dithering mode");
            return result::kSuccess;
        }
        if (gfx::Succeeded(device_->SetRenderState(gfx::kRsDitherEnable, 1))) return result::kSuccess;
        // The mode cannot dither: take the bit off its profile so the caller can pick again.
        if (!windowed_) InvalidateDisplayModeCaps(static_cast<unsigned>(modeIndex_), kModeDither);
        if (!keepDeviceOnRefusal) ReleaseDevice();
        return result::kDitherRefused;
    VRN_CATCH("vrn::CRenderDeviceDX::ApplyDither")
}

void CRenderDeviceDX::SetDefaultStates() {
    // Hides the device cursor and sets linear filtering on sampler stage 0; these results are not
    // checked.
    VRN_TRY
        device_->ShowCursor(false);
        device_->SetSamplerState(0, gfx::kSampMagFilter, gfx::kTexfLinear);
        device_->SetSamplerState(0, gfx::kSampMinFilter, gfx::kTexfLinear);
        device_->SetSamplerState(0, gfx::kSampMipFilter, gfx::kTexfLinear);
    VRN_CATCH("vrn::CRenderDeviceDX::SetDefaultStates")
}

// Unlike StopDevice, this ignores any reference left over; it serves the failure paths of a start
// and ApplyDither.
void CRenderDeviceDX::ReleaseDevice() {
    if (device_) device_->Release();
    device_ = nullptr;
    inScene_ = false;
}

int CRenderDeviceDX::StartDevice(IOSWindow* window, int modeIndex, int deviceType, unsigned flags,
                                 unsigned backBuffers) {
    VRN_TRY
        if (gDeviceBusy) return result::kDeviceBusy;
        CBusyFlagLock busy(&gDeviceBusy, true);

        const NativeWindowHandle* handle = window ? window->GetWindowHandle() : nullptr;
        window_ = handle ? *handle : nullptr;
        modeIndex_ = modeIndex;
        modeFlags_ = flags;
        backBufferCount_ = backBuffers;
        // modeIndex -1 selects windowed mode on the desktop profile; any other value indexes the
        // profiled display modes.
        windowed_ = modeIndex == -1;

        if (!window_ || !windows_->IsWindow(window_)) return result::kBadWindow;
        if (!windowed_ && !windows_->IsTopLevel(window_)) return result::kBadWindow;
        // The cast turns other negative indices into huge values that fail the bound. Example: -2
        // becomes 4294967294.
        if (!windowed_ && static_cast<unsigned>(modeIndex) >= GetNumDisplayModes())
            return result::kBadModeIndex;
        // The caller's device type is checked only when windowed; fullscreen takes it from the
        // chosen profile.
        if (windowed_ && deviceType != kDeviceHardware && deviceType != kDeviceReference)
            return result::kBadDeviceType;
        if (backBuffers < 1 || backBuffers > 3) return result::kBadBackBufferCount;

        // Restoring a minimised window first means the rects saved next belong to the restored
        // window.
        if (windows_->IsIconic(window_)) windows_->ShowWindow(window_, IWindowPlacement::EShow::Restore);
        wasWindowed_ = windowed_;
        SaveWindowRects();

        SDisplayModeProfile profile;
        int r = windowed_ ? GetDesktopProfile(deviceType, &profile)
                          : GetDisplayModeProfile(static_cast<unsigned>(modeIndex), &profile);
        if (r != result::kSuccess) return r;
        deviceType_ = DeviceTypeToD3D(profile.deviceType);

        SPresentation presentation;
        r = BuildPresentation(profile, flags, &presentation);
        if (r != result::kSuccess) return r;

        if (gfx::Failed(adapter_->GetDeviceCaps(deviceType_, &caps_)))
            VRN_RAISE("Cannot get caps from supported device");
        // Hardware vertex processing is chosen only when the caps report hardware transform and
        // lighting.
        behaviourFlags_ = (caps_.devCaps & gfx::kDevCapsHwTransformAndLight)
                              ? gfx::kCreateHardwareVertexProcessing
                              : gfx::kCreateSoftwareVertexProcessing;

        gfx::IDevice* device = nullptr;
        const gfx::Result created =
            adapter_->CreateDevice(deviceType_, window_, behaviourFlags_, &presentation.params, &device);
        if (gfx::Failed(created)) {
            if (device) device->Release();
            const std::uint32_t lowered = presentation.params.backBufferCount;
            // The adapter may lower the back-buffer count in the parameters. Example: 3 asked and
            // 2 given back stores 2 and returns kBackBuffersLowered, so the caller can start again
            // with 2.
            if (lowered != 0 && lowered < backBuffers) {
                backBufferCount_ = lowered;
                StoreLoweredBackBufferCount(lowered);
                return result::kBackBuffersLowered;
            }
            if (created == gfx::kErrOutOfVideoMemory) return result::kOutOfVideoMemory;
            // A fullscreen mode that cannot be created is removed from the usable modes, so it is
            // not offered again.
            if (!windowed_) InvalidateDisplayMode(static_cast<unsigned>(modeIndex));
            return result::kModeNotSupported;
        }
        device_ = device;
        inScene_ = false;
        backBufferMode_ = presentation.mode;
        depthBits_ = presentation.depthBits;
        stencilBits_ = presentation.stencilBits;

        // Nothing of a start that fails from here on stays made.
        try {
            if (gfx::Failed(device_->GetDeviceCaps(&caps_)))
                VRN_RAISE("Cannot get caps from supported device");
            // On refusal, ApplyDither(false) has already released the device; returning from
            // inside the try leaves the catch unused.
            r = ApplyDither(false);
            if (r != result::kSuccess) return r;
            SetDefaultStates();
        } catch (...) {
            ReleaseDevice();
            throw;
        }
        // lost_ is cleared only once the device is fully set up.
        lost_ = false;
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderDeviceDX::StartDevice")
}

int CRenderDeviceDX::ResetDevice(int modeIndex, unsigned flags, unsigned backBuffers) {
    // kKeepValue arguments keep the current mode index, flags or back-buffer count. Each refusal
    // before the device's Reset leaves the stored settings and the running device unchanged.
    VRN_TRY
        if (!device_) VRN_RAISE("No render device created");
        if (gDeviceBusy) return result::kDeviceBusy;
        // The device cannot be reset while it draws a scene: the request changes
        // nothing and the scene goes on, as for a reset asked for during another.
        if (inScene_) return result::kDeviceBusy;
        CBusyFlagLock busy(&gDeviceBusy, true);

        // kKeepValue compared as unsigned is how StartRender's kept-value request keeps the
        // current mode index.
        if (static_cast<unsigned>(modeIndex) == kKeepValue) modeIndex = modeIndex_;
        if (flags == kKeepValue) flags = modeFlags_;
        if (backBuffers == kKeepValue) backBuffers = backBufferCount_;
        const bool windowed = modeIndex == -1;

        // A request that cannot be met changes nothing: the device keeps running.
        if (!windowed && !windows_->IsTopLevel(window_)) return result::kBadWindow;
        if (!windowed && static_cast<unsigned>(modeIndex) >= GetNumDisplayModes())
            return result::kBadModeIndex;
        if (backBuffers < 1 || backBuffers > 3) return result::kBadBackBufferCount;

        // Set before anything can fail. Any return from here on that is not success leaves lost_
        // true, so the next StartRender asks for a reset again.
        lost_ = true;
        if (device_->TestCooperativeLevel() == gfx::kErrDeviceLost) return result::kDeviceLost;

        // The new settings are stored only once the device is known not to be lost.
        modeIndex_ = modeIndex;
        modeFlags_ = flags;
        backBufferCount_ = backBuffers;
        windowed_ = windowed;

        // The rects are saved only while leaving windowed mode, and only when the window is not
        // minimised. A later return to windowed mode can then put the window back where it was.
        if (wasWindowed_ && !windows_->IsIconic(window_)) SaveWindowRects();

        SDisplayModeProfile profile;
        const int deviceType = DeviceTypeFromD3D(deviceType_);
        bool restorePlacement = false;
        int r = result::kSuccess;
        // Going from fullscreen to windowed: the window is hidden while the desktop mode is
        // queried, then shown. Its saved placement is restored after the device's Reset.
        if (windowed_ && !wasWindowed_) {
            windows_->ShowWindow(window_, IWindowPlacement::EShow::Hide);
            r = GetDesktopProfile(deviceType, &profile);
            windows_->ShowWindow(window_, IWindowPlacement::EShow::Show);
            wasWindowed_ = true;
            restorePlacement = true;
        } else {
            r = windowed_ ? GetDesktopProfile(deviceType, &profile)
                          : GetDisplayModeProfile(static_cast<unsigned>(modeIndex_), &profile);
        }
        if (r != result::kSuccess) return r;

        SPresentation presentation;
        r = BuildPresentation(profile, flags, &presentation);
        if (r != result::kSuccess) return r;

        const gfx::Result reset = device_->Reset(&presentation.params);
        if (gfx::Failed(reset)) {
            // Handled as in StartDevice. An internal driver error raises, and a lost device
            // returns kDeviceLost with lost_ still true.
            const std::uint32_t lowered = presentation.params.backBufferCount;
            if (lowered != 0 && lowered < backBuffers) {
                backBufferCount_ = lowered;
                StoreLoweredBackBufferCount(lowered);
                return result::kBackBuffersLowered;
            }
            if (reset == gfx::kErrOutOfVideoMemory) return result::kOutOfVideoMemory;
            if (reset == gfx::kErrDriverInternal) VRN_RAISE("Internal driver error");
            if (reset == gfx::kErrDeviceLost) return result::kDeviceLost;
            if (!windowed_) InvalidateDisplayMode(static_cast<unsigned>(modeIndex_));
            return result::kModeNotSupported;
        }
        backBufferMode_ = presentation.mode;
        depthBits_ = presentation.depthBits;
        stencilBits_ = presentation.stencilBits;
        inScene_ = false;

        // Puts the window back at its last saved outer rect without keeping it topmost, unless it
        // is minimised.
        if (restorePlacement && !windows_->IsIconic(window_))
            windows_->SetWindowPosNotTopmost(window_, windowRect_.left, windowRect_.top, windowRect_.Width(),
                                             windowRect_.Height());
        wasWindowed_ = windowed_;

        if (gfx::Failed(device_->GetDeviceCaps(&caps_))) VRN_RAISE("Cannot get caps from supported device");
        r = ApplyDither(true);
        // The device is kept on refusal. Dither is dropped from both the current and the stored
        // flags, and lost_ stays true. The next StartRender therefore resets with the kept flags,
        // which no longer ask for dithering.
        if (r != result::kSuccess) {
            // Asking again for dithering would be refused again: the kept flags lose it.
            modeFlags_ &= ~kModeDither;
            DropStoredFlags(kModeDither);
            return r;
        }
        SetDefaultStates();
        lost_ = false;
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderDeviceDX::ResetDevice")
}

// Releases the device and raises if any reference to it remains. Without a device it does nothing.
void CRenderDeviceDX::StopDevice() {
    VRN_TRY
        if (!device_) return;
        const std::uint32_t left = device_->Release();
        // The reference is given up either way: holding the pointer on would release it twice.
        device_ = nullptr;
        inScene_ = false;
        lost_ = false;
        if (left != 0) VRN_RAISE("Direct3D device has reference upon destruction");
    VRN_CATCH("vrn::CRenderDeviceDX::StopDevice")
}

// ---------------------------------------------------------------------------
// Frame

int CRenderDeviceDX::SetViewport(unsigned x, unsigned y, unsigned width, unsigned height, float minZ,
                                 float maxZ) {
    VRN_TRY
        if (!device_) VRN_RAISE("No render device created");
        // The viewport is kept in viewport_ as well as sent to the device.
        viewport_.x = x;
        viewport_.y = y;
        viewport_.width = width;
        viewport_.height = height;
        viewport_.minZ = minZ;
        viewport_.maxZ = maxZ;
        if (gfx::Failed(device_->SetViewport(&viewport_))) VRN_RAISE("Invalid call to SetViewport");
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderDeviceDX::SetViewport")
}

int CRenderDeviceDX::StartRender() {
    // Resets a device marked lost using all its current settings, then begins the scene. If the
    // reset fails, its code is returned and no scene begins.
    VRN_TRY
        if (!device_) VRN_RAISE("No render device created");
        if (gDeviceBusy) return result::kDeviceBusy;
        if (lost_) {
            const int r = Reset(static_cast<int>(kKeepValue), kKeepValue, kKeepValue);
            if (r != result::kSuccess) return r;
        }
        // BeginScene failing on a device that is not lost is taken as a scene already begun.
        if (device_->BeginScene() != gfx::kOk) VRN_RAISE("StartRender called twice");
        inScene_ = true;
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderDeviceDX::StartRender")
}

int CRenderDeviceDX::FinishRender() {
    VRN_TRY
        if (!device_) VRN_RAISE("No render device created");
        // StartRender began no scene because the device is lost: nothing to finish.
        if (!inScene_ && lost_) return result::kDeviceLost;
        if (device_->EndScene() != gfx::kOk) VRN_RAISE("FinishRender called before StartRender");
        inScene_ = false;
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderDeviceDX::FinishRender")
}

int CRenderDeviceDX::FlipBackBuffer() {
    VRN_TRY
        if (!device_) VRN_RAISE("No render device created");
        if (gDeviceBusy) return result::kDeviceBusy;
        const gfx::Result r = device_->Present();
        if (r == gfx::kOk) return result::kSuccess;
        if (r == gfx::kErrDriverInternal) VRN_RAISE("Internal driver error");
        // Both a lost and a not-reset device mark lost_, so the next StartRender asks for a reset;
        // any other failure returns kDeviceFailed.
        if (r == gfx::kErrDeviceLost || r == gfx::kErrDeviceNotReset) {
            lost_ = true;
            return result::kDeviceLost;
        }
        return result::kDeviceFailed;
    VRN_CATCH("vrn::CRenderDeviceDX::FlipBackBuffer")
}

int CRenderDeviceDX::ClearBackBuffer(bool clearTarget, unsigned colour, bool clearDepth, float depth) {
    VRN_TRY
        if (!(depth >= 0.0f && depth <= 1.0f)) VRN_RAISE("Invalid Z value");
        if (!device_) VRN_RAISE("No render device created");
        std::uint32_t flags = 0;
        if (clearTarget) flags |= gfx::kClearTarget;
        if (clearDepth) flags |= gfx::kClearZBuffer;
        // Stencil is cleared with depth only when the depth format has stencil bits; it is cleared
        // to 0.
        if (clearDepth && stencilBits_ > 0) flags |= gfx::kClearStencil;
        if (device_->Clear(flags, colour, depth, 0) != gfx::kOk) VRN_RAISE("Failure clearing back buffer");
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderDeviceDX::ClearBackBuffer")
}

// ---------------------------------------------------------------------------
// Managers

IBufferManager* CRenderDeviceDX::CreateBufferManager() {
    // Each manager is built on the current device_. Running out of memory yields null rather than
    // a raised error.
    VRN_TRY
        return NewOrNull<CBufferManagerDX>(device_);
    VRN_CATCH("vrn::CRenderDeviceDX::CreateBufferManager")
}

ITextureManager* CRenderDeviceDX::CreateTextureManager() {
    VRN_TRY
        return NewOrNull<CTextureManagerDX>(GetResourceManager(), device_, &caps_);
    VRN_CATCH("vrn::CRenderDeviceDX::CreateTextureManager")
}

IRenderManager* CRenderDeviceDX::CreateRenderManager() {
    VRN_TRY
        return NewOrNull<CRenderManagerDX>(device_);
    VRN_CATCH("vrn::CRenderDeviceDX::CreateRenderManager")
}

IMeshManager* CRenderDeviceDX::CreateMeshManager() {
    VRN_TRY
        return NewOrNull<CMeshManagerDX>(GetResourceManager());
    VRN_CATCH("vrn::CRenderDeviceDX::CreateMeshManager")
}

// Makes a device with the default adapter and the system window placement; the caller owns the
// result.
IRenderDevice* MakeRenderDeviceDX(const std::string& profileFolder) {
    VRN_TRY
        return new CRenderDeviceDX(profileFolder);
    VRN_CATCH("vrn::MakeRenderDeviceDX")
}

}  // namespace vrn
