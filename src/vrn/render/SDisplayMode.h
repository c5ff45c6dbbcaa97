// Display modes, display-mode profiles, the adapter's identity and the
// renderer's colour formats.
#pragma once

#include <cstdint>
#include <string>

namespace vrn {

// The renderer's colour formats, one bit each; used as one value or as a set.
enum EColourFormat : int {
    kFormatUnknown = 0,
    kFormatR5G6B5 = 1,
    kFormatX1R5G5B5 = 2,
    kFormatA1R5G5B5 = 4,
    kFormatR8G8B8 = 8,
    kFormatX8R8G8B8 = 16,
    kFormatA8R8G8B8 = 32,
};

// Render device types.
enum EDeviceType : int {
    kDeviceHardware = 0,
    kDeviceSoftware = 1,  // refused
    kDeviceReference = 2,
};

// Capability bits of a display mode; also the flags of Start and Reset.
enum EModeCaps : unsigned {
    kModeVSync = 1,  // present once per refresh (else at once)
    kModeDither = 2,
};

// Passed to Reset in place of a mode index, flags or back-buffer count: keep the
// current value.
constexpr unsigned kKeepValue = 0x7FFFFFFDu;

struct SDisplayMode {
    std::uint32_t width = 0;   // pixels
    std::uint32_t height = 0;  // pixels
    std::int32_t format = 0;   // one EColourFormat value
};

// One display mode that one device type supports. Profiles are ordered (and
// told apart) by device type, width, height and format only.
struct SDisplayModeProfile {
    static constexpr int kMaxRefreshRates = 100;

    std::int32_t deviceType = 0;  // EDeviceType, 0 or 2
    SDisplayMode mode;
    std::int32_t numRefreshRates = 0;                   // valid entries of refreshRates, 1 to 100
    std::uint32_t refreshRates[kMaxRefreshRates] = {};  // hertz, distinct, in the order found
    std::uint32_t modeCaps = 0;                         // EModeCaps bits the device type offers in this mode
    std::uint32_t textureFormats = 0;                   // EColourFormat bits of the supported texture formats
};

bool operator<(const SDisplayModeProfile& a, const SDisplayModeProfile& b);

// The identity of the adapter.
struct SHardwareID {
    static constexpr int kMaxIdentityBytes = 256;

    std::int32_t size = 0;  // valid identity bytes: 0 unknown, 16 filled
    std::uint8_t identity[kMaxIdentityBytes] = {};
    std::string description;
    std::string driver;
};

// 16 for 1, 2 and 4; 24 for 8; 32 for 16 and 32; -1 for anything else.
int FormatBitsPerPixel(unsigned format);
// 0 for 1, 2, 8 and 16; 1 for 4; 8 for 32; -1 for anything else.
int FormatAlphaBits(unsigned format);

}  // namespace vrn
