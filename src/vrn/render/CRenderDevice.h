// The render device's base: everything independent of the graphics interface.
// It keeps the display-mode profiles (an ordered set), the adapter's identity and
// the system profile file, runs the start, reset and stop sequences and holds the
// managers. A subclass supplies the operations that touch the graphics device.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "vrn/render/IRenderDevice.h"

namespace vrn {

class CResourceManager;

class CRenderDevice : public IRenderDevice {
public:
    // An empty profile folder means no system profile file is read or written.
    explicit CRenderDevice(const std::string& profileFolder);
    // Deletes what a subclass left (managers still held when Stop was not run,
    // and the resource manager); the subclass's destructor calls Stop first.
    ~CRenderDevice() override;

    CRenderDevice(const CRenderDevice&) = delete;
    CRenderDevice& operator=(const CRenderDevice&) = delete;

    unsigned GetNumDisplayModes() const override;
    int GetDisplayModeProfile(unsigned index, SDisplayModeProfile* profile) const override;
    int InvalidateDisplayMode(unsigned index) override;
    int InvalidateDisplayModeCaps(unsigned index, unsigned caps) override;

    // Starts the device, then creates the resource, buffer, texture, render and
    // mesh managers in that order. On any failure nothing stays made: a null
    // manager gives 22, a manager that fails with a result code gives that code.
    int Start(IOSWindow* window, int modeIndex, int deviceType, unsigned flags,
              unsigned backBuffers) override;
    // Checks the request against the profiles before anything changes: 7 for a
    // mode index out of range, 8 for a back-buffer count outside 1 to 3, 6 for flags
    // the mode lacks. Keep values are replaced by the settings of the last
    // successful start or reset, so the subclass always gets full values and a
    // failed reset never changes them. When the full-screen mode the device ran in
    // has been removed (its reset failed), a kept mode is the fallback mode: the
    // hardware profile of the desktop's size and format, else windowed; a reset with
    // the kept mode whose full-screen mode fails and is removed goes on to the fallback
    // at once, so the device is never left without a mode to reset to.
    int Reset(int modeIndex, unsigned flags, unsigned backBuffers) override;
    // Deletes the mesh, render, texture and buffer managers, then stops the
    // device; the resource manager stays until the next Start replaces it.
    void Stop() override;

    IBufferManager* GetBufferManager() const override { return bufferManager_.get(); }
    ITextureManager* GetTextureManager() const override { return textureManager_.get(); }
    IRenderManager* GetRenderManager() const override { return renderManager_.get(); }
    IMeshManager* GetMeshManager() const override { return meshManager_.get(); }

    void AddResourceFolder(const std::string& folder) override;
    bool RemoveResourceFolder(const std::string& folder) override;
    void RemoveAllResourceFolders() override;

    CResourceManager* GetResourceManager() const { return resourceManager_.get(); }

    // The set member equal to key in device type, width, height and format, or null.
    SDisplayModeProfile* FindDisplayModeProfile(const SDisplayModeProfile& key);
    // False (set unchanged) when an equal profile is already there.
    bool AddDisplayModeProfile(const SDisplayModeProfile& profile);
    // Appends the rate to a member's refresh rates; false when it is already
    // listed or the member already holds the most rates a profile can.
    bool AddRefreshRate(SDisplayModeProfile* member, unsigned rate);

    // Identifies the adapter and reads the profiles from the system profile file,
    // or builds them afresh and writes the file. Called by the subclass's constructor.
    bool ProfileSystem();
    // The system profile file: the profile path, '\' and "System Profile.qjr". Text:
    //   QJ-File
    //   Application: VE3dAzid Version 0.0 Build 0.0
    //   FileType: SystemProfile
    //   <blank line>
    //   HardwareID: <size 0-256>
    //   Identity: <size bytes, decimal>
    //   Description: <length> <that many characters>
    //   Driver: <length> <that many characters>
    //   <blank line>
    //   NumProfiles: <n>
    //   <blank line>
    //   n lines "Profile: <device type> <width> <height> <format> <mode caps>
    //            <texture formats> <rate count 1-100> <rates...>"
    // A value out of range fails the read, and the profiles are then rebuilt.
    bool ReadSystemProfile();
    bool WriteSystemProfile();

    // The settings of the last successful start or reset (what keep values mean).
    int GetCurrentModeIndex() const { return modeIndex_; }
    unsigned GetCurrentFlags() const { return flags_; }
    unsigned GetCurrentBackBuffers() const { return backBuffers_; }

    static const char* const kProfileFileName;

protected:
    // Supplied by the graphics subclass. StartDevice and ResetDevice return 0 or a
    // result code; ResetDevice always gets full values (never the keep value).
    virtual int StartDevice(IOSWindow* window, int modeIndex, int deviceType, unsigned flags,
                            unsigned backBuffers) = 0;
    virtual int ResetDevice(int modeIndex, unsigned flags, unsigned backBuffers) = 0;
    virtual void StopDevice() = 0;
    // Enumerates the adapter's modes into the (empty) profile set.
    virtual void BuildSystemProfile() = 0;
    // Each returns a new manager, or null when there is no memory for it.
    virtual IBufferManager* CreateBufferManager() = 0;
    virtual ITextureManager* CreateTextureManager() = 0;
    virtual IRenderManager* CreateRenderManager() = 0;
    virtual IMeshManager* CreateMeshManager() = 0;

    // A new resource manager for this device, or null when there is no memory.
    CResourceManager* CreateResourceManager();

    // For a start or reset that ends with code 17: the lowered back-buffer count,
    // which a following reset with the keep value then asks for.
    void StoreLoweredBackBufferCount(unsigned backBuffers);
    // For a reset that the device refused because of some flags: they are dropped
    // from the kept flags, so a following reset with the keep value asks without them.
    void DropStoredFlags(unsigned flags) { flags_ &= ~flags; }

    std::string ProfileFilePath() const;

private:
    void DeleteManagers();
    // The hardware profile of the desktop's size and format, else -1 (windowed).
    int FallbackModeIndex();
    // One reset in full values: the checks, the device's reset, and on success the
    // settings kept.
    int ResetInMode(int mode, unsigned flags, unsigned backBuffers);

    SHardwareID hardwareID_;
    std::set<SDisplayModeProfile> profiles_;
    bool hasProfilePath_;
    std::string profilePath_;
    bool started_ = false;
    std::unique_ptr<CResourceManager> resourceManager_;
    std::unique_ptr<IBufferManager> bufferManager_;
    std::unique_ptr<ITextureManager> textureManager_;
    std::unique_ptr<IRenderManager> renderManager_;
    std::unique_ptr<IMeshManager> meshManager_;

    // Settings of the running device. kNoMode: the mode it runs in was removed
    // from the profiles, so a kept mode index is no longer valid.
    static constexpr int kNoMode = -2;
    // A kept mode, the desktop's mode, windowed.
    static constexpr int kResetAttempts = 3;
    int modeIndex_ = -1;
    unsigned flags_ = 0;
    unsigned backBuffers_ = 0;
    unsigned loweredBackBuffers_ = 0;
};

}  // namespace vrn
