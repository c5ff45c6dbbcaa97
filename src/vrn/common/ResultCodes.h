// The renderer's soft-failure codes: plain ints, 0 for success.
#pragma once

namespace vrn::result {

constexpr int kSuccess = 0;
constexpr int kFormatReplaced = 1;  // a surface format was replaced by a supported one
constexpr int kNotFound = 2;
constexpr int kReaderNotCreated = 3;  // the .x file reader could not be created
constexpr int kBadWindow = 4;
constexpr int kBadDeviceType = 5;
constexpr int kModeLacksCaps = 6;
constexpr int kBadModeIndex = 7;
constexpr int kBadBackBufferCount = 8;
constexpr int kBadData = 12;
constexpr int kDitherRefused = 15;
constexpr int kModeNotSupported = 16;
constexpr int kBackBuffersLowered = 17;
constexpr int kUnsupportedFormat = 18;
constexpr int kOutOfMemory = 22;
constexpr int kOutOfVideoMemory = 23;
constexpr int kDeviceLost = 24;
constexpr int kDeviceFailed = 25;
constexpr int kNoSurfaceSize = 26;
constexpr int kBufferFull = 27;
constexpr int kSurfaceFull = 30;
constexpr int kNotCreated = 31;
constexpr int kNoSourceFile = 32;
constexpr int kUnreadableFile = 33;
constexpr int kDeviceBusy = 34;

}  // namespace vrn::result
