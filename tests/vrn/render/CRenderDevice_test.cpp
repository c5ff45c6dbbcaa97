/*
 * Tests the render device base through TestDevice, a subclass whose graphics side is scripted.
 * Queued results answer StartDevice and ResetDevice, the manager factories can be made to return
 * null or throw, and a journal records device calls and manager construction and destruction in
 * order. Constructing a TestDevice runs the system profiling, which either reads a stored profile
 * file from its folder or calls BuildSystemProfile to merge the scripted adapter modes into
 * ordered profiles. The tests then drive Start, Stop and Reset, invalidate modes and caps, pass
 * window events through CWindowReceiver and damage the profile file. Each checks the results, the
 * journal order and what the profiles and the log hold afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "StubRenderManager.h"
#include "StubTextureManager.h"
#include "TempFolder.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/CLog.h"
#include "vrn/render/CRenderDevice.h"
#include "vrn/render/CResourceManager.h"
#include "vrn/render/CWindowReceiver.h"
#include "vrn/render/IBufferManager.h"
#include "vrn/render/IMeshManager.h"
#include "vrn/render/IRenderManager.h"
#include "vrn/render/ITextureManager.h"

namespace {

using vrn::kKeepValue;
using vrn::SDisplayModeProfile;

// Calls made on the device and its managers, in order.
using Journal = std::vector<std::string>;

// Wraps a manager interface so that constructing it appends "new <name>" to the given journal and
// destroying it appends "delete <name>". This is how the tests see creation and deletion order.
// The journal must outlive every manager, since only a pointer to it is kept.
template <class Interface>
class CountingManager : public Interface {
public:
    CountingManager(Journal* journal, std::string name) : journal_(journal), name_(std::move(name)) {
        journal_->push_back("new " + name_);
    }
    ~CountingManager() override { journal_->push_back("delete " + name_); }

private:
    // Not owned: points at the TestDevice's journal.
    Journal* journal_;
    std::string name_;
};

// The buffer manager's operations are not used by the device base: stubs.
class StubBufferManager : public vrn::IBufferManager {
public:
    int CreateBuffer(unsigned, const std::vector<vrn::SMeshDataType>&, unsigned, unsigned,
                     vrn::IBuffer**) override {
        return 0;
    }
    int DeleteBuffer(vrn::IBuffer*, bool) override { return 0; }
    int ReleaseBuffer(vrn::IBuffer*) override { return 0; }
    int CreateRootBuffer(unsigned, const std::vector<vrn::SMeshDataType>&, unsigned,
                         vrn::IBuffer**) override {
        return 0;
    }
    int DeleteRootBuffer(vrn::IBuffer*) override { return 0; }
    int AllocateGroupResources(unsigned) override { return 0; }
    void ReleaseGroupResources(unsigned) override {}
    void DeleteGroupBuffers(unsigned) override {}
};

// Nor are the mesh manager's: stubs.
class StubMeshManager : public vrn::IMeshManager {
public:
    int LoadMesh(const std::string&, unsigned, vrn::IMesh**) override { return 0; }
    int ImportMesh(const std::string&, unsigned, vrn::IMesh**) override { return 0; }
    void RemoveMesh(vrn::IMesh*) override {}
};

// One mode as an adapter reports it: the device base merges its refresh rates.
struct AdapterMode {
    // Type, width, height and format form the key by which BuildSystemProfile merges modes; a
    // later entry with the same key only contributes its refresh rate.
    int deviceType;
    unsigned width, height;
    int format;
    unsigned refreshRate;
    // The default caps print as 3 in Describe; StandardScript's last entry overrides them with
    // vertical sync alone, which prints as 1.
    unsigned modeCaps = vrn::kModeVSync | vrn::kModeDither;
};

// A device whose graphics side is scripted: StartDevice and ResetDevice return
// queued results and the manager factories can be told to fail.
class TestDevice : public vrn::CRenderDevice {
public:
    // What the adapter reports: the modes BuildSystemProfile enumerates, and the hardware ID
    // together with the result GetHardwareID returns for it.
    struct Script {
        std::vector<AdapterMode> modes;
        vrn::SHardwareID hardware;
        int hardwareResult = 0;
    };

    // ProfileSystem runs in this constructor body, after script_ is set by the initialiser list,
    // so BuildSystemProfile can read the modes. During this body the virtual calls dispatch to the
    // TestDevice overrides, so a rebuild is counted in builds before any test looks.
    TestDevice(const std::string& folder, Script script) : CRenderDevice(folder), script_(std::move(script)) {
        ProfileSystem();
    }
    // Stops the device while this object's journal still exists, so the managers' "delete" lines
    // can still be recorded; Stop on a device never started adds nothing.
    ~TestDevice() override { Stop(); }

    // IRenderDevice operations of the graphics side.
    bool IsDeviceStarted() const override { return deviceMade; }
    bool IsDeviceBusy() const override { return false; }
    bool IsDeviceLost() const override { return false; }
    bool IsWindowed() const override { return false; }
    // Copies the scripted ID out only when the result is 0, so a failing result leaves *id as the
    // caller had it.
    int GetHardwareID(vrn::SHardwareID* id) override {
        if (script_.hardwareResult == 0) *id = script_.hardware;
        return script_.hardwareResult;
    }
    // The desktop: 640 x 480 in format 16.
    int GetDesktopProfile(int type, SDisplayModeProfile* out) override {
        // Always 640 x 480 in format 16 with one 60 Hz rate. For type 0 in StandardScript this
        // matches profile 0:640x480x16, the mode a reset falls back on once the device's own mode
        // has been invalidated.
        SDisplayModeProfile p;
        p.deviceType = type;
        p.mode = {640, 480, 16};
        p.numRefreshRates = 1;
        p.refreshRates[0] = 60;
        p.modeCaps = vrn::kModeVSync | vrn::kModeDither;
        p.textureFormats = 0;
        *out = p;
        return 0;
    }
    unsigned GetBackBufferWidth() const override { return width; }
    unsigned GetBackBufferHeight() const override { return height; }
    // For the default 640 x 480 this gives 480 / 640 = 0.75.
    float GetHeightWidthRatio() const override { return float(height) / float(width); }
    // Journals the call in a fixed text form. After Start and after each successful reset the base
    // calls it with the back-buffer size and a depth range of 0 to 1, giving "viewport 0 0 640 480
    // 0 1" by default.
    int SetViewport(unsigned x, unsigned y, unsigned w, unsigned h, float minZ, float maxZ) override {
        std::ostringstream text;
        text << "viewport " << x << ' ' << y << ' ' << w << ' ' << h << ' ' << minZ << ' ' << maxZ;
        journal.push_back(text.str());
        return 0;
    }
    int StartRender() override { return 0; }
    int FinishRender() override { return 0; }
    int FlipBackBuffer() override { return 0; }
    int ClearBackBuffer(bool, unsigned, bool, float) override { return 0; }

    using CRenderDevice::StoreLoweredBackBufferCount;

    // Scripted results.
    std::deque<int> startResults;
    // Both queues are consumed front first by Next; when a queue is empty the call returns 0,
    // success.
    std::deque<int> resetResults;
    std::function<void()> duringReset;  // runs inside ResetDevice (e.g. an invalidation)
    std::string failFactory;            // "buffer", "texture", "render" or "mesh": returns null
    std::string throwFactory;           // ... throws a fatal exception
    std::string errorFactory;           // ... throws CErrorException(23)
    // Back-buffer size reported to the base; tests change it to see the next viewport follow.
    unsigned width = 640, height = 480;
    // Set only by a StartDevice that returns 0 and cleared by StopDevice, so a failed start leaves
    // IsDeviceStarted false.
    bool deviceMade = false;
    // Counts BuildSystemProfile calls: 0 after construction means the profiles came from the
    // stored file, and 1 means the adapter modes were enumerated.
    int builds = 0;
    Journal journal;
    // Arguments of each ResetDevice call, recorded before duringReset runs and whatever result
    // follows. A request the base rejects before reaching the device therefore leaves resets
    // unchanged.
    struct Args {
        int mode;
        unsigned flags, backBuffers;
    };
    std::vector<Args> resets;

protected:
    // Journals its arguments, then takes the next queued result; a failure here means the base
    // makes no viewport call and no managers.
    int StartDevice(vrn::IOSWindow*, int mode, int type, unsigned flags, unsigned backBuffers) override {
        journal.push_back("StartDevice " + std::to_string(mode) + " " + std::to_string(type) + " " +
                          std::to_string(flags) + " " + std::to_string(backBuffers));
        const int r = Next(startResults);
        deviceMade = r == 0;
        return r;
    }
    int ResetDevice(int mode, unsigned flags, unsigned backBuffers) override {
        resets.push_back({mode, flags, backBuffers});
        // Runs before the result is taken, so a test can invalidate modes or lower the back-buffer
        // count as if the graphics side had done so in the middle of the reset.
        if (duringReset) duringReset();
        return Next(resetResults);
    }
    void StopDevice() override {
        journal.push_back("StopDevice");
        deviceMade = false;
    }
    // Turns the scripted adapter modes into profiles in the order listed; the base decides the
    // final order.
    void BuildSystemProfile() override {
        ++builds;
        for (const auto& m : script_.modes) {
            SDisplayModeProfile key;
            key.deviceType = m.deviceType;
            key.mode = {m.width, m.height, m.format};
            // The lookup matches on type, size and format only. In StandardScript the two later
            // 800 x 600 x 16 entries land here: 75 is added, and the repeated 60 is refused by
            // AddRefreshRate, leaving rates 60 75.
            if (auto* member = FindDisplayModeProfile(key)) {
                AddRefreshRate(member, m.refreshRate);
                continue;
            }
            key.numRefreshRates = 1;
            key.refreshRates[0] = m.refreshRate;
            key.modeCaps = m.modeCaps;
            // 1 | 2 | 16 is 19, the value the stored file records for every StandardScript
            // profile.
            key.textureFormats = 1 | 2 | 16;
            AddDisplayModeProfile(key);
        }
    }
    // Every factory goes through Make, so setting a factory's name in failFactory, throwFactory or
    // errorFactory makes just that manager fail.
    vrn::IBufferManager* CreateBufferManager() override { return Make<StubBufferManager>("buffer"); }
    vrn::ITextureManager* CreateTextureManager() override {
        // The texture manager registers its type in the resource manager made before it.
        if (!GetResourceManager()) journal.push_back("texture manager without resource manager");
        return Make<vrn::test::StubTextureManager>("texture");
    }
    vrn::IRenderManager* CreateRenderManager() override {
        return Make<vrn::test::StubRenderManager>("render");
    }
    vrn::IMeshManager* CreateMeshManager() override { return Make<StubMeshManager>("mesh"); }

private:
    // An empty queue means success, so tests queue only the failures they want and later calls
    // succeed.
    static int Next(std::deque<int>& results) {
        if (results.empty()) return 0;
        const int r = results.front();
        results.pop_front();
        return r;
    }
    // Checks the names in the order null, fatal, error. The fatal path raises through VRN_RAISE
    // with the message "Manager failure", which the tests then find on the exception Start lets
    // through.
    template <class Interface>
    Interface* Make(const std::string& name) {
        if (failFactory == name) return nullptr;
        if (throwFactory == name) VRN_RAISE("Manager failure");
        if (errorFactory == name) throw vrn::CErrorException(23);
        return new CountingManager<Interface>(&journal, name);
    }

    // Read by BuildSystemProfile and GetHardwareID; it is never changed after construction.
    Script script_;
};

// Builds a 16-byte identity in which byte i is seed + 13 i, truncated to 8 bits. Seed 7 gives 7,
// 20, 33 … 202; seed 8 differs in every byte, which is how the tests give the device different
// hardware.
vrn::SHardwareID Hardware(std::uint8_t seed, const std::string& description = "Test adapter") {
    vrn::SHardwareID id;
    id.size = 16;
    for (int i = 0; i < 16; ++i)
        id.identity[i] = static_cast<std::uint8_t>(seed + i * 13);
    id.description = description;
    id.driver = "test driver 1.0";
    return id;
}

// Eight adapter modes, including two repeats of 800 x 600 x 16 and one mode of type 2, collapse to
// six profiles. Index 3 of the result is 0:800x600x16, the mode the reset tests start in.
TestDevice::Script StandardScript() {
    TestDevice::Script script;
    script.hardware = Hardware(7);
    script.modes = {
        {2, 640, 480, 16, 60}, {0, 800, 600, 16, 60},
        {0, 640, 480, 16, 60}, {0, 640, 480, 1, 60},
        {0, 800, 600, 16, 75}, {0, 1024, 768, 16, 60},
        {0, 800, 600, 16, 60}, {0, 640, 400, 16, 70, vrn::kModeVSync},
    };
    return script;
}

// Formats a profile as type, size and format, then caps and every stored rate, e.g. "0:800x600x16
// caps 3 rates 60 75".
std::string Describe(const SDisplayModeProfile& p) {
    std::ostringstream text;
    text << p.deviceType << ':' << p.mode.width << 'x' << p.mode.height << 'x' << p.mode.format << " caps "
         << p.modeCaps << " rates";
    for (int i = 0; i < p.numRefreshRates; ++i)
        text << ' ' << p.refreshRates[i];
    return text.str();
}

// Reads every profile by index, expecting 0 from each lookup, so the whole ordered list can be
// compared at once.
std::vector<std::string> Profiles(const vrn::CRenderDevice& device) {
    std::vector<std::string> all;
    for (unsigned i = 0; i < device.GetNumDisplayModes(); ++i) {
        SDisplayModeProfile p;
        EXPECT_EQ(device.GetDisplayModeProfile(i, &p), 0);
        all.push_back(Describe(p));
    }
    return all;
}

// The lines the global log holds (the warnings; streamed progress is not kept).
std::string LogText() {
    // Reads lines by rising index until Line throws the fatal exception, which is taken as the end
    // of the log; each line gets a trailing newline so searches can span lines.
    std::string text;
    for (int i = 0;; ++i) {
        try {
            text += vrn::gLog.Line(i);
            text += '\n';
        } catch (const vrn::CFatalException&) {
            return text;
        }
    }
}

// The six profiles come out sorted by device type, then width, then height, then format. So
// 640x400 precedes 640x480, format 1 precedes 16, and the type 2 mode comes last even though it
// was listed first.
TEST(RenderDeviceProfiles, OrderedByTypeSizeAndFormatWithRatesMerged) {
    TestDevice device("", StandardScript());
    // An empty folder means no file can be read, so the profiles were built from the adapter once.
    EXPECT_EQ(device.builds, 1);
    const std::vector<std::string> expected = {
        "0:640x400x16 caps 1 rates 70",    "0:640x480x1 caps 3 rates 60",   "0:640x480x16 caps 3 rates 60",
        "0:800x600x16 caps 3 rates 60 75", "0:1024x768x16 caps 3 rates 60", "2:640x480x16 caps 3 rates 60",
    };
    EXPECT_EQ(Profiles(device), expected);
}

TEST(RenderDeviceProfiles, OutOfRangeIndexGivesSevenAndLeavesOutputAlone) {
    TestDevice device("", StandardScript());
    SDisplayModeProfile out;
    out.mode.width = 12345;
    // 6 is the count, one past the last index; the unsigned value of -1 checks that a huge index
    // is refused too. All three calls return 7.
    for (unsigned index : {6u, 7u, static_cast<unsigned>(-1)}) {
        EXPECT_EQ(device.GetDisplayModeProfile(index, &out), 7) << index;
        EXPECT_EQ(device.InvalidateDisplayMode(index), 7) << index;
        EXPECT_EQ(device.InvalidateDisplayModeCaps(index, 1), 7) << index;
    }
    // A refused lookup leaves the caller's structure as it was.
    EXPECT_EQ(out.mode.width, 12345u);
    // A null output is not an error code: it raises a fatal exception whose call stack names the
    // lookup.
    try {
        device.GetDisplayModeProfile(0, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const vrn::CFatalException& e) {
        EXPECT_EQ(e.GetMessage(), "No profile structure provided");
        EXPECT_EQ(e.GetCallStack(), "vrn::CRenderDevice::GetDisplayModeProfile <- ");
    }
}

TEST(RenderDeviceProfiles, InvalidationShrinksModesAndCaps) {
    TestDevice device("", StandardScript());
    // Removes 0:640x400x16 and moves each later profile down one index.
    EXPECT_EQ(device.InvalidateDisplayMode(0), 0);
    EXPECT_EQ(device.GetNumDisplayModes(), 5u);
    EXPECT_EQ(Profiles(device)[0], "0:640x480x1 caps 3 rates 60");

    // Clears the 2 from caps 3, leaving 1; the repeat finds that bit gone and returns 6 without
    // changing the profile.
    EXPECT_EQ(device.InvalidateDisplayModeCaps(0, 2), 0);
    EXPECT_EQ(Profiles(device)[0], "0:640x480x1 caps 1 rates 60");
    EXPECT_EQ(device.InvalidateDisplayModeCaps(0, 2), 6);  // caps 1 has no bit 2
    EXPECT_EQ(Profiles(device)[0], "0:640x480x1 caps 1 rates 60");
}

TEST(RenderDeviceProfiles, AddingProfilesAndRates) {
    // An empty script gives no adapter modes, so the device starts with no profiles.
    TestDevice device("", {});
    SDisplayModeProfile p;
    p.deviceType = 0;
    p.mode = {800, 600, 16};
    p.numRefreshRates = 1;
    p.refreshRates[0] = 60;
    EXPECT_TRUE(device.AddDisplayModeProfile(p));
    p.refreshRates[0] = 85;
    p.modeCaps = 3;
    EXPECT_FALSE(device.AddDisplayModeProfile(p));  // same type, size and format

    // The match ignores rates and caps: the stored profile still has the first add's caps, 0, and
    // its single rate 60.
    SDisplayModeProfile* member = device.FindDisplayModeProfile(p);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->modeCaps, 0u);
    // A rate already present is refused and not counted twice.
    EXPECT_FALSE(device.AddRefreshRate(member, 60));
    // A profile holds 100 rates; further ones are ignored.
    for (unsigned rate = 1; rate < 100; ++rate)
        EXPECT_TRUE(device.AddRefreshRate(member, 100 + rate));
    EXPECT_EQ(member->numRefreshRates, 100);
    EXPECT_FALSE(device.AddRefreshRate(member, 5000));
    EXPECT_EQ(member->numRefreshRates, 100);
    // Rates stay in the order added: 60 at [0], then 101 to 199, so [99] is 199 and the refused
    // 5000 is absent.
    EXPECT_EQ(member->refreshRates[99], 199u);

    p.mode.format = 1;
    // A different format is a different key, so the lookup finds nothing.
    EXPECT_EQ(device.FindDisplayModeProfile(p), nullptr);
}

// Only the single-bit formats 1 to 32 are known. Zero, a two-bit value such as 3, and bits above
// 32 give -1 for both results.
TEST(ColourFormatHelpers, BitsPerPixelAndAlphaBits) {
    struct Case {
        unsigned format;
        int bits, alpha;
    };
    const Case cases[] = {{1, 16, 0},  {2, 16, 0},  {4, 16, 1},  {8, 24, 0},   {16, 32, 0},
                          {32, 32, 8}, {0, -1, -1}, {3, -1, -1}, {64, -1, -1}, {0xFFFFFFFF, -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(vrn::FormatBitsPerPixel(c.format), c.bits) << c.format;
        EXPECT_EQ(vrn::FormatAlphaBits(c.format), c.alpha) << c.format;
    }
}

// Each test gets a fresh device profiled from StandardScript with no folder, so no file is
// involved.
class RenderDeviceStart : public ::testing::Test {
protected:
    TestDevice device_{"", StandardScript()};
};

TEST_F(RenderDeviceStart, ManagersMadeInOrderAndDeletedInReverse) {
    EXPECT_EQ(device_.GetBufferManager(), nullptr);
    EXPECT_EQ(device_.GetTextureManager(), nullptr);
    EXPECT_EQ(device_.GetRenderManager(), nullptr);
    EXPECT_EQ(device_.GetMeshManager(), nullptr);
    EXPECT_EQ(device_.GetResourceManager(), nullptr);

    // Arguments are mode 2, type 0, flags 1 and two back buffers; the journal below shows them
    // passed through to StartDevice unchanged.
    ASSERT_EQ(device_.Start(nullptr, 2, 0, 1, 2), 0);
    EXPECT_TRUE(device_.IsDeviceStarted());
    EXPECT_NE(device_.GetResourceManager(), nullptr);
    EXPECT_NE(device_.GetBufferManager(), nullptr);
    EXPECT_NE(device_.GetTextureManager(), nullptr);
    EXPECT_NE(device_.GetRenderManager(), nullptr);
    EXPECT_NE(device_.GetMeshManager(), nullptr);
    vrn::CResourceManager* resources = device_.GetResourceManager();

    device_.Stop();
    // Start calls the device, sets the viewport, then makes the buffer, texture, render and mesh
    // managers. Stop deletes them in reverse before stopping the device, so a later manager never
    // outlives an earlier one.
    const Journal expected = {"StartDevice 2 0 1 2", "viewport 0 0 640 480 0 1",
                              "new buffer",          "new texture",
                              "new render",          "new mesh",
                              "delete mesh",         "delete render",
                              "delete texture",      "delete buffer",
                              "StopDevice"};
    EXPECT_EQ(device_.journal, expected);
    EXPECT_EQ(device_.GetBufferManager(), nullptr);
    EXPECT_EQ(device_.GetTextureManager(), nullptr);
    EXPECT_EQ(device_.GetRenderManager(), nullptr);
    EXPECT_EQ(device_.GetMeshManager(), nullptr);
    EXPECT_EQ(device_.GetResourceManager(), resources);  // kept by Stop

    // Stopped devices start again with fresh managers.
    device_.journal.clear();
    // Windowed (-1) start: six journal lines, namely StartDevice, the viewport and four new
    // managers.
    ASSERT_EQ(device_.Start(nullptr, -1, 0, 0, 1), 0);
    EXPECT_NE(device_.GetMeshManager(), nullptr);
    EXPECT_NE(device_.GetResourceManager(), nullptr);
    EXPECT_EQ(device_.journal.size(), 6u);
}

TEST_F(RenderDeviceStart, StopWithoutStartDoesNothing) {
    device_.Stop();
    EXPECT_TRUE(device_.journal.empty());
}

// A second Start raises before calling the device again, so the journal still holds only the first
// start's six lines.
TEST_F(RenderDeviceStart, SecondStartRaises) {
    ASSERT_EQ(device_.Start(nullptr, 0, 0, 0, 1), 0);
    try {
        device_.Start(nullptr, 0, 0, 0, 1);
        ADD_FAILURE() << "no exception";
    } catch (const vrn::CFatalException& e) {
        EXPECT_EQ(e.GetMessage(), "Device already started");
        EXPECT_EQ(e.GetCallStack(), "vrn::CRenderDevice::Start <- ");
    }
    EXPECT_EQ(device_.journal.size(), 6u);  // nothing more made
}

// The device's failure code 16 is returned as is, with no viewport call and no managers made.
TEST_F(RenderDeviceStart, DeviceFailureCreatesNothing) {
    device_.startResults = {16};
    EXPECT_EQ(device_.Start(nullptr, 0, 0, 0, 1), 16);
    EXPECT_EQ(device_.journal, Journal({"StartDevice 0 0 0 1"}));
    EXPECT_EQ(device_.GetResourceManager(), nullptr);
    EXPECT_EQ(device_.GetBufferManager(), nullptr);
    EXPECT_EQ(device_.Start(nullptr, 0, 0, 0, 1), 0);  // may be retried
}

TEST_F(RenderDeviceStart, ManagerFailureUndoesTheStart) {
    struct Case {
        const char* factory;
        const char* how;  // "null", "error" or "fatal"
        int result;
        Journal made;  // managers made before the failing one
    };
    // A null factory makes Start return 22, and CErrorException(23) makes it return 23. A fatal
    // exception propagates with Start added to its call stack. In every case the managers made so
    // far are deleted in reverse, the device is stopped, and even the resource manager is gone,
    // unlike after Stop.
    const Case cases[] = {
        {"buffer", "null", 22, {}},
        {"texture", "null", 22, {"buffer"}},
        {"render", "error", 23, {"buffer", "texture"}},
        {"mesh", "null", 22, {"buffer", "texture", "render"}},
        {"mesh", "fatal", -1, {"buffer", "texture", "render"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.factory) + " " + c.how);
        TestDevice device("", StandardScript());
        (std::string(c.how) == "null"    ? device.failFactory
         : std::string(c.how) == "error" ? device.errorFactory
                                         : device.throwFactory) = c.factory;
        // A negative expected result marks the case in which the exception itself leaves Start.
        if (c.result >= 0) {
            EXPECT_EQ(device.Start(nullptr, 0, 0, 0, 1), c.result);
        } else {
            try {
                device.Start(nullptr, 0, 0, 0, 1);
                ADD_FAILURE() << "no exception";
            } catch (const vrn::CFatalException& e) {
                EXPECT_EQ(e.GetMessage(), "Manager failure");
                EXPECT_EQ(e.GetCallStack(), "vrn::CRenderDevice::Start <- ");
            }
        }
        // Expected journal: the start and viewport, the managers made before the failing one,
        // their deletion in reverse, then StopDevice.
        Journal expected = {"StartDevice 0 0 0 1", "viewport 0 0 640 480 0 1"};
        for (const auto& m : c.made)
            expected.push_back("new " + m);
        for (auto it = c.made.rbegin(); it != c.made.rend(); ++it)
            expected.push_back("delete " + *it);
        expected.push_back("StopDevice");
        EXPECT_EQ(device.journal, expected);
        EXPECT_FALSE(device.IsDeviceStarted());
        EXPECT_EQ(device.GetResourceManager(), nullptr);
        EXPECT_EQ(device.GetBufferManager(), nullptr);
        EXPECT_EQ(device.GetTextureManager(), nullptr);
        EXPECT_EQ(device.GetRenderManager(), nullptr);
        EXPECT_EQ(device.GetMeshManager(), nullptr);

        // Not started: the retry is a fresh start.
        device.failFactory = device.errorFactory = device.throwFactory = "";
        // With the failure cleared, the same device starts normally, so a failed start leaves no
        // state behind that blocks a retry.
        EXPECT_EQ(device.Start(nullptr, 0, 0, 0, 1), 0);
        EXPECT_NE(device.GetMeshManager(), nullptr);
    }
}

TEST_F(RenderDeviceStart, ResourceFoldersGoToTheResourceManager) {
    // Before Start there is no resource manager, so adding a folder raises.
    EXPECT_THROW(device_.AddResourceFolder("media"), vrn::CFatalException);
    ASSERT_EQ(device_.Start(nullptr, 0, 0, 0, 1), 0);
    TempFolder temp;
    temp.Write("a/f.tga");
    auto* resources = device_.GetResourceManager();
    // Registers the "Texture" type so that FindResourceFile has a type to search; the factory is
    // never called here.
    ASSERT_TRUE(resources->RegisterResourceFactory(
        "Texture", "",
        [](vrn::IRenderDevice*, const vrn::SResourceSpec*) -> vrn::IResource* { return nullptr; }));
    device_.AddResourceFolder(temp.Path() + "/a");
    // The folder and file name are joined with a back-slash.
    EXPECT_EQ(resources->FindResourceFile("Texture", "f.tga"), temp.Path() + "/a\\f.tga");
    // Removal matches the stored spelling with its trailing back-slash; the second removal finds
    // nothing and returns false.
    EXPECT_TRUE(device_.RemoveResourceFolder(temp.Path() + "/a\\"));
    EXPECT_FALSE(device_.RemoveResourceFolder(temp.Path() + "/a"));
    device_.AddResourceFolder(temp.Path() + "/a");
    // After all folders are gone, the file is no longer found and the result is an empty string.
    device_.RemoveAllResourceFolders();
    EXPECT_EQ(resources->FindResourceFile("Texture", "f.tga"), "");
}

// Starts each test on mode 3, which is 0:800x600x16 with caps 3, with flags 1 and two back
// buffers. The journal is then cleared so that only the reset's own calls remain.
class RenderDeviceReset : public RenderDeviceStart {
protected:
    void SetUp() override {
        ASSERT_EQ(device_.Start(nullptr, 3, 0, 1, 2), 0);  // 0:800x600x16, caps 3
        device_.journal.clear();
    }
    // Checks the arguments of the most recent ResetDevice call, failing at once if none was made.
    void ExpectResetWith(int mode, unsigned flags, unsigned backBuffers) {
        ASSERT_FALSE(device_.resets.empty());
        EXPECT_EQ(device_.resets.back().mode, mode);
        EXPECT_EQ(device_.resets.back().flags, flags);
        EXPECT_EQ(device_.resets.back().backBuffers, backBuffers);
    }
};

TEST_F(RenderDeviceReset, BeforeStartRaises) {
    TestDevice device("", StandardScript());
    try {
        device.Reset(kKeepValue, kKeepValue, kKeepValue);
        ADD_FAILURE() << "no exception";
    } catch (const vrn::CFatalException& e) {
        EXPECT_EQ(e.GetMessage(), "Device has not been started");
    }
}

TEST_F(RenderDeviceReset, KeepValuesReapplyTheCurrentSettings) {
    device_.width = 1024;
    device_.height = 700;
    // All three values are kept, so ResetDevice gets 3, 1, 2, and the viewport follows the new
    // 1024 x 700 back buffer.
    EXPECT_EQ(device_.Reset(kKeepValue, kKeepValue, kKeepValue), 0);
    ExpectResetWith(3, 1, 2);
    EXPECT_EQ(device_.journal, Journal({"viewport 0 0 1024 700 0 1"}));

    // Each successful reset's values become the current ones: after -1 and three back buffers,
    // keeping mode and count while setting flags 0 gives -1, 0, 3.
    EXPECT_EQ(device_.Reset(-1, kKeepValue, 3), 0);
    ExpectResetWith(-1, 1, 3);
    EXPECT_EQ(device_.Reset(kKeepValue, 0, kKeepValue), 0);
    ExpectResetWith(-1, 0, 3);
}

TEST_F(RenderDeviceReset, BadRequestsChangeNothing) {
    struct Case {
        int mode;
        unsigned flags, backBuffers;
        int result;
    };
    // Codes returned before the device is touched: 7 for a mode index outside -1 to 5 and 8 for a
    // back-buffer count of 0 or 4. 6 is returned for flags the chosen mode's caps lack: mode 0 has
    // caps 1, the current mode 3 has caps 3, and 0x80 is refused even when windowed.
    const Case cases[] = {
        {6, kKeepValue, kKeepValue, 7},  {100, 0, 1, 7},
        {-2, kKeepValue, kKeepValue, 7}, {kKeepValue, kKeepValue, 0, 8},
        {kKeepValue, kKeepValue, 4, 8},  {0, 2, kKeepValue, 6},  // mode 0 offers only vertical sync
        {kKeepValue, 4, kKeepValue, 6},  {-1, 0x80, 1, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " " << c.flags << " " << c.backBuffers);
        EXPECT_EQ(device_.Reset(c.mode, c.flags, c.backBuffers), c.result);
        EXPECT_TRUE(device_.resets.empty());  // the device was never touched
        EXPECT_TRUE(device_.journal.empty());
    }
    // The next frame's reset still finds the mode the device runs in.
    EXPECT_EQ(device_.Reset(kKeepValue, kKeepValue, kKeepValue), 0);
    ExpectResetWith(3, 1, 2);
}

// ResetDevice saw 4, 0, 1, but failure 16 leaves the settings at 3, 1, 2 for the next keep-value
// reset, with no viewport call in between.
TEST_F(RenderDeviceReset, FailedResetKeepsTheSettings) {
    device_.resetResults = {16};
    EXPECT_EQ(device_.Reset(4, 0, 1), 16);
    ExpectResetWith(4, 0, 1);
    EXPECT_TRUE(device_.journal.empty());  // no viewport after a failure
    EXPECT_EQ(device_.Reset(kKeepValue, kKeepValue, kKeepValue), 0);
    ExpectResetWith(3, 1, 2);
}

// Unlike failure 16, result 17 here leaves the next keep-value reset on the requested mode 4 and
// flags 0, with the count 2 stored during the reset instead of the requested 3.
TEST_F(RenderDeviceReset, LoweredBackBufferCountIsKept) {
    device_.resetResults = {17};
    device_.duringReset = [this] { device_.StoreLoweredBackBufferCount(2); };
    EXPECT_EQ(device_.Reset(4, 0, 3), 17);
    device_.duringReset = nullptr;
    EXPECT_EQ(device_.Reset(kKeepValue, kKeepValue, kKeepValue), 0);
    ExpectResetWith(4, 0, 2);
}

TEST_F(RenderDeviceReset, RemovedModesNeverSwitchTheModeSilently) {
    // A failed switch to mode 1 removes it; the device stays on its own mode,
    // which has moved from index 3 to 2.
    device_.resetResults = {16};
    device_.duringReset = [this] { device_.InvalidateDisplayMode(1); };
    // Index 1 is 0:640x480x1. After it goes the list is 640x400, 640x480x16, 800x600x16,
    // 1024x768x16 and 2:640x480x16.
    EXPECT_EQ(device_.Reset(1, kKeepValue, kKeepValue), 16);
    device_.duringReset = nullptr;
    EXPECT_EQ(device_.Reset(kKeepValue, kKeepValue, kKeepValue), 0);
    ExpectResetWith(2, 1, 2);
    SDisplayModeProfile p;
    ASSERT_EQ(device_.GetDisplayModeProfile(2, &p), 0);
    EXPECT_EQ(Describe(p), "0:800x600x16 caps 3 rates 60 75");

    // A later mode going leaves the index alone.
    EXPECT_EQ(device_.InvalidateDisplayMode(3), 0);
    EXPECT_EQ(device_.Reset(kKeepValue, kKeepValue, kKeepValue), 0);
    ExpectResetWith(2, 1, 2);

    // When the device's own mode goes, the kept mode is the desktop's, and once that
    // has gone too, windowed: never one of the other modes, and never none.
    EXPECT_EQ(device_.InvalidateDisplayMode(2), 0);
    EXPECT_EQ(device_.Reset(kKeepValue, kKeepValue, kKeepValue), 0);
    // The desktop's type 0, 640 x 480 x 16 profile now sits at index 1.
    ExpectResetWith(1, 1, 2);
    ASSERT_EQ(device_.GetDisplayModeProfile(1, &p), 0);
    EXPECT_EQ(Describe(p), "0:640x480x16 caps 3 rates 60");
    // Removing the desktop mode leaves 640x400x16 and 2:640x480x16, neither of which a keep-value
    // reset may choose.
    EXPECT_EQ(device_.InvalidateDisplayMode(1), 0);
    EXPECT_EQ(device_.Reset(kKeepValue, kKeepValue, kKeepValue), 0);
    ExpectResetWith(-1, 1, 2);

    // A kept mode that fails and is removed in its reset gives way at once.
    EXPECT_EQ(device_.Reset(0, kKeepValue, kKeepValue), 0);
    device_.resetResults = {16};
    // The hook clears itself, so only the first of the two ResetDevice calls removes a mode. The
    // failed call on mode 0 is followed at once by one in windowed mode, which takes the empty
    // queue's 0.
    device_.duringReset = [this] {
        device_.duringReset = nullptr;
        device_.InvalidateDisplayMode(0);
    };
    const std::size_t resets = device_.resets.size();
    EXPECT_EQ(device_.Reset(kKeepValue, kKeepValue, kKeepValue), 0);
    EXPECT_EQ(device_.resets.size(), resets + 2);
    ExpectResetWith(-1, 1, 2);
}

// Only category 0 with type 0 or 1 resets, and only when both sides are nonzero, the size differs
// from 640 x 480 in either side, and the device is started. Category 1, type 2, a zero side, the
// current size or an unstarted device cause no reset.
TEST(WindowReceiver, ResetsOnlyForRealSizeChangesOfAStartedDevice) {
    struct Case {
        int category, type, width, height;
        bool started;
        bool resets;
    };
    const Case cases[] = {
        {0, 0, 800, 600, true, true},  {0, 1, 800, 600, true, true},
        {0, 0, 0, 0, true, false},     {0, 0, 0, 600, true, false},
        {0, 0, 800, 0, true, false},   {0, 0, 640, 480, true, false},  // the current size
        {0, 0, 640, 600, true, true},  {0, 0, 800, 600, false, false},
        {1, 0, 800, 600, true, false}, {0, 2, 800, 600, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.category << " " << c.type << " " << c.width << "x" << c.height
                                          << (c.started ? " started" : ""));
        TestDevice device("", StandardScript());
        if (c.started) {
            ASSERT_EQ(device.Start(nullptr, -1, 0, 1, 1), 0);
        }
        vrn::CWindowReceiver receiver(&device);
        const vrn::SEvent event{c.category, c.type, c.width, c.height, 0, 0.0f};
        receiver.OnEvent(&event);
        ASSERT_EQ(device.resets.size(), c.resets ? 1u : 0u);
        if (c.resets) {
            EXPECT_EQ(device.resets[0].mode, -1);  // the keep values became the current settings
            EXPECT_EQ(device.resets[0].flags, 1u);
            EXPECT_EQ(device.resets[0].backBuffers, 1u);
        }
    }
}

// Each test gets its own temporary folder, and devices are given it spelled with back-slashes.
class ProfileFile : public ::testing::Test {
protected:
    std::string FilePath() const { return temp_.Path() + "/System Profile.qjr"; }
    std::string ReadFile() const {
        std::ifstream in(FilePath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Overwrites the profile file with the given text, so a device made afterwards reads it.
    void WriteFile(const std::string& text) const { std::ofstream(FilePath()) << text; }
    // The folder in the system's spelling, with back-slashes.
    std::string Folder() const {
        std::string folder = temp_.Path();
        for (char& c : folder)
            if (c == '/') c = '\\';
        return folder;
    }
    // Each call profiles a new device against the same folder, so a later device reads what an
    // earlier one wrote.
    std::unique_ptr<TestDevice> Make(TestDevice::Script script = StandardScript()) {
        return std::make_unique<TestDevice>(Folder(), std::move(script));
    }
    // A device whose adapter now reports a single other mode, so a rebuild shows.
    std::unique_ptr<TestDevice> MakeWithOtherModes(const vrn::SHardwareID& hardware = Hardware(7)) {
        // Keeps seed 7 by default, the same hardware as StandardScript, so only a refused file can
        // lead to the single 320 x 200 profile.
        TestDevice::Script script;
        script.hardware = hardware;
        script.modes = {{0, 320, 200, 1, 70}};
        return Make(script);
    }

    TempFolder temp_;
};

TEST_F(ProfileFile, WrittenAndReadBack) {
    TestDevice::Script script = StandardScript();
    // The description holds a double space and a line break, yet the second device still reads the
    // file as coming from the same hardware.
    script.hardware = Hardware(7, "Adapter with  spaces\nand a line");
    auto first = Make(script);
    ASSERT_TRUE(std::filesystem::exists(FilePath()));
    const std::string text = ReadFile();
    // rfind from position 0 returning 0 checks that the file starts with this header.
    EXPECT_EQ(text.rfind("QJ-File\nApplication: VE3dAzid Version 0.0 Build 0.0\n"
                         "FileType: SystemProfile\n\n",
                         0),
              0u);
    EXPECT_NE(text.find("NumProfiles: 6\n\n"), std::string::npos);

    // The same adapter reads the stored profiles instead of enumerating.
    script.modes = {{0, 320, 200, 1, 70}};
    TestDevice second(Folder(), script);
    // The adapter modes were changed to 320 x 200, so builds 0 together with the original six
    // profiles shows they came from the file.
    EXPECT_EQ(second.builds, 0);
    EXPECT_EQ(Profiles(second), Profiles(*first));
    // Reading the file leaves its text unchanged.
    EXPECT_EQ(ReadFile(), text);
}

TEST_F(ProfileFile, EveryProfileFieldSurvives) {
    TestDevice::Script script;
    script.hardware = Hardware(1);
    // With no adapter modes, the profile added below is the only one written.
    auto first = Make(script);
    SDisplayModeProfile p;
    p.deviceType = 2;
    p.mode = {1920, 1080, 32};
    p.numRefreshRates = 100;
    for (int i = 0; i < 100; ++i)
        p.refreshRates[i] = 1000 + 7 * i;
    p.modeCaps = 2;
    p.textureFormats = 31;
    // A profile with all 100 rates and nonzero caps and texture formats exercises every field of
    // the record.
    ASSERT_TRUE(first->AddDisplayModeProfile(p));
    ASSERT_TRUE(first->WriteSystemProfile());

    auto second = Make(script);
    ASSERT_EQ(second->GetNumDisplayModes(), 1u);
    SDisplayModeProfile q;
    ASSERT_EQ(second->GetDisplayModeProfile(0, &q), 0);
    // Compares the whole structure byte for byte, so no field may be lost or rounded on the way
    // through the file.
    EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
}

TEST_F(ProfileFile, NoFolderMeansNoFile) {
    TestDevice device("", StandardScript());
    // Without a folder both file operations return false, and invalidation still succeeds, writing
    // nothing even to the working directory.
    EXPECT_FALSE(device.WriteSystemProfile());
    EXPECT_FALSE(device.ReadSystemProfile());
    EXPECT_EQ(device.InvalidateDisplayMode(0), 0);
    EXPECT_FALSE(std::filesystem::exists("System Profile.qjr"));
}

TEST_F(ProfileFile, UnknownHardwareWritesNothing) {
    TestDevice::Script script = StandardScript();
    script.hardwareResult = 25;
    // The log is cleared first so the warning found below can only come from this device.
    vrn::gLog.Clear();
    auto device = Make(script);
    EXPECT_FALSE(device->WriteSystemProfile());
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
    EXPECT_NE(LogText().find("Warning level 2: Error getting hardware ID from system"), std::string::npos);
}

TEST_F(ProfileFile, MissingFolderIsAWarning) {
    vrn::gLog.Clear();
    // The device still builds its profiles from the adapter; only writing the file fails, with a
    // warning in the log.
    TestDevice device(Folder() + "\\missing", StandardScript());
    EXPECT_EQ(device.builds, 1);
    EXPECT_FALSE(device.WriteSystemProfile());
    EXPECT_NE(LogText().find("Warning level 2: Error creating system profile file"), std::string::npos);
}

TEST_F(ProfileFile, InvalidationIsStored) {
    auto first = Make();
    // Each invalidation rewrites the file, so the next device reads the shrunken list and the
    // cleared caps bit without rebuilding.
    ASSERT_EQ(first->InvalidateDisplayMode(0), 0);
    ASSERT_EQ(first->InvalidateDisplayModeCaps(0, 2), 0);
    auto second = Make();
    EXPECT_EQ(second->builds, 0);
    EXPECT_EQ(Profiles(*second), Profiles(*first));
    EXPECT_EQ(Profiles(*second)[0], "0:640x480x1 caps 1 rates 60");
}

TEST_F(ProfileFile, ChangedHardwareRebuilds) {
    Make();
    // Seed 8 gives a different identity, so the stored file is refused and the new adapter modes
    // are built.
    auto changed = MakeWithOtherModes(Hardware(8));
    EXPECT_EQ(changed->builds, 1);
    EXPECT_EQ(Profiles(*changed), std::vector<std::string>({"0:320x200x1 caps 3 rates 70"}));
    // The rebuilt profiles replace the file.
    auto again = MakeWithOtherModes(Hardware(8));
    EXPECT_EQ(again->builds, 0);
}

// Damaged files: each is refused and the profiles are rebuilt from the adapter.
TEST_F(ProfileFile, DamagedFilesAreRebuilt) {
    Make();
    const std::string good = ReadFile();
    struct Case {
        const char* what;
        std::string from, to;
        const char* warning;  // the warning logged, or null when only a progress line
    };
    // The record of the first profile: type 0, size 640 x 400, format 16, caps 1, texture formats
    // 19, one rate, then the rate 70.
    const std::string firstProfile = "Profile: 0 640 400 16 1 19 1 70";
    // Header changes are refused with only a progress line. Bad hardware fields log a hardware ID
    // warning. A size of 15 is refused without that warning. Bad profile counts or record fields
    // log a system profile warning.
    const Case cases[] = {
        {"second token", "Application:", "Program:", nullptr},
        {"first token", "QJ-File", "QJ-Files", nullptr},
        {"version separator", "Version 0.0", "Version 0,0", nullptr},
        {"file type", "SystemProfile", "UserProfile", nullptr},
        {"hardware size too large", "HardwareID: 16", "HardwareID: 300", "Error reading stored hardware ID"},
        {"hardware size negative", "HardwareID: 16", "HardwareID: -4", "Error reading stored hardware ID"},
        {"identity byte", "Identity: 7", "Identity: 700", "Error reading stored hardware ID"},
        {"description length", "Description: 12", "Description: 999999999",
         "Error reading stored hardware ID"},
        {"hardware size smaller", "HardwareID: 16", "HardwareID: 15", nullptr},
        {"profile count negative", "NumProfiles: 6", "NumProfiles: -1", "Error reading system profile"},
        {"profile count beyond the records", "NumProfiles: 6", "NumProfiles: 7",
         "Error reading system profile"},
        {"refresh count over 100", firstProfile, "Profile: 0 640 400 16 1 19 101 70",
         "Error reading system profile"},
        {"refresh count 0", firstProfile, "Profile: 0 640 400 16 1 19 0 70", "Error reading system profile"},
        {"refresh count negative", firstProfile, "Profile: 0 640 400 16 1 19 -2147483647 70",
         "Error reading system profile"},
        {"truncated record", firstProfile, "Profile: 0 640", "Error reading system profile"},
        {"software device type", firstProfile, "Profile: 1 640 400 16 1 19 1 70",
         "Error reading system profile"},
        {"unknown device type", firstProfile, "Profile: 7 640 400 16 1 19 1 70",
         "Error reading system profile"},
        {"negative device type", firstProfile, "Profile: -1 640 400 16 1 19 1 70",
         "Error reading system profile"},
        {"no colour format", firstProfile, "Profile: 0 640 400 0 1 19 1 70", "Error reading system profile"},
        {"two colour formats", firstProfile, "Profile: 0 640 400 48 1 19 1 70",
         "Error reading system profile"},
        {"colour format beyond the bits", firstProfile, "Profile: 0 640 400 64 1 19 1 70",
         "Error reading system profile"},
        {"unknown mode caps bit", firstProfile, "Profile: 0 640 400 16 5 19 1 70",
         "Error reading system profile"},
        {"profile word", firstProfile, "Mode: 0 640 400 16 1 19 1 70", "Error reading system profile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = good;
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        WriteFile(text);
        vrn::gLog.Clear();
        // Each case writes the damaged text first, then makes a device whose adapter reports only
        // 320 x 200; seeing that profile and builds 1 shows the file was refused.
        auto device = MakeWithOtherModes();
        EXPECT_EQ(device->builds, 1);
        EXPECT_EQ(Profiles(*device), std::vector<std::string>({"0:320x200x1 caps 3 rates 70"}));
        if (c.warning) {
            // On failure the whole log is printed to show which warning was logged instead.
            EXPECT_NE(LogText().find(c.warning), std::string::npos) << LogText();
        }
    }
}

TEST(CreateRenderDeviceDeathTest, UnsupportedApiEndsTheProgram) {
    // API 1 is refused: the program exits with code 1 after printing the exception's message and a
    // call stack naming CreateRenderDevice.
    EXPECT_EXIT(vrn::CreateRenderDevice(1), ::testing::ExitedWithCode(1),
                "Kov-Vantro: Exception.*Unsupported API.*Call stack: vrn::CreateRenderDevice\n");
}

}  // namespace
