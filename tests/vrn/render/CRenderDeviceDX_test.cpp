// The render device over the null graphics adapter, with a scripted window.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/gfx/NullAdapter.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/common/SEvent.h"
#include "vrn/render/CWindowReceiver.h"
#include "vrn/render/dx/CRenderDeviceDX.h"

namespace {

namespace gfx = plat::gfx;
using vrn::kKeepValue;
using vrn::SDisplayModeProfile;
using vrn::SWindowRect;
namespace result = vrn::result;

// Reset's first argument is a signed mode index, where -1 asks for windowed. The keep marker is
// cast so it can be passed there as well.
constexpr int kKeep = static_cast<int>(kKeepValue);

// A window whose handle is an address of the test's choosing.
class FakeWindow : public vrn::IOSWindow {
public:
    // The handle is the fake's own address, so each window has a distinct handle. The test
    // compares it with the deviceWindow in the recorded present parameters.
    vrn::NativeWindowHandle handle = this;
    bool hasHandle = true;

    // Clearing hasHandle makes this return null, which Start refuses with kBadWindow.
    const vrn::NativeWindowHandle* GetWindowHandle() const override { return hasHandle ? &handle : nullptr; }
    // These zeros do not matter: the tests show the back-buffer size following FakePlacement's
    // client rectangle.
    int GetWidth() const override { return 0; }
    int GetHeight() const override { return 0; }
    void SetCaption(const std::string&) override {}
    void Show() override {}
    void Display() override {}
    bool IsActive() const override { return true; }
    void StartMouseCapture() override {}
    void StopMouseCapture() override {}
    void GetMousePosition(int* x, int* y) const override { *x = *y = 0; }
    void SetMousePosition(int, int) override {}
    bool ProcessMessages() override { return true; }
    void Close() override {}
};

// The window as the device sees it: a frame of 5 pixels each side and a 30-pixel
// title bar around the client area. Calls are journalled; hooks run inside them.
class FakePlacement : public vrn::IWindowPlacement {
public:
    // These are the outer size minus the client size. A 640 x 480 client therefore sits in a 650 x
    // 515 outer rectangle.
    static constexpr int kFrameX = 10, kFrameY = 35;

    bool live = true;
    bool topLevel = true;
    bool iconic = false;
    // The outer rectangle runs from (100, 100) to (750, 615), giving the 640 x 480 client area
    // that windowed starts pick up.
    SWindowRect outer{100, 100, 100 + 640 + kFrameX, 100 + 480 + kFrameY};
    std::vector<std::string> journal;
    // The hooks run from inside ShowWindow and SetWindowPosNotTopmost. This lets a test act while
    // the device is still in the middle of a start or a reset.
    std::function<void()> onRestore, onShow, onPlace;

    // An iconic window reports an empty client area, just as a minimised one does.
    int ClientWidth() const { return iconic ? 0 : outer.Width() - kFrameX; }
    int ClientHeight() const { return iconic ? 0 : outer.Height() - kFrameY; }
    // Keeps the top-left corner and sizes the outer rectangle so the client becomes w x h. For
    // example, 800 x 500 gives an outer rectangle of 810 x 535.
    void SetClientSize(int w, int h) {
        outer.right = outer.left + w + kFrameX;
        outer.bottom = outer.top + h + kFrameY;
    }

    bool IsWindow(vrn::NativeWindowHandle) override { return live; }
    bool IsTopLevel(vrn::NativeWindowHandle) override { return topLevel; }
    bool IsIconic(vrn::NativeWindowHandle) override { return iconic; }
    void ShowWindow(vrn::NativeWindowHandle, EShow command) override {
        switch (command) {
        case EShow::Restore:
            journal.push_back("restore");
            // Clears iconic before the hook runs, so anything the hook reads already sees the
            // restored window.
            iconic = false;
            if (onRestore) onRestore();
            break;
        case EShow::Hide:
            journal.push_back("hide");
            break;
        case EShow::Show:
            journal.push_back("show");
            if (onShow) onShow();
            break;
        }
    }
    SWindowRect GetClientRect(vrn::NativeWindowHandle) override {
        // Journalled so the tests can see exactly when the device reads the client area, relative
        // to restores and moves.
        journal.push_back("client");
        return {0, 0, ClientWidth(), ClientHeight()};
    }
    SWindowRect GetWindowRect(vrn::NativeWindowHandle) override { return outer; }
    void MoveWindow(vrn::NativeWindowHandle, int x, int y, int w, int h) override {
        journal.push_back(Text("move", x, y, w, h));
        // Moving also resizes the outer rectangle, so later client reads see the new size. The
        // empty-client test depends on this.
        outer = {x, y, x + w, y + h};
    }
    void SetWindowPosNotTopmost(vrn::NativeWindowHandle, int x, int y, int w, int h) override {
        journal.push_back(Text("place", x, y, w, h));
        outer = {x, y, x + w, y + h};
        // The hook runs after the new rectangle is stored, so a resize sent from here reports the
        // placed size.
        if (onPlace) onPlace();
    }

    // Produces journal text such as "move 100 100 11 35".
    static std::string Text(const char* op, int x, int y, int w, int h) {
        return std::string(op) + " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
               " " + std::to_string(h);
    }
};

// Hands every call to the null adapter and keeps the presentation parameters the
// device was created with.
class RecordingAdapter : public gfx::IAdapter {
public:
    // The wrapper starts with one reference, which belongs to whoever passes it to the device.
    explicit RecordingAdapter(gfx::IAdapter* inner) : inner_(inner) {}

    std::uint32_t AddRef() override { return ++refs_; }
    // On the last release it releases the wrapped adapter and deletes itself. The destructor is
    // private, so Release is the only way one of these is destroyed.
    std::uint32_t Release() override {
        const std::uint32_t left = --refs_;
        if (left == 0) {
            inner_->Release();
            delete this;
        }
        return left;
    }
    std::uint32_t GetModeCount(gfx::Format f) override { return inner_->GetModeCount(f); }
    gfx::Result EnumModes(gfx::Format f, std::uint32_t i, gfx::DisplayMode* m) override {
        return inner_->EnumModes(f, i, m);
    }
    gfx::Result GetDisplayMode(gfx::DisplayMode* m) override { return inner_->GetDisplayMode(m); }
    gfx::Result GetIdentifier(gfx::AdapterIdentifier* id) override { return inner_->GetIdentifier(id); }
    gfx::Result CheckDeviceType(gfx::DeviceType t, gfx::Format d, gfx::Format b, bool w) override {
        return inner_->CheckDeviceType(t, d, b, w);
    }
    gfx::Result CheckDeviceFormat(gfx::DeviceType t, gfx::Format a, std::uint32_t u, gfx::ResourceType r,
                                  gfx::Format c) override {
        return inner_->CheckDeviceFormat(t, a, u, r, c);
    }
    gfx::Result CheckDepthStencilMatch(gfx::DeviceType t, gfx::Format a, gfx::Format r,
                                       gfx::Format d) override {
        return inner_->CheckDepthStencilMatch(t, a, r, d);
    }
    gfx::Result GetDeviceCaps(gfx::DeviceType t, gfx::Caps* c) override {
        return inner_->GetDeviceCaps(t, c);
    }
    gfx::Result CreateDevice(gfx::DeviceType t, void* w, std::uint32_t b, gfx::PresentParams* p,
                             gfx::IDevice** d) override {
        // The parameters and the behaviour flags are stored before forwarding. A creation that
        // fails is therefore still recorded.
        if (p) created = *p;
        behaviour = b;
        return inner_->CreateDevice(t, w, b, p, d);
    }

