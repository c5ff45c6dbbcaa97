// Whether a zip archive (a Quake 3 ".pk3") is whole, as Irrlicht's zip reader walks it.
#pragma once

#include <cstddef>

namespace kove {

// Irrlicht reads a zip archive from its start, one local file header after another,
// until a record that is not one. True when every such entry lies whole within the
// bytes: header, name, extra field and data; stored (method 0, its two sizes equal) or
// deflated (method 8, its unpacked size at most kMaxUnpackedSize and within deflate's
// greatest ratio of its packed size); neither encrypted nor with its sizes after its
// data; and when at least one entry is followed by another record (the central
// directory) of at least a signature's length.
bool IsWholeZip(const unsigned char* data, std::size_t size);

// The largest unpacked size of one entry of an archive taken whole.
inline constexpr std::size_t kMaxUnpackedSize = std::size_t(256) << 20;

}  // namespace kove
