#pragma once
// Result codes of the .x reader. They keep the values the renderer compares.

#include <cstdint>

namespace plat::xfile {

using XResult = int32_t;

inline constexpr XResult kOk = 0;
inline constexpr XResult kErrPointer = static_cast<XResult>(0x80004003u);  // null out-pointer
inline constexpr XResult kErrOutOfMemory = static_cast<XResult>(0x8007000Eu);
inline constexpr XResult kErrBadValue = static_cast<XResult>(0x88760385u);  // bad argument
inline constexpr XResult kErrNotFound = static_cast<XResult>(0x88760387u);
inline constexpr XResult kErrFileNotFound = static_cast<XResult>(0x88760389u);
inline constexpr XResult kErrParseError = static_cast<XResult>(0x88760390u);  // malformed or unsupported file
inline constexpr XResult kErrNoMoreObjects = static_cast<XResult>(0x88760393u);  // child index out of range

inline bool Failed(XResult r) {
    return r < 0;
}

}  // namespace plat::xfile