    // Empty until CreateDevice has been called. It then holds the last parameters passed,
    // including those of a failed creation.
    std::optional<gfx::PresentParams> created;
    std::uint32_t behaviour = 0;

private:
    ~RecordingAdapter() override = default;
    gfx::IAdapter* inner_;
    std::uint32_t refs_ = 1;
};

template <class F>
std::string RaisedMessage(F&& f) {
    // Returns the message of a CFatalException, or an empty string when nothing was raised. Any
    // other exception type passes through.
    try {
        f();
    } catch (const vrn::CFatalException& e) {
        return e.GetMessage();
    }
    return "";
}

class RenderDeviceDXTest : public ::testing::Test {
public:
    RenderDeviceDXTest() : script(std::make_shared<gfx::NullScript>()) {}

    ~RenderDeviceDXTest() override {
        // The device is dropped first so that everything it holds is released. Only then can
        // liveObjects be expected to be 0.
        device.reset();
        EXPECT_EQ(script->liveObjects, 0u) << "an adapter, device or resource was not released";
        EXPECT_FALSE(BusyNow());
    }

    // Makes the device on the script as it stands.
    void Make() {
        // Each Make builds a new adapter over the current script, so script settings must be made
        // before Make to affect the profiles.
        adapter = new RecordingAdapter(gfx::CreateNullAdapter(script));
        // The device is given the wrapper's single reference. The destructor's liveObjects check
        // shows the wrapper is released along with the device.
        device = std::make_unique<vrn::CRenderDeviceDX>("", adapter, &placement);
    }

    // Index of the hardware profile of that size and format, -1 when there is none.
    int ModeIndex(unsigned w, unsigned h, int format = vrn::kFormatX8R8G8B8) const {
        SDisplayModeProfile p;
        for (unsigned i = 0; i < device->GetNumDisplayModes(); ++i) {
            device->GetDisplayModeProfile(i, &p);
            if (p.deviceType == vrn::kDeviceHardware && p.mode.width == w && p.mode.height == h &&
                p.mode.format == format)
                return static_cast<int>(i);
        }
        return -1;
    }

    SDisplayModeProfile Profile(int index) const {
        SDisplayModeProfile p;
        EXPECT_EQ(device->GetDisplayModeProfile(static_cast<unsigned>(index), &p), 0);
        return p;
    }

    int StartWindowed(unsigned flags = 0, unsigned backBuffers = 1) {
        return device->Start(&window, -1, vrn::kDeviceHardware, flags, backBuffers);
    }

    bool BusyNow() const {
        // The busy flag is process-wide; any device object can tell.
        return device ? device->IsDeviceBusy() : false;
    }

    std::size_t Count(const std::string& op) const { return script->Count(op); }
    const gfx::NullCall* Last(const std::string& op) const {
        // Scans from the newest call backwards, so a test sees the most recent call of that
        // operation.
        for (auto it = script->calls.rbegin(); it != script->calls.rend(); ++it)
            if (it->op == op) return &*it;
        return nullptr;
    }

