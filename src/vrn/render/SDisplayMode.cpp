/*
 * Orders display-mode profiles and gives the bit depth and alpha width of a single colour format.
 */
#include "vrn/render/SDisplayMode.h"

namespace vrn {

// Compares device type, then width, height and format, in that order; refresh rates, mode caps and
// texture formats are ignored, so profiles differing only there are equivalent.
bool operator<(const SDisplayModeProfile& a, const SDisplayModeProfile& b) {
    if (a.deviceType != b.deviceType) return a.deviceType < b.deviceType;
    if (a.mode.width != b.mode.width) return a.mode.width < b.mode.width;
    if (a.mode.height != b.mode.height) return a.mode.height < b.mode.height;
    return a.mode.format < b.mode.format;
}

// A value with several bits set, such as 3 (R5G6B5 with X1R5G5B5), or 0 matches no case and gives
// -1.
int FormatBitsPerPixel(unsigned format) {
    switch (format) {
    case kFormatR5G6B5:
    case kFormatX1R5G5B5:
    case kFormatA1R5G5B5:
        return 16;
    case kFormatR8G8B8:
        return 24;
    case kFormatX8R8G8B8:
    case kFormatA8R8G8B8:
        return 32;
    default:
        return -1;
    }
}

int FormatAlphaBits(unsigned format) {
    switch (format) {
    case kFormatR5G6B5:
    case kFormatX1R5G5B5:
    case kFormatR8G8B8:
    case kFormatX8R8G8B8:
        return 0;
    case kFormatA1R5G5B5:
        return 1;
    case kFormatA8R8G8B8:
        return 8;
    default:
        return -1;
    }
}

}  // namespace vrn
