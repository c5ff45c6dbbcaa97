/*
 * Keeps the device's set of display-mode profiles, starts, resets and stops the device together
 * with its managers, and stores the profiles in a text file tied to a hardware identity.
 * ProfileSystem queries the hardware ID first. It then reads the stored profiles when the stored
 * ID matches byte for byte, or else rebuilds and writes them. Mode indices are positions in the
 * set's sort order. Removing a mode or caps rewrites the file at once, and the running mode index
 * is moved so it keeps naming the same profile.
 */
#include "vrn/render/CRenderDevice.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <new>

#include "plat/os/FileSystem.h"
#include "vrn/common/CFatalException.h"
#include "vrn/common/CLog.h"
#include "vrn/common/ResultCodes.h"
#include "vrn/render/CResourceManager.h"
#include "vrn/render/IBufferManager.h"
#include "vrn/render/IMeshManager.h"
#include "vrn/render/IRenderManager.h"
#include "vrn/render/ITextureManager.h"

namespace vrn {

const char* const CRenderDevice::kProfileFileName = "System Profile.qjr";

namespace {

// Largest string the profile file may store for the adapter's description or driver.
constexpr int kMaxStoredText = 4096;

// True when flags hold no bits beyond VSync and dither. For example VSync|dither passes, while any
// other bit makes ResetInMode return kModeLacksCaps.
bool KnownModeCaps(unsigned flags) {
    return (flags & ~(kModeVSync | kModeDither)) == 0;
}

// Reads a word and fails the stream when it is not the expected one.
void ExpectWord(std::istream& in, const char* expected) {
    // A failed extraction leaves the stream failed already, and a mismatch sets failbit. Every
    // later read on a failed stream does nothing, so callers check the stream once after a run of
    // reads.
    std::string word;
    if (in >> word && word != expected) in.setstate(std::ios::failbit);
}

void ExpectDot(std::istream& in) {
    char c = 0;
    // Like any formatted read, it skips whitespace before the character.
    if (in >> c && c != '.') in.setstate(std::ios::failbit);
}

void WriteText(std::ostream& out, const char* label, const std::string& text) {
    // The length goes before the text so that ReadText can take it back byte for byte, spaces and
    // line breaks included. An empty text is written as the label, 0 and one space.
    out << label << ' ' << text.size() << ' ' << text << '\n';
}

void ReadText(std::istream& in, const char* label, std::string* text) {
    ExpectWord(in, label);
    int length = -1;
    if (!(in >> length)) return;
    // Exactly one space must follow the length, and the text starts right after it. Example:
    // "Driver: 5 abc d" reads length 5 and the text "abc d". A negative length, or one over
    // kMaxStoredText, fails the stream before anything is allocated.
    if (length < 0 || length > kMaxStoredText || in.get() != ' ') {
        in.setstate(std::ios::failbit);
        return;
    }
    text->assign(static_cast<std::size_t>(length), '\0');
    if (length > 0) in.read(text->data(), length);
}

// Hardware ID: its size, that many identity bytes, the description and the driver.
void WriteHardwareID(std::ostream& out, const SHardwareID& id) {
    // Identity bytes are written as decimal numbers so that they survive the text stream; a size
    // of 0 gives an empty Identity: line.
    out << "HardwareID: " << id.size << "\nIdentity:";
    for (int i = 0; i < id.size; ++i)
        out << ' ' << static_cast<int>(id.identity[i]);
    out << '\n';
    WriteText(out, "Description:", id.description);
    WriteText(out, "Driver:", id.driver);
    out << '\n';
}

void ReadHardwareID(std::istream& in, SHardwareID* id) {
    ExpectWord(in, "HardwareID:");
    int size = -1;
    if (!(in >> size)) return;
    // The size is checked before any byte is read, so the loop below stays within identity.
    if (size < 0 || size > SHardwareID::kMaxIdentityBytes) {
        in.setstate(std::ios::failbit);
        return;
    }
    id->size = size;
    ExpectWord(in, "Identity:");
    for (int i = 0; i < size && in; ++i) {
        int byte = -1;
        // Each byte must be a number from 0 to 255, and the loop stops after the first failed
        // read.
        if (in >> byte && (byte < 0 || byte > 255)) in.setstate(std::ios::failbit);
        id->identity[i] = static_cast<std::uint8_t>(byte);
    }
    ReadText(in, "Description:", &id->description);
    ReadText(in, "Driver:", &id->driver);
}

// One profile on one line: device type, width, height, format, mode caps,
// texture formats, the refresh-rate count and the refresh rates.
void WriteProfile(std::ostream& out, const SDisplayModeProfile& p) {
    // Fields are separated by single spaces in the order ReadProfile reads them, and the
    // refresh-rate count comes before the rates.
    out << "Profile: " << p.deviceType << ' ' << p.mode.width << ' ' << p.mode.height << ' ' << p.mode.format
        << ' ' << p.modeCaps << ' ' << p.textureFormats << ' ' << p.numRefreshRates;
    for (int i = 0; i < p.numRefreshRates; ++i)
        out << ' ' << p.refreshRates[i];
    out << '\n';
}

// The values a stored profile may hold: the device types that have profiles, one
// colour format, the mode caps bits there are.
bool ValidDeviceType(std::int32_t type) {
    // Only hardware and reference device types are accepted from a stored file.
    return type == kDeviceHardware || type == kDeviceReference;
}

bool ValidModeFormat(std::int32_t format) {
    switch (format) {
    case kFormatR5G6B5:
    case kFormatX1R5G5B5:
    case kFormatA1R5G5B5:
    case kFormatR8G8B8:
    case kFormatX8R8G8B8:
    case kFormatA8R8G8B8:
        return true;
    default:
        return false;
    }
}

constexpr std::uint32_t kAllModeCaps = kModeVSync | kModeDither;

void ReadProfile(std::istream& in, SDisplayModeProfile* p) {
    ExpectWord(in, "Profile:");
    in >> p->deviceType >> p->mode.width >> p->mode.height >> p->mode.format >> p->modeCaps >>
        p->textureFormats >> p->numRefreshRates;
    if (!in) return;
    // A stored profile is refused unless its device type and colour format are known, its caps
    // hold no unknown bit, and it has 1 to kMaxRefreshRates rates. The count is checked before the
    // rates are read, so they always fit the array.
    if (!ValidDeviceType(p->deviceType) || !ValidModeFormat(p->mode.format) ||
        (p->modeCaps & ~kAllModeCaps) != 0 || p->numRefreshRates < 1 ||
        p->numRefreshRates > SDisplayModeProfile::kMaxRefreshRates) {
        in.setstate(std::ios::failbit);
        return;
    }
    for (int i = 0; i < p->numRefreshRates && in; ++i)
        in >> p->refreshRates[i];
}

}  // namespace

// An empty folder means there is no profile path, and the profile file is then neither read nor
// written.
CRenderDevice::CRenderDevice(const std::string& profileFolder)
    : hasProfilePath_(!profileFolder.empty()), profilePath_(profileFolder) {
    hardwareID_.size = 0;
}

CRenderDevice::~CRenderDevice() {
    VRN_TRY
        DeleteManagers();
        // The resource manager goes after the managers because they use it while they are
        // destroyed; for instance, CMeshManager removes its resource type from it in its
        // destructor.
        resourceManager_.reset();
    VRN_DTOR_CATCH("vrn::CRenderDevice::~CRenderDevice")
}

void CRenderDevice::DeleteManagers() {
    // Mesh and texture managers go before the buffer manager they draw on.
    meshManager_.reset();
    renderManager_.reset();
    textureManager_.reset();
    bufferManager_.reset();
}

unsigned CRenderDevice::GetNumDisplayModes() const {
    return static_cast<unsigned>(profiles_.size());
}

int CRenderDevice::GetDisplayModeProfile(unsigned index, SDisplayModeProfile* profile) const {
    VRN_TRY
        if (!profile) VRN_RAISE("No profile structure provided");
        // Indices follow the set's sort order, not the order in which modes were added. std::next
        // walks the set, so the lookup is linear in the index.
        if (index >= profiles_.size()) return result::kBadModeIndex;
        *profile = *std::next(profiles_.begin(), index);
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderDevice::GetDisplayModeProfile")
}

int CRenderDevice::InvalidateDisplayMode(unsigned index) {
    VRN_TRY
        if (index >= profiles_.size()) return result::kBadModeIndex;
        gLog << "Removing invalid mode: " << index << "\n";
        profiles_.erase(std::next(profiles_.begin(), index));
        // Keep the running device on its own mode: later indices move down by one.
        if (started_ && modeIndex_ >= 0) {
            const unsigned current = static_cast<unsigned>(modeIndex_);
            // Example: when the device runs on mode 5, removing mode 2 moves it to 4. Removing 5
            // leaves kNoMode, which a later Reset replaces with the fallback mode. Removing 7
            // leaves it at 5.
            if (index < current)
                --modeIndex_;
            else if (index == current)
                modeIndex_ = kNoMode;
        }
        // The file is rewritten so that a removed mode is not read back at the next start. The
        // result of the write is not returned.
        WriteSystemProfile();
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderDevice::InvalidateDisplayMode")
}

int CRenderDevice::InvalidateDisplayModeCaps(unsigned index, unsigned caps) {
    VRN_TRY
        if (index >= profiles_.size()) return result::kBadModeIndex;
        // Only fields outside the set's order change, so the member is edited in place.
        auto& profile = const_cast<SDisplayModeProfile&>(*std::next(profiles_.begin(), index));
        // Returns kModeLacksCaps when none of the given bits is set. Example: modeCaps
        // VSync|dither with caps VSync leaves dither only.
        if ((profile.modeCaps & caps) == 0) return result::kModeLacksCaps;
        gLog << "Removing invalid caps " << caps << " on mode: " << index << "\n";
        profile.modeCaps &= ~caps;
        WriteSystemProfile();
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderDevice::InvalidateDisplayModeCaps")
}

int CRenderDevice::Start(IOSWindow* window, int modeIndex, int deviceType, unsigned flags,
                         unsigned backBuffers) {
    VRN_TRY
        if (started_) VRN_RAISE("Device already started");
        // This is cleared before StartDevice, so that a count the device lowers during this call
        // is not mixed with an earlier one.
        loweredBackBuffers_ = 0;
        const int r = StartDevice(window, modeIndex, deviceType, flags, backBuffers);
        if (r != result::kSuccess) return r;

        // The resource manager of an earlier start is held aside, because Stop does not delete it
        // and a failed start must put it back.
        std::unique_ptr<CResourceManager> previous = std::move(resourceManager_);
        // Undoes everything this start made: managers, the new resource manager, the device.
        auto undo = [&]() {
            DeleteManagers();
            resourceManager_ = std::move(previous);
            StopDevice();
        };
        try {
            // The viewport covers the whole back buffer before any manager is made.
            SetViewport(0, 0, GetBackBufferWidth(), GetBackBufferHeight(), 0.0f, 1.0f);
            // The resource manager comes first: the texture and mesh managers register
            // their resource types in it when they are made.
            resourceManager_.reset(CreateResourceManager());
            // Each manager is made only when all those before it were made. A null result from any
            // Create call stops the chain, and the start fails with kOutOfMemory after undo.
            bool made = resourceManager_ != nullptr;
            if (made) bufferManager_.reset(CreateBufferManager());
            made = made && bufferManager_;
            if (made) textureManager_.reset(CreateTextureManager());
            made = made && textureManager_;
            if (made) renderManager_.reset(CreateRenderManager());
            made = made && renderManager_;
            if (made) meshManager_.reset(CreateMeshManager());
            made = made && meshManager_;
            if (!made) {
                undo();
                return result::kOutOfMemory;
            }
        } catch (const CErrorException& e) {
            // A raised error, a failed allocation and any other exception all undo the start; only
            // the unknown exceptions are rethrown.
            undo();
            return e.GetErrorCode();
        } catch (const std::bad_alloc&) {
            undo();
            return result::kOutOfMemory;
        } catch (...) {
            undo();
            throw;
        }
        // The previous start's resource manager lost its types with the managers
        // that registered them; nothing refers to it any more.
        previous.reset();

        // The device state is recorded only after every step succeeded, so a failed start leaves
        // started_ false.
        modeIndex_ = modeIndex;
        flags_ = flags;
        backBuffers_ = backBuffers;
        started_ = true;
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderDevice::Start")
}

int CRenderDevice::Reset(int modeIndex, unsigned flags, unsigned backBuffers) {
    VRN_TRY
        if (!started_) VRN_RAISE("Device has not been started");
        // kKeepValue for any argument takes the value the device is running with: its mode, its
        // flags or its back-buffer count.
        const bool keepMode = static_cast<unsigned>(modeIndex) == kKeepValue;
        if (flags == kKeepValue) flags = flags_;
        if (backBuffers == kKeepValue) backBuffers = backBuffers_;
        // A full-screen mode whose reset fails is removed from the profiles. When it was
        // the kept mode, the device goes on in the fallback mode (the desktop's, then
        // windowed) rather than be left without a mode to reset to.
        int r = result::kSuccess;
        for (int attempt = 0; attempt < kResetAttempts; ++attempt) {
            int mode = keepMode ? modeIndex_ : modeIndex;
            if (keepMode && mode == kNoMode) mode = FallbackModeIndex();
            r = ResetInMode(mode, flags, backBuffers);
            // A retry happens only when the kept mode was cleared to kNoMode during the attempt,
            // for example by InvalidateDisplayMode, and the mode tried was not -1. The next pass
            // then uses FallbackModeIndex. Example: the device runs on mode 3, the reset fails and
            // mode 3 is removed. The second pass tries the desktop's mode, or -1 when none
            // matches. At most kResetAttempts passes run.
            if (r == result::kSuccess || !keepMode || modeIndex_ != kNoMode || mode == -1) break;
        }
        return r;
    VRN_CATCH("vrn::CRenderDevice::Reset")
}

int CRenderDevice::ResetInMode(int mode, unsigned flags, unsigned backBuffers) {
    // Mode -1 needs no profile; any other mode must be an index into profiles_.
    VRN_TRY
        if (mode != -1 && (mode < 0 || static_cast<unsigned>(mode) >= profiles_.size()))
            return result::kBadModeIndex;
        // One to three back buffers are accepted.
        if (backBuffers < 1 || backBuffers > 3) return result::kBadBackBufferCount;
        if (!KnownModeCaps(flags)) return result::kModeLacksCaps;
        // Each requested flag must be a cap of the chosen profile; mode -1 skips this check.
        if (mode >= 0 && (flags & ~std::next(profiles_.begin(), mode)->modeCaps) != 0)
            return result::kModeLacksCaps;

        loweredBackBuffers_ = 0;
        const int r = ResetDevice(mode, flags, backBuffers);
        // The lowered count arrives through StoreLoweredBackBufferCount while ResetDevice runs.
        // When it is 0, nothing is recorded. In either case the code is returned as it is, not
        // turned into success.
        if (r == result::kBackBuffersLowered && loweredBackBuffers_ != 0) {
            // The device took the request with fewer back buffers: asking again with
            // the keep value asks for what it can do.
            modeIndex_ = mode;
            flags_ = flags;
            backBuffers_ = loweredBackBuffers_;
        }
        if (r != result::kSuccess) return r;
        modeIndex_ = mode;
        flags_ = flags;
        backBuffers_ = backBuffers;
        // The viewport is set again so that it matches the back-buffer size after the reset.
        SetViewport(0, 0, GetBackBufferWidth(), GetBackBufferHeight(), 0.0f, 1.0f);
        return result::kSuccess;
    VRN_CATCH("vrn::CRenderDevice::ResetInMode")
}

int CRenderDevice::FallbackModeIndex() {
    VRN_TRY
        SDisplayModeProfile desktop;
        // Picks the first hardware profile, in set order, that has the desktop's width, height and
        // format; refresh rates and caps are not compared. It returns -1 when the desktop profile
        // cannot be read or nothing matches.
        if (GetDesktopProfile(kDeviceHardware, &desktop) == result::kSuccess) {
            int index = 0;
            for (const SDisplayModeProfile& p : profiles_) {
                if (p.deviceType == kDeviceHardware && p.mode.width == desktop.mode.width &&
                    p.mode.height == desktop.mode.height && p.mode.format == desktop.mode.format)
                    return index;
                ++index;
            }
        }
        return -1;
    VRN_CATCH("vrn::CRenderDevice::FallbackModeIndex")
}

void CRenderDevice::Stop() {
    // Stopping a device that was not started does nothing. The resource manager stays until the
    // next Start or the destructor.
    VRN_TRY
        if (!started_) return;
        DeleteManagers();
        StopDevice();
        started_ = false;
    VRN_CATCH("vrn::CRenderDevice::Stop")
}

void CRenderDevice::StoreLoweredBackBufferCount(unsigned backBuffers) {
    loweredBackBuffers_ = backBuffers;
}

void CRenderDevice::AddResourceFolder(const std::string& folder) {
    VRN_TRY
        if (!resourceManager_) VRN_RAISE("Device has not been started");
        // Folders belong to the resource manager, which exists only after a first Start.
        resourceManager_->AddResourceFolder(folder, "");
    VRN_CATCH("vrn::CRenderDevice::AddResourceFolder")
}

bool CRenderDevice::RemoveResourceFolder(const std::string& folder) {
    VRN_TRY
        if (!resourceManager_) VRN_RAISE("Device has not been started");
        return resourceManager_->RemoveResourceFolder(folder, "");
    VRN_CATCH("vrn::CRenderDevice::RemoveResourceFolder")
}

void CRenderDevice::RemoveAllResourceFolders() {
    VRN_TRY
        if (!resourceManager_) VRN_RAISE("Device has not been started");
        resourceManager_->RemoveAllResourceFolders("");
    VRN_CATCH("vrn::CRenderDevice::RemoveAllResourceFolders")
}

SDisplayModeProfile* CRenderDevice::FindDisplayModeProfile(const SDisplayModeProfile& key) {
    VRN_TRY
        auto it = profiles_.find(key);
        if (it == profiles_.end()) return nullptr;
        // The pointer goes into the set, so callers may change only fields that its ordering does
        // not use, as AddRefreshRate and InvalidateDisplayModeCaps do.
        return const_cast<SDisplayModeProfile*>(&*it);
    VRN_CATCH("vrn::CRenderDevice::FindDisplayModeProfile")
}

// Returns false when a profile equal under the set's ordering is already there; the stored one is
// then left as it was.
bool CRenderDevice::AddDisplayModeProfile(const SDisplayModeProfile& profile) {
    VRN_TRY
        return profiles_.insert(profile).second;
    VRN_CATCH("vrn::CRenderDevice::AddDisplayModeProfile")
}

bool CRenderDevice::AddRefreshRate(SDisplayModeProfile* member, unsigned rate) {
    VRN_TRY
        if (!member) VRN_RAISE("Invalid parameter");
        const int count = member->numRefreshRates;
        // A count outside 0 to kMaxRefreshRates is treated as a broken profile and raises.
        if (count < 0 || count > SDisplayModeProfile::kMaxRefreshRates) VRN_RAISE("Invalid parameter");
        // A rate that is already present returns false, so each rate is stored only once.
        for (int i = 0; i < count; ++i)
            if (member->refreshRates[i] == rate) return false;
        // A profile holds at most 100 rates; further ones are ignored.
        if (count == SDisplayModeProfile::kMaxRefreshRates) return false;
        // The rates are outside the set's order, so the member is edited in place.
        member->refreshRates[count] = rate;
        member->numRefreshRates = count + 1;
        return true;
    VRN_CATCH("vrn::CRenderDevice::AddRefreshRate")
}

CResourceManager* CRenderDevice::CreateResourceManager() {
    VRN_TRY
        return new (std::nothrow) CResourceManager(this);
    VRN_CATCH("vrn::CRenderDevice::CreateResourceManager")
}

std::string CRenderDevice::ProfileFilePath() const {
    // The folder and the file name are joined with a backslash; NativePath is applied when the
    // file is opened.
    return profilePath_ + "\\" + kProfileFileName;
}

bool CRenderDevice::ProfileSystem() {
    VRN_TRY
        gLog << "Building System Profile...\n\n";
        if (hasProfilePath_) gLog << "Using system profile path:\n  " << profilePath_ << "\n\n";

        gLog << "Querying hardware ID...\n";
        // The size is cleared first, so a failed query leaves it at 0, and WriteSystemProfile then
        // writes nothing.
        hardwareID_.size = 0;
        if (GetHardwareID(&hardwareID_) != result::kSuccess) {
            gLog.Warn(2, "Error getting hardware ID from system\n\n");
        } else {
            gLog << "  Hardware: " << hardwareID_.description << "\n  Driver: " << hardwareID_.driver
                 << "\n\n";
        }

        // A stored profile is used only when it reads completely and its hardware ID matches.
        if (ReadSystemProfile()) return true;

        gLog << "Creating new system profile...\n";
        profiles_.clear();
        // profiles_ was cleared just before, so the new set holds only what BuildSystemProfile
        // adds.
        BuildSystemProfile();
        gLog << "Success\n\n";
        // The result is false when nothing could be written, for example without a profile path or
        // a hardware ID, even though the profiles were built.
        return WriteSystemProfile();
    VRN_CATCH("vrn::CRenderDevice::ProfileSystem")
}

bool CRenderDevice::WriteSystemProfile() {
    VRN_TRY
        if (!hasProfilePath_ || hardwareID_.size == 0) return false;
        // Without a path or a hardware ID the file is not written, and the size bounds keep
        // WriteHardwareID within identity.
        if (hardwareID_.size < 0 || hardwareID_.size > SHardwareID::kMaxIdentityBytes) return false;

        gLog << "Writing system profile file...\n";
        // With trunc, the file is replaced as a whole each time.
        std::ofstream out(plat::os::NativePath(ProfileFilePath()), std::ios::out | std::ios::trunc);
        if (!out) {
            gLog.Warn(2, "Error creating system profile file\n");
            return false;
        }
        out << "QJ-File\n"
            << "Application: "
            << "VE3dAzid"
            << " Version " << 0 << '.' << 0 << " Build " << 0 << '.' << 0 << "\n"
            << "FileType: "
            << "SystemProfile\n\n";
        if (!out) {
            gLog.Warn(2, "Error versioning system profile file\n");
            return false;
        }
        WriteHardwareID(out, hardwareID_);
        if (!out) {
            gLog.Warn(2, "Error writing hardware ID\n");
            return false;
        }
        // The count is written before the profiles so that ReadSystemProfile knows how many lines
        // to read.
        out << "NumProfiles: " << static_cast<int>(profiles_.size()) << "\n\n";
        for (const auto& profile : profiles_)
            WriteProfile(out, profile);
        // The flush makes write errors show on the stream before success is reported.
        out.flush();
        if (!out) {
            gLog.Warn(2, "Error writing display mode profiles\n");
            return false;
        }
        gLog << "Success\n\n";
        return true;
    VRN_CATCH("vrn::CRenderDevice::WriteSystemProfile")
}

bool CRenderDevice::ReadSystemProfile() {
    VRN_TRY
        if (!hasProfilePath_) return false;
        std::ifstream in(plat::os::NativePath(ProfileFilePath()));
        if (!in) {
            gLog << "No stored system profile\n\n";
            return false;
        }

        // Each ExpectWord and read may run on a stream that has already failed, so a single check
        // after the header catches any mismatch in it.
        ExpectWord(in, "QJ-File");
        ExpectWord(in, "Application:");
        ExpectWord(in, "VE3dAzid");
        int major = 0, minor = 0;
        ExpectWord(in, "Version");
        in >> major;
        ExpectDot(in);
        in >> minor;
        ExpectWord(in, "Build");
        in >> major;
        ExpectDot(in);
        in >> minor;
        ExpectWord(in, "FileType:");
        ExpectWord(in, "SystemProfile");
        if (!in) {
            gLog << "Incorrect system profile version\n\n";
            return false;
        }

        gLog << "Reading stored hardware ID...\n";
        SHardwareID stored;
        ReadHardwareID(in, &stored);
        if (!in) {
            gLog.Warn(2, "Error reading stored hardware ID\n");
            return false;
        }
        // The sizes and then each identity byte must match; the description and driver texts are
        // not compared.
        bool same = stored.size == hardwareID_.size;
        for (int i = 0; same && i < stored.size; ++i)
            same = stored.identity[i] == hardwareID_.identity[i];
        if (!same) {
            gLog << "System hardware has changed\n\n";
            return false;
        }

        gLog << "System hardware unchanged\n\nReading system profile...\n";
        ExpectWord(in, "NumProfiles:");
        int count = 0;
        // A negative count fails the read. A count of 0 reads no profiles and succeeds with an
        // empty set.
        if (in >> count && count < 0) in.setstate(std::ios::failbit);
        // Read into a separate set: a file that fails halfway leaves the profiles as they were.
        std::set<SDisplayModeProfile> read;
        // The loop stops at the first profile that fails to read, and profiles equal under the
        // set's ordering collapse into one.
        while (in && count != 0) {
            SDisplayModeProfile profile;
            ReadProfile(in, &profile);
            if (in) read.insert(profile);
            --count;
        }
        if (!in) {
            gLog.Warn(2, "Error reading system profile\n");
            return false;
        }
        // The new profiles are swapped in only after every one has been read, so profiles_ changes
        // only on success.
        profiles_.swap(read);
        gLog << "Success\n\n";
        return true;
    VRN_CATCH("vrn::CRenderDevice::ReadSystemProfile")
}

}  // namespace vrn