    // The script is shared with the null adapter. Tests can change its behaviour after Make and
    // read back the calls and states it recorded.
    std::shared_ptr<gfx::NullScript> script;
    FakeWindow window;
    FakePlacement placement;
    RecordingAdapter* adapter = nullptr;  // owned by the device
    std::unique_ptr<vrn::CRenderDeviceDX> device;
};

// ---------------------------------------------------------------------------
// Construction and profiles

TEST_F(RenderDeviceDXTest, ProfilesListEachModeOncePerDeviceTypeInOrder) {
    Make();
    struct Expected {
        int type;
        unsigned w, h;
        int format;
        std::vector<unsigned> rates;
    };
    // Hardware modes first, each group by width, height, then format (16-bit before 32-bit).
    const std::vector<Expected> expected = {
        {0, 640, 480, vrn::kFormatR5G6B5, {60}},       {0, 640, 480, vrn::kFormatX8R8G8B8, {60}},
        {0, 800, 600, vrn::kFormatR5G6B5, {60}},       {0, 800, 600, vrn::kFormatX8R8G8B8, {60, 75}},
        {0, 1024, 768, vrn::kFormatX8R8G8B8, {60}},    {2, 640, 480, vrn::kFormatR5G6B5, {60}},
        {2, 640, 480, vrn::kFormatX8R8G8B8, {60}},     {2, 800, 600, vrn::kFormatR5G6B5, {60}},
        {2, 800, 600, vrn::kFormatX8R8G8B8, {60, 75}}, {2, 1024, 768, vrn::kFormatX8R8G8B8, {60}},
    };
    // There are five modes for each of two device types, 0 and 2, giving ten profiles. Type 1
    // never appears.
    ASSERT_EQ(device->GetNumDisplayModes(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const SDisplayModeProfile p = Profile(static_cast<int>(i));
        EXPECT_EQ(p.deviceType, expected[i].type);
        EXPECT_EQ(p.mode.width, expected[i].w);
        EXPECT_EQ(p.mode.height, expected[i].h);
        EXPECT_EQ(p.mode.format, expected[i].format);
        // The 800 x 600 32-bit mode has rates 60 and 75 in one profile, so profiles are one per
        // size and format, not one per rate.
        ASSERT_EQ(p.numRefreshRates, static_cast<int>(expected[i].rates.size()));
        for (std::size_t r = 0; r < expected[i].rates.size(); ++r)
            EXPECT_EQ(p.refreshRates[r], expected[i].rates[r]);
        EXPECT_EQ(p.modeCaps, vrn::kModeVSync | vrn::kModeDither);
        EXPECT_EQ(p.textureFormats, 1u | 2u | 4u | 16u);  // no R8G8B8 textures on this adapter
    }
}

TEST_F(RenderDeviceDXTest, ProfilesFollowWhatTheAdapterOffers) {
    // With no reference device, only immediate presentation and no raster caps, the profiles are
    // hardware-only and their modeCaps end up 0.
    script->refDevice = false;
    script->caps.presentationIntervals = gfx::kPresentIntervalImmediate;
    script->caps.rasterCaps = 0;
    script->modes.push_back({1280, 1024, 60, gfx::kFmtX8R8G8B8});
    // One EnumModes call for the 32-bit format fails with kErrNotAvailable and that mode is left
    // out. Five default hardware modes, plus 1280 x 1024, minus the skipped one, gives the count
    // of 5 checked below.
    script->Fail(gfx::NullOp::EnumModes, gfx::kErrNotAvailable, 1, gfx::kFmtX8R8G8B8);  // skipped
    Make();
    // 640 x 480 32-bit was the skipped one.
    EXPECT_EQ(ModeIndex(640, 480), -1);
    EXPECT_NE(ModeIndex(1280, 1024), -1);
    EXPECT_EQ(device->GetNumDisplayModes(), 5u);
    for (unsigned i = 0; i < device->GetNumDisplayModes(); ++i) {
        EXPECT_EQ(Profile(static_cast<int>(i)).deviceType, vrn::kDeviceHardware);
        EXPECT_EQ(Profile(static_cast<int>(i)).modeCaps, 0u);
    }
}

TEST_F(RenderDeviceDXTest, ConstructionFailuresRaiseAndReleaseTheAdapter) {
    // Constructing with a null adapter raises at once.
    EXPECT_EQ(RaisedMessage([] { vrn::CRenderDeviceDX d("", nullptr); }),
              "Direct3D initialisation failure - DirectX 9.0c or higher must be installed");

    // Unlike kErrNotAvailable, which only skips a mode, kErrFail while enumerating modes aborts
    // construction.
    script->Fail(gfx::NullOp::EnumModes, gfx::kErrFail);
    EXPECT_EQ(RaisedMessage([&] { Make(); }), "Error enumerating adapter mode");

    // The enumeration failure is cleared so that the identifier call is the only thing that fails.
    script->failures.clear();
    script->Fail(gfx::NullOp::GetIdentifier, gfx::kErrFail);
    EXPECT_EQ(RaisedMessage([&] { Make(); }), "Error getting adapter identifier");
}

TEST_F(RenderDeviceDXTest, HardwareIdComesFromTheAdapterIdentifier) {
    Make();
    vrn::SHardwareID id;
    ASSERT_EQ(device->GetHardwareID(&id), 0);
    EXPECT_EQ(id.size, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(id.identity[i], script->identifier.deviceIdentifier[i]);
    // The description and the driver name are copied from the adapter identifier. The 16 identity
    // bytes above come from the same record.
    EXPECT_EQ(id.description, "Null graphics adapter");
    EXPECT_EQ(id.driver, "null");
    EXPECT_EQ(RaisedMessage([&] { device->GetHardwareID(nullptr); }), "No hardware ID structure provided");
}

TEST_F(RenderDeviceDXTest, DesktopProfileOfTheDesktopMode) {
    script->desktop = {800, 600, 75, gfx::kFmtR5G6B5};
    Make();
    SDisplayModeProfile p;
    // Reference type is requested, and the profile echoes that type back while the mode comes from
    // the desktop.
    ASSERT_EQ(device->GetDesktopProfile(vrn::kDeviceReference, &p), 0);
    EXPECT_EQ(p.deviceType, vrn::kDeviceReference);
    EXPECT_EQ(p.mode.width, 800u);
    EXPECT_EQ(p.mode.height, 600u);
    EXPECT_EQ(p.mode.format, vrn::kFormatR5G6B5);
    EXPECT_EQ(p.numRefreshRates, 1);
    EXPECT_EQ(p.refreshRates[0], 75u);
    EXPECT_EQ(p.modeCaps, 3u);

    EXPECT_EQ(RaisedMessage([&] { device->GetDesktopProfile(0, nullptr); }), "No profile structure provided");
    // The software type is refused here just as DeviceTypeToD3D(1) refuses it.
    EXPECT_EQ(RaisedMessage([&] { device->GetDesktopProfile(vrn::kDeviceSoftware, &p); }),
              "Software device type unimplemented");
    script->Fail(gfx::NullOp::GetDisplayMode, gfx::kErrFail);
    EXPECT_EQ(RaisedMessage([&] { device->GetDesktopProfile(0, &p); }), "Error querying display mode");

    // Results that leave the record as it was.
    SDisplayModeProfile untouched;
    untouched.mode.width = 7;
    script->Fail(gfx::NullOp::AdapterGetDeviceCaps, gfx::kErrFail);
    EXPECT_EQ(device->GetDesktopProfile(0, &untouched), result::kDeviceFailed);
    device.reset();
    // A depth format as the desktop format cannot be a colour mode, so the device is remade on it
    // and the query reports kUnsupportedFormat.
    script->desktop.format = gfx::kFmtD16;  // not a colour format
    Make();
    EXPECT_EQ(device->GetDesktopProfile(0, &untouched), result::kUnsupportedFormat);
    EXPECT_EQ(untouched.mode.width, 7u);
}

// ---------------------------------------------------------------------------
// Start

TEST_F(RenderDeviceDXTest, StartChecksInOrderAndTheFirstFailureDecides) {
    struct Case {
        const char* name;
        // Runs before Make, so it can change the script, window and placement that the device is
        // built and started on.
        std::function<void(RenderDeviceDXTest&)> setUp;  // before the device is made
        int mode;                                        // -1 windowed, -2 the 640 x 480 32-bit mode
        int type;
        unsigned flags, backBuffers;
        int expected;
    };
    // The cases follow the order of the checks, and each one also carries arguments that later
    // checks would refuse. "software device" has 0 back buffers yet gets kBadDeviceType. "full
    // screen in a child window" has an index past the profiles yet gets kBadWindow. "mode index
    // past the profiles" has type 1 yet gets kBadModeIndex, because a full-screen start takes its
    // type from the profile.
    const std::vector<Case> cases = {
        {"no window handle", [](auto& t) { t.window.hasHandle = false; }, -1, 1, 0, 0, result::kBadWindow},
        {"dead window", [](auto& t) { t.placement.live = false; }, -1, 1, 0, 0, result::kBadWindow},
        {"full screen in a child window", [](auto& t) { t.placement.topLevel = false; }, 99, 0, 0, 0,
         result::kBadWindow},
        {"software device", nullptr, -1, 1, 0, 0, result::kBadDeviceType},
        {"unknown device type", nullptr, -1, 7, 0, 1, result::kBadDeviceType},
        {"mode index past the profiles", nullptr, 99, 1, 0, 0, result::kBadModeIndex},
        {"negative mode index", nullptr, -5, 0, 0, 1, result::kBadModeIndex},
        {"no back buffer", nullptr, -1, 0, 0, 0, result::kBadBackBufferCount},
        {"four back buffers", nullptr, -2, 0, 0, 4, result::kBadBackBufferCount},
        {"flags the mode lacks",
         [](auto& t) { t.script->caps.presentationIntervals = gfx::kPresentIntervalImmediate; }, -1, 0,
         vrn::kModeVSync, 1, result::kModeLacksCaps},
        {"unknown flag", nullptr, -2, 0, 4, 1, result::kModeLacksCaps},
        {"no depth format for the desktop", [](auto& t) { t.script->depthFormats = {gfx::kFmtD16}; }, -1, 0,
         0, 1, result::kModeNotSupported},
        {"fewer back buffers than asked", [](auto& t) { t.script->maxBackBuffers = 2; }, -1, 0, 0, 3,
         result::kBackBuffersLowered},
        {"out of video memory",
         [](auto& t) { t.script->Fail(gfx::NullOp::CreateDevice, gfx::kErrOutOfVideoMemory); }, -1, 0, 0, 1,
         result::kOutOfVideoMemory},
        {"dithering refused",
         [](auto& t) {
             t.script->Fail(gfx::NullOp::SetRenderState, gfx::kErrInvalidCall, 1, gfx::kRsDitherEnable);
         },
         -1, 0, vrn::kModeDither, 1, result::kDitherRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script, window and placement are fresh for every case, because each setUp changes
        // one of them.
        script = std::make_shared<gfx::NullScript>();
        script->depthMatchBitDepth = true;  // 32-bit colour takes 32-bit depth only
        window = FakeWindow();
        placement = FakePlacement();
        if (c.setUp) c.setUp(*this);
        Make();
        // The -2 case is resolved after Make, because indexes depend on the profiles the device
        // built.
        const int mode = c.mode == -2 ? ModeIndex(640, 480) : c.mode;
        EXPECT_EQ(device->Start(&window, mode, c.type, c.flags, c.backBuffers), c.expected);
        // Whatever check fails, nothing is left started, managed, busy or live once the device is
        // dropped.
        EXPECT_FALSE(device->IsDeviceStarted());
        EXPECT_EQ(device->GetBufferManager(), nullptr);
        EXPECT_FALSE(device->IsDeviceBusy());
        device.reset();
        EXPECT_EQ(script->liveObjects, 0u);
    }
}

TEST_F(RenderDeviceDXTest, NullWindowIsRefused) {
    Make();
    EXPECT_EQ(device->Start(nullptr, -1, 0, 0, 1), result::kBadWindow);
    EXPECT_FALSE(device->IsDeviceStarted());
}

TEST_F(RenderDeviceDXTest, StartWhileAnotherStartRunsIsBusy) {
    Make();
    // Start has to restore the iconic window. The onRestore hook then runs inside that Start and
    // calls Start again.
    placement.iconic = true;  // the start restores it, and the restore sends messages
    int inner = -1;
    bool busyInside = false;
    placement.onRestore = [&] {
        busyInside = device->IsDeviceBusy();
        inner = device->Start(&window, -1, 0, 0, 1);
    };
    EXPECT_EQ(StartWindowed(), 0);
    EXPECT_TRUE(busyInside);
    EXPECT_EQ(inner, result::kDeviceBusy);
    // Only the outer Start created a device; the nested one stopped at the busy check.
    EXPECT_EQ(Count("CreateDevice"), 1u);
    EXPECT_FALSE(device->IsDeviceBusy());
}

TEST_F(RenderDeviceDXTest, WindowedStartHandsTheDeviceTheClientAreaAndDesktopFormat) {
    Make();
    ASSERT_EQ(StartWindowed(vrn::kModeVSync | vrn::kModeDither, 2), 0);
    ASSERT_TRUE(adapter->created);
    const gfx::PresentParams& p = *adapter->created;
    EXPECT_EQ(p.backBufferWidth, 640u);
    EXPECT_EQ(p.backBufferHeight, 480u);
    EXPECT_EQ(p.backBufferFormat, gfx::kFmtX8R8G8B8);
    EXPECT_EQ(p.backBufferCount, 2u);
    EXPECT_EQ(p.multiSampleType, 0u);
    EXPECT_EQ(p.swapEffect, gfx::kSwapDiscard);
    EXPECT_EQ(p.deviceWindow, window.handle);
    EXPECT_TRUE(p.windowed);
    EXPECT_TRUE(p.enableAutoDepthStencil);
    EXPECT_EQ(p.autoDepthStencilFormat, gfx::kFmtD24S8);  // the first of the 32-bit list the adapter has
    // Together with kSwapDiscard, these show the present parameters a windowed start with vsync
    // asked for builds.
    EXPECT_EQ(p.flags, gfx::kPresentFlagDiscardDepthStencil);
    EXPECT_EQ(p.fullScreenRefreshRate, 0u);
    EXPECT_EQ(p.presentationInterval, gfx::kPresentIntervalOne);
    EXPECT_EQ(adapter->behaviour, gfx::kCreateHardwareVertexProcessing);

    EXPECT_TRUE(device->IsDeviceStarted());
    EXPECT_TRUE(device->IsWindowed());
    EXPECT_FALSE(device->IsDeviceLost());
    EXPECT_EQ(device->GetBackBufferWidth(), 640u);
    EXPECT_EQ(device->GetBackBufferHeight(), 480u);
    // The ratio is height over width: 480 / 640 = 0.75.
    EXPECT_FLOAT_EQ(device->GetHeightWidthRatio(), 0.75f);
    // D24S8 counts as 32 depth bits and 8 stencil bits, matching the DepthFormatBits table at the
    // end of the file.
    EXPECT_EQ(device->GetDepthBits(), 32);
    EXPECT_EQ(device->GetStencilBits(), 8);

    // Device state after the start: dithering as asked, cursor hidden, linear filtering.
    EXPECT_EQ(script->renderStates[gfx::kRsDitherEnable], 1u);
    EXPECT_FALSE(script->cursorShown);
    for (auto state : {gfx::kSampMagFilter, gfx::kSampMinFilter, gfx::kSampMipFilter})
        EXPECT_EQ((script->samplerStates[{0u, static_cast<std::uint32_t>(state)}]), gfx::kTexfLinear);
    const gfx::NullCall* viewport = Last("SetViewport");
    ASSERT_NE(viewport, nullptr);
    // The viewport covers the whole 640 x 480 back buffer.
    EXPECT_EQ(viewport->args, (std::vector<std::int64_t>{0, 0, 640, 480}));

    EXPECT_NE(device->GetBufferManager(), nullptr);
    EXPECT_NE(device->GetTextureManager(), nullptr);
    EXPECT_NE(device->GetRenderManager(), nullptr);
    EXPECT_NE(device->GetMeshManager(), nullptr);
}

TEST_F(RenderDeviceDXTest, FullScreenStartUsesTheModeAndItsDepthList) {
    script->caps.devCaps = 0;  // no hardware transform: software vertex processing
    // D24X8 is listed first, yet 16-bit colour picks D16 and 32-bit colour picks D32. The choice
    // follows a preference order per colour depth, not the adapter's list order.
    script->depthFormats = {gfx::kFmtD24X8, gfx::kFmtD16, gfx::kFmtD15S1, gfx::kFmtD32};
    Make();
    const int mode16 = ModeIndex(800, 600, vrn::kFormatR5G6B5);
    ASSERT_EQ(device->Start(&window, mode16, vrn::kDeviceSoftware, 0, 1), 0);  // type comes from the profile
    const gfx::PresentParams& p = *adapter->created;
    EXPECT_EQ(p.backBufferWidth, 800u);
    EXPECT_EQ(p.backBufferHeight, 600u);
    EXPECT_EQ(p.backBufferFormat, gfx::kFmtR5G6B5);
    EXPECT_FALSE(p.windowed);
    EXPECT_EQ(p.autoDepthStencilFormat, gfx::kFmtD16);  // 16-bit colour tries D16 first
    EXPECT_EQ(p.presentationInterval, gfx::kPresentIntervalImmediate);
    EXPECT_EQ(adapter->behaviour, gfx::kCreateSoftwareVertexProcessing);
    EXPECT_FALSE(device->IsWindowed());
    // D16 carries no stencil bits, and dithering was not asked for, so both are 0.
    EXPECT_EQ(device->GetStencilBits(), 0);
    EXPECT_EQ(script->renderStates[gfx::kRsDitherEnable], 0u);
    // The device is stopped before it is started again in the 32-bit mode.
    device->Stop();

    const int mode32 = ModeIndex(800, 600);
    ASSERT_EQ(device->Start(&window, mode32, 0, 0, 1), 0);
    EXPECT_EQ(adapter->created->autoDepthStencilFormat, gfx::kFmtD32);  // 32-bit colour tries D32 first
}

TEST_F(RenderDeviceDXTest, MinimisedWindowIsRestoredAndAnEmptyClientAreaWidened) {
    Make();
    placement.iconic = true;
    placement.SetClientSize(0, 0);
    ASSERT_EQ(StartWindowed(), 0);
    // The start first restores the window and reads its client area. Then it widens the empty
    // client in two moves: outer 10 x 35 becomes 11 x 35 (client 1 x 0), then 11 x 36 (client 1 x
    // 1).
    const std::vector<std::string> expected = {
        "restore", "client",
        FakePlacement::Text("move", 100, 100, FakePlacement::kFrameX + 1, FakePlacement::kFrameY),
        FakePlacement::Text("move", 100, 100, FakePlacement::kFrameX + 1, FakePlacement::kFrameY + 1)};
    EXPECT_EQ(placement.journal, expected);
    EXPECT_EQ(device->GetBackBufferWidth(), 1u);
    EXPECT_EQ(device->GetBackBufferHeight(), 1u);
}

TEST_F(RenderDeviceDXTest, FailedDeviceCreationRemovesOnlyAFullScreenMode) {
    Make();
    const unsigned count = device->GetNumDisplayModes();
    script->Fail(gfx::NullOp::CreateDevice, gfx::kErrNotAvailable);
    // When a windowed creation fails, the profile list is unchanged.
    EXPECT_EQ(StartWindowed(), result::kModeNotSupported);
    EXPECT_EQ(device->GetNumDisplayModes(), count);

    const int mode = ModeIndex(800, 600);
    script->Fail(gfx::NullOp::CreateDevice, gfx::kErrNotAvailable);
    EXPECT_EQ(device->Start(&window, mode, 0, 0, 1), result::kModeNotSupported);
    // When a full-screen creation fails, its mode is removed, so later indexes shift down by one.
    EXPECT_EQ(device->GetNumDisplayModes(), count - 1);
    EXPECT_EQ(ModeIndex(800, 600), -1);
}

TEST_F(RenderDeviceDXTest, FullScreenDitherRefusalTakesTheBitOffTheMode) {
    Make();
    const int mode = ModeIndex(800, 600);
    script->Fail(gfx::NullOp::SetRenderState, gfx::kErrInvalidCall, 1, gfx::kRsDitherEnable);
    EXPECT_EQ(device->Start(&window, mode, 0, vrn::kModeDither, 1), result::kDitherRefused);
    EXPECT_FALSE(device->IsDeviceStarted());
    // Dither is taken off the profile and vsync is kept. Asking for dither again is then
    // kModeLacksCaps, while asking without it starts.
    EXPECT_EQ(Profile(mode).modeCaps, vrn::kModeVSync);
    EXPECT_EQ(device->Start(&window, mode, 0, vrn::kModeDither, 1), result::kModeLacksCaps);
    EXPECT_EQ(device->Start(&window, mode, 0, 0, 1), 0);
}

TEST_F(RenderDeviceDXTest, LoweredBackBufferCountCanBeTakenUp) {
    script->maxBackBuffers = 2;
    Make();
    // kBackBuffersLowered leaves the device unstarted. The caller then retries with the count the
    // adapter allows, here 2.
    EXPECT_EQ(StartWindowed(0, 3), result::kBackBuffersLowered);
    EXPECT_EQ(StartWindowed(0, 2), 0);
    EXPECT_EQ(adapter->created->backBufferCount, 2u);
}

TEST_F(RenderDeviceDXTest, FailureAfterCreationReleasesTheDevice) {
    Make();
    // The caps query fails after the device was created. Start raises, but it releases the device
    // first, leaving only the adapter live and the busy flag clear.
    script->Fail(gfx::NullOp::GetDeviceCaps, gfx::kErrFail);
    EXPECT_EQ(RaisedMessage([&] { StartWindowed(); }), "Cannot get caps from supported device");
    EXPECT_FALSE(device->IsDeviceStarted());
    EXPECT_FALSE(device->IsDeviceBusy());
    EXPECT_EQ(script->liveObjects, 1u);  // the adapter alone

    script->Fail(gfx::NullOp::SetRenderState, gfx::kErrFail, 1, gfx::kRsDitherEnable);
    EXPECT_EQ(RaisedMessage([&] { StartWindowed(); }), "Unexpected failure setting dithering mode");
    EXPECT_EQ(script->liveObjects, 1u);
    // After both raised starts, a clean Start still succeeds, so neither failure left state
    // behind.
    EXPECT_EQ(StartWindowed(), 0);
}

// ---------------------------------------------------------------------------
// Reset

TEST_F(RenderDeviceDXTest, ResetFollowsTheClientSize) {
    Make();
    ASSERT_EQ(StartWindowed(), 0);
    placement.SetClientSize(800, 500);
    // Resetting with every value kept re-reads the client area, so the back buffer follows the
    // window's new 800 x 500 size.
    ASSERT_EQ(device->Reset(kKeep, kKeepValue, kKeepValue), 0);
    EXPECT_EQ(device->GetBackBufferWidth(), 800u);
    EXPECT_EQ(device->GetBackBufferHeight(), 500u);
    const gfx::NullCall* reset = Last("Reset");
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->args, (std::vector<std::int64_t>{800, 500, 1, 1}));
    EXPECT_EQ(Last("SetViewport")->args, (std::vector<std::int64_t>{0, 0, 800, 500}));
}

TEST_F(RenderDeviceDXTest, LeavingFullScreenPutsTheWindowBackWhereItWas) {
    Make();
    ASSERT_EQ(StartWindowed(), 0);
    // The outer rectangle is saved while windowed, to compare against where the window is put
    // back.
    const SWindowRect saved = placement.outer;
    ASSERT_EQ(device->Reset(ModeIndex(1024, 768), kKeepValue, kKeepValue), 0);
    EXPECT_FALSE(device->IsWindowed());
    EXPECT_EQ(device->GetBackBufferWidth(), 1024u);
    // Stands in for the window system stretching the window across the desktop while in full
    // screen.
    placement.outer = {0, 0, 1024, 768};  // full screen covers the desktop
    placement.journal.clear();

    ASSERT_EQ(device->Reset(-1, kKeepValue, kKeepValue), 0);
    EXPECT_TRUE(device->IsWindowed());
    const std::vector<std::string> expected = {
        "hide", "show", FakePlacement::Text("place", saved.left, saved.top, saved.Width(), saved.Height())};
    EXPECT_EQ(placement.journal, expected);
    EXPECT_EQ(device->GetBackBufferWidth(), 640u);
    EXPECT_EQ(device->GetBackBufferHeight(), 480u);
}

TEST_F(RenderDeviceDXTest, ResizeDuringAResetFindsTheDeviceBusy) {
    Make();
    ASSERT_EQ(device->Start(&window, ModeIndex(1024, 768), 0, 0, 1), 0);
    vrn::CWindowReceiver receiver(device.get());
    std::vector<int> inner;
    // Placing the window back sends its resize at once, as a window system does.
    placement.onPlace = [&] {
        // The resize reports a client area 10 pixels wider than the placed one, and the receiver
        // passes it to the device during its own reset.
        const vrn::SEvent resized{0, 0, placement.ClientWidth() + 10, placement.ClientHeight(), 0, 0.f};
        receiver.OnEvent(&resized);
        inner.push_back(device->Reset(kKeep, kKeepValue, kKeepValue));
        inner.push_back(device->StartRender());
        inner.push_back(device->FlipBackBuffer());
    };
    ASSERT_EQ(device->Reset(-1, kKeepValue, kKeepValue), 0);
    // Every nested call returns kDeviceBusy. Only the outer Reset reached the adapter, and no
    // scene was begun.
    EXPECT_EQ(inner, (std::vector<int>{result::kDeviceBusy, result::kDeviceBusy, result::kDeviceBusy}));
    EXPECT_EQ(Count("Reset"), 1u);
    EXPECT_EQ(Count("BeginScene"), 0u);
    EXPECT_FALSE(device->IsDeviceBusy());
}

TEST_F(RenderDeviceDXTest, RefusedResetArgumentsLeaveTheDeviceRunning) {
    Make();
    ASSERT_EQ(StartWindowed(), 0);
    // Each of these refusals happens before any adapter Reset, so the device stays windowed, not
    // lost, and able to render.
    EXPECT_EQ(device->Reset(99, kKeepValue, kKeepValue), result::kBadModeIndex);
    EXPECT_EQ(device->Reset(kKeep, kKeepValue, 4), result::kBadBackBufferCount);
    placement.topLevel = false;
    // Mode 0 is full screen, so the child-window check applies to it.
    EXPECT_EQ(device->Reset(0, kKeepValue, kKeepValue), result::kBadWindow);
    EXPECT_FALSE(device->IsDeviceLost());
    EXPECT_TRUE(device->IsWindowed());
    EXPECT_EQ(device->StartRender(), 0);
    EXPECT_EQ(Count("Reset"), 0u);
}

TEST_F(RenderDeviceDXTest, FailedFullScreenResetRemovesTheModeAndKeepsTheDevice) {
    Make();
    ASSERT_EQ(StartWindowed(), 0);
    const unsigned count = device->GetNumDisplayModes();
    // A failed full-screen reset removes that mode. The device is then lost but still started.
    script->Fail(gfx::NullOp::Reset, gfx::kErrNotAvailable);
    EXPECT_EQ(device->Reset(ModeIndex(800, 600), kKeepValue, kKeepValue), result::kModeNotSupported);
    EXPECT_EQ(device->GetNumDisplayModes(), count - 1);
    EXPECT_TRUE(device->IsDeviceLost());
    EXPECT_TRUE(device->IsDeviceStarted());

    // A failed windowed reset removes no mode.
    script->Fail(gfx::NullOp::Reset, gfx::kErrNotAvailable);
    EXPECT_EQ(device->Reset(-1, kKeepValue, kKeepValue), result::kModeNotSupported);
    EXPECT_EQ(device->GetNumDisplayModes(), count - 1);

    // Out of video memory comes back as a code, while a driver-internal error raises. Neither
    // leaves the busy flag set, and a later reset succeeds and clears the lost state.
    script->Fail(gfx::NullOp::Reset, gfx::kErrOutOfVideoMemory);
    EXPECT_EQ(device->Reset(-1, kKeepValue, kKeepValue), result::kOutOfVideoMemory);
    script->Fail(gfx::NullOp::Reset, gfx::kErrDriverInternal);
    EXPECT_EQ(RaisedMessage([&] { device->Reset(-1, kKeepValue, kKeepValue); }), "Internal driver error");
    EXPECT_FALSE(device->IsDeviceBusy());
    EXPECT_EQ(device->Reset(-1, kKeepValue, kKeepValue), 0);
    EXPECT_FALSE(device->IsDeviceLost());
}

// A full-screen mode whose reset fails is removed; when it was the mode the device
// ran in, the device goes on in the desktop's mode, and when that fails too, windowed.
TEST_F(RenderDeviceDXTest, AFailedResetOfTheRunningModeGoesOnInTheDesktopModeThenWindowed) {
    Make();
    const int mode = ModeIndex(800, 600);
    ASSERT_EQ(device->Start(&window, mode, 0, 0, 1), 0);
    const unsigned count = device->GetNumDisplayModes();

    // The running 800 x 600 mode fails and is removed. The device falls back to the desktop's 1024
    // x 768 mode, and Reset returns 0.
    script->Fail(gfx::NullOp::Reset, gfx::kErrNotAvailable);
    EXPECT_EQ(device->Reset(kKeep, kKeepValue, kKeepValue), 0);
    EXPECT_EQ(device->GetNumDisplayModes(), count - 1);
    EXPECT_EQ(ModeIndex(800, 600), -1);
    EXPECT_FALSE(device->IsDeviceLost());
    EXPECT_FALSE(device->IsWindowed());
    EXPECT_EQ(device->GetCurrentModeIndex(), ModeIndex(1024, 768)) << "the desktop's mode";
    EXPECT_EQ(device->GetBackBufferWidth(), 1024u);

    // The desktop mode fails as well and is removed, two profiles in all. The device goes windowed
    // with a current index of -1.
    script->Fail(gfx::NullOp::Reset, gfx::kErrNotAvailable);
    EXPECT_EQ(device->Reset(kKeep, kKeepValue, kKeepValue), 0);
    EXPECT_EQ(device->GetNumDisplayModes(), count - 2);
    EXPECT_TRUE(device->IsWindowed());
    EXPECT_EQ(device->GetCurrentModeIndex(), -1);
    EXPECT_EQ(device->StartRender(), 0);
    EXPECT_EQ(device->FinishRender(), 0);

    // Windowed has nothing to give way to: the failure is the caller's, and the next
    // frame tries again.
    script->Fail(gfx::NullOp::Reset, gfx::kErrNotAvailable, 2);
    EXPECT_EQ(device->Reset(kKeep, kKeepValue, kKeepValue), result::kModeNotSupported);
    EXPECT_TRUE(device->IsDeviceLost());
    EXPECT_EQ(device->StartRender(), result::kModeNotSupported);
    EXPECT_EQ(device->StartRender(), 0);
    EXPECT_EQ(device->FinishRender(), 0);
}

// A mode asked for by index that fails is the caller's failure: the device keeps the
// mode it ran in and goes back to it before the next frame.
TEST_F(RenderDeviceDXTest, AFailedResetToAnotherModeComesBackToTheRunningMode) {
    Make();
    ASSERT_EQ(device->Start(&window, ModeIndex(1024, 768), 0, 0, 1), 0);
    script->Fail(gfx::NullOp::Reset, gfx::kErrNotAvailable);
    // The requested 640 x 480 mode is removed. The next StartRender puts the device back into the
    // 1024 x 768 mode it was running.
    EXPECT_EQ(device->Reset(ModeIndex(640, 480), kKeepValue, kKeepValue), result::kModeNotSupported);
    EXPECT_EQ(ModeIndex(640, 480), -1);
    EXPECT_EQ(device->StartRender(), 0);
    EXPECT_EQ(device->GetCurrentModeIndex(), ModeIndex(1024, 768));
    EXPECT_EQ(device->GetBackBufferWidth(), 1024u);
    EXPECT_EQ(device->FinishRender(), 0);
}

// The device cannot be reset while it draws a scene: the request changes nothing.
TEST_F(RenderDeviceDXTest, AResetAskedForInsideASceneChangesNothing) {
    Make();
    const int mode = ModeIndex(800, 600);
    ASSERT_EQ(device->Start(&window, mode, 0, 0, 1), 0);
    const unsigned count = device->GetNumDisplayModes();
    ASSERT_EQ(device->StartRender(), 0);
    // Inside a scene, both resets are refused before any adapter Reset. No mode is removed and the
    // device is not marked lost.
    EXPECT_EQ(device->Reset(kKeep, kKeepValue, kKeepValue), result::kDeviceBusy);
    EXPECT_EQ(device->Reset(-1, kKeepValue, kKeepValue), result::kDeviceBusy);
    EXPECT_EQ(Count("Reset"), 0u);
    EXPECT_EQ(device->GetNumDisplayModes(), count);
    EXPECT_FALSE(device->IsDeviceLost());
    EXPECT_EQ(device->FinishRender(), 0);
    EXPECT_EQ(device->FlipBackBuffer(), 0);
    EXPECT_EQ(device->StartRender(), 0);
    EXPECT_EQ(device->FinishRender(), 0);
    EXPECT_EQ(device->GetCurrentModeIndex(), mode);
    EXPECT_FALSE(device->IsWindowed());
}

TEST_F(RenderDeviceDXTest, RefusedDitheringOnResetIsNotAskedForAgain) {
    Make();
    const int mode = ModeIndex(800, 600);
    ASSERT_EQ(device->Start(&window, mode, 0, vrn::kModeDither, 1), 0);
    // NotReset means the device is lost but can be reset, so the flip reports kDeviceLost.
    script->lost = gfx::NullLostState::NotReset;
    EXPECT_EQ(device->FlipBackBuffer(), result::kDeviceLost);

    script->Fail(gfx::NullOp::SetRenderState, gfx::kErrInvalidCall, 1, gfx::kRsDitherEnable);
    // StartRender tries the reset, and dithering is refused while it restores the device state.
    // The bit comes off both the profile and the current flags, and the device stays started.
    EXPECT_EQ(device->StartRender(), result::kDitherRefused);
    EXPECT_TRUE(device->IsDeviceStarted());
    EXPECT_EQ(Profile(mode).modeCaps, vrn::kModeVSync);
    EXPECT_EQ(device->GetCurrentFlags(), 0u);

    // The next frame resets without dithering and draws.
    EXPECT_EQ(device->StartRender(), 0);
    EXPECT_FALSE(device->IsDeviceLost());
    EXPECT_EQ(script->renderStates[gfx::kRsDitherEnable], 0u);
    EXPECT_EQ(device->FinishRender(), 0);
}

TEST_F(RenderDeviceDXTest, ResetBeforeStartRaises) {
    Make();
    EXPECT_EQ(RaisedMessage([&] { device->Reset(-1, 0, 1); }), "Device has not been started");
}

// ---------------------------------------------------------------------------
// Frames

TEST_F(RenderDeviceDXTest, LostDeviceIsResetBeforeTheNextFrame) {
    Make();
    ASSERT_EQ(StartWindowed(), 0);
    ASSERT_EQ(device->ClearBackBuffer(true, 0xC0C0C0, true, 1.0f), 0);
    ASSERT_EQ(device->StartRender(), 0);
    ASSERT_EQ(device->FinishRender(), 0);
    ASSERT_EQ(device->FlipBackBuffer(), 0);

    // Lost means the device cannot be reset yet.
    script->lost = gfx::NullLostState::Lost;
    EXPECT_EQ(device->FlipBackBuffer(), result::kDeviceLost);
    EXPECT_TRUE(device->IsDeviceLost());

    // While the device cannot be reset, frames are skipped without a scene.
    for (int frame = 0; frame < 2; ++frame) {
        // While lost, each frame call returns kDeviceLost. No scene is begun and no Reset is
        // tried.
        EXPECT_EQ(device->StartRender(), result::kDeviceLost);
        EXPECT_EQ(device->FinishRender(), result::kDeviceLost);
        EXPECT_EQ(device->FlipBackBuffer(), result::kDeviceLost);
    }
    EXPECT_EQ(Count("BeginScene"), 1u);
    EXPECT_EQ(Count("Reset"), 0u);

    script->lost = gfx::NullLostState::NotReset;
    // The client area changes while the device is lost, so the reset at the next StartRender picks
    // up 320 x 240.
    placement.SetClientSize(320, 240);
    EXPECT_EQ(device->StartRender(), 0);
    EXPECT_FALSE(device->IsDeviceLost());
    EXPECT_EQ(Count("Reset"), 1u);
    EXPECT_EQ(Count("BeginScene"), 2u);
    EXPECT_EQ(Last("SetViewport")->args, (std::vector<std::int64_t>{0, 0, 320, 240}));
    EXPECT_EQ(device->FinishRender(), 0);
    EXPECT_EQ(device->FlipBackBuffer(), 0);
}

TEST_F(RenderDeviceDXTest, FrameCallsOutOfOrderRaise) {
    Make();
    ASSERT_EQ(StartWindowed(), 0);
    EXPECT_EQ(RaisedMessage([&] { device->FinishRender(); }), "FinishRender called before StartRender");
    ASSERT_EQ(device->StartRender(), 0);
    EXPECT_EQ(RaisedMessage([&] { device->StartRender(); }), "StartRender called twice");
    EXPECT_EQ(device->FinishRender(), 0);
    // A viewport one pixel wider than the 640 x 480 back buffer is refused.
    EXPECT_EQ(RaisedMessage([&] { device->SetViewport(0, 0, 641, 480, 0.f, 1.f); }),
              "Invalid call to SetViewport");
}

TEST_F(RenderDeviceDXTest, PresentFailures) {
    Make();
    ASSERT_EQ(StartWindowed(), 0);
    script->Fail(gfx::NullOp::Present, gfx::kErrInvalidCall);
    // kErrInvalidCall from Present gives kDeviceFailed without marking the device lost. A
    // driver-internal error raises instead.
    EXPECT_EQ(device->FlipBackBuffer(), result::kDeviceFailed);
    EXPECT_FALSE(device->IsDeviceLost());
    script->Fail(gfx::NullOp::Present, gfx::kErrDriverInternal);
    EXPECT_EQ(RaisedMessage([&] { device->FlipBackBuffer(); }), "Internal driver error");
}

TEST_F(RenderDeviceDXTest, ClearTakesDepthsFromZeroToOne) {
    Make();
    ASSERT_EQ(StartWindowed(), 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A depth outside [0, 1], or NaN, raises even when the depth buffer is not being cleared, and
    // no Clear reaches the adapter.
    for (float z : {1.5f, -0.1f, nan}) {
        SCOPED_TRACE(z);
        EXPECT_EQ(RaisedMessage([&] { device->ClearBackBuffer(true, 0, true, z); }), "Invalid Z value");
        EXPECT_EQ(RaisedMessage([&] { device->ClearBackBuffer(true, 0, false, z); }), "Invalid Z value");
    }
    EXPECT_EQ(Count("Clear"), 0u);
    for (float z : {0.0f, 1.0f})
        EXPECT_EQ(device->ClearBackBuffer(false, 0, true, z), 0);
}

TEST_F(RenderDeviceDXTest, ClearFlagsFollowTheDepthFormat) {
    struct Case {
        gfx::Format depth;
        bool target, zbuffer;
        std::int64_t flags;
    };
    // By the table, target is 1, depth is 2, and 4 is added only when the depth format has stencil
    // bits. So D24S8 gives 7 and D24X8 gives 3.
    const std::vector<Case> cases = {
        {gfx::kFmtD24S8, true, true, 7}, {gfx::kFmtD24S8, true, false, 1}, {gfx::kFmtD24S8, false, true, 6},
        {gfx::kFmtD24X8, true, true, 3}, {gfx::kFmtD24X8, false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.depth));
        device.reset();
        script = std::make_shared<gfx::NullScript>();
        script->depthFormats = {c.depth};
        Make();
        ASSERT_EQ(StartWindowed(), 0);
        ASSERT_EQ(device->ClearBackBuffer(c.target, 0xC0C0C0, c.zbuffer, 0.5f), 0);
        const gfx::NullCall* clear = Last("Clear");
        ASSERT_NE(clear, nullptr);
        // The recorded depth is the value times a million, so 0.5 appears as 500000.
        EXPECT_EQ(clear->args, (std::vector<std::int64_t>{c.flags, 0xC0C0C0, 500000, 0}));
    }
    script->Fail(gfx::NullOp::Clear, gfx::kErrFail);
    EXPECT_EQ(RaisedMessage([&] { device->ClearBackBuffer(true, 0, false, 0.f); }),
              "Failure clearing back buffer");
}

// ---------------------------------------------------------------------------
// Stop

TEST_F(RenderDeviceDXTest, StopReleasesEverythingAndStartWorksAgain) {
    Make();
    ASSERT_EQ(StartWindowed(), 0);
    // Stop releases the device and the managers while the adapter stays, and a later Start builds
    // them again.
    device->Stop();
    EXPECT_FALSE(device->IsDeviceStarted());
    EXPECT_EQ(device->GetTextureManager(), nullptr);
    EXPECT_EQ(script->liveObjects, 1u);  // the adapter alone
    ASSERT_EQ(StartWindowed(), 0);
    EXPECT_NE(device->GetTextureManager(), nullptr);
}

TEST_F(RenderDeviceDXTest, DeviceStillReferencedAtStopIsReportedOnce) {
    Make();
    ASSERT_EQ(StartWindowed(), 0);
    gfx::IDevice* leaked = device->GetDevice();
    leaked->AddRef();
    // An extra reference makes Stop raise, but the device is still counted as stopped.
    EXPECT_EQ(RaisedMessage([&] { device->Stop(); }), "Direct3D device has reference upon destruction");
    EXPECT_FALSE(device->IsDeviceStarted());
    device.reset();  // does not release the device a second time
    // Because the device is not released a second time, the test's own Release is the last one and
    // returns 0.
    EXPECT_EQ(leaked->Release(), 0u);
}

// ---------------------------------------------------------------------------
// Conversions

TEST(RenderDeviceDXConversions, DepthFormatBits) {
    struct Case {
        gfx::Format format;
        int depth, stencil;
    };
    const std::vector<Case> cases = {
        {gfx::kFmtD16Lockable, 16, 0}, {gfx::kFmtD15S1, 16, 1},        {gfx::kFmtD16, 16, 0},
        {gfx::kFmtD32, 32, 0},         {gfx::kFmtD24S8, 32, 8},        {gfx::kFmtD24X8, 32, 0},
        {gfx::kFmtD24X4S4, 32, 4},     {gfx::kFmtD32FLockable, 32, 0}, {gfx::kFmtD24FS8, 32, 8},
        {gfx::kFmtX8R8G8B8, -1, -1},   {gfx::kFmtUnknown, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vrn::DepthFormatBits(c.format), c.depth) << c.format;
        EXPECT_EQ(vrn::StencilFormatBits(c.format), c.stencil) << c.format;
    }
}

TEST(RenderDeviceDXConversions, DeviceTypes) {
    using vrn::CRenderDeviceDX;
    // Device types 0 and 2 map to the hardware and reference adapter types and back again, while 1
    // and unknown values raise.
    EXPECT_EQ(CRenderDeviceDX::DeviceTypeToD3D(0), gfx::kDeviceHal);
    EXPECT_EQ(CRenderDeviceDX::DeviceTypeToD3D(2), gfx::kDeviceRef);
    EXPECT_EQ(CRenderDeviceDX::DeviceTypeFromD3D(gfx::kDeviceHal), 0);
    EXPECT_EQ(CRenderDeviceDX::DeviceTypeFromD3D(gfx::kDeviceRef), 2);
    EXPECT_EQ(RaisedMessage([] { CRenderDeviceDX::DeviceTypeToD3D(1); }),
              "Software device type unimplemented");
    EXPECT_EQ(RaisedMessage([] { CRenderDeviceDX::DeviceTypeToD3D(3); }), "Invalid device type");
    EXPECT_EQ(RaisedMessage([] { CRenderDeviceDX::DeviceTypeFromD3D(gfx::kDeviceSw); }),
              "Software device type unimplemented");
    EXPECT_EQ(RaisedMessage([] { CRenderDeviceDX::DeviceTypeFromD3D(static_cast<gfx::DeviceType>(9)); }),
              "Invalid device type");
}

}  // namespace

namespace {

TEST(CreateRenderDeviceDXDeathTest, NoGraphicsAdapterEndsTheProgramWithTheBox) {
    // The body runs in a child process, so the variables never reach the parent. With the dummy
    // video driver the adapter cannot be made, and the program exits with code 1, printing the
    // exception text.
    EXPECT_EXIT(
        {
            setenv("KOVE_NO_MESSAGEBOX", "1", 1);
            setenv("SDL_VIDEODRIVER", "dummy", 1);  // no OpenGL: the adapter cannot be made
            vrn::CreateRenderDevice(0);
        },
        ::testing::ExitedWithCode(1),
        "Kov-Vantro: Exception.*Direct3D initialisation failure - DirectX 9.0c or higher must be installed");
}

}  // namespace
