// Whether a .x file is whole and well formed, as our own .x reader sees it.
#pragma once

#include <string>

namespace kove {

// True when the reader, with the standard, skinning and extension template sets
// registered, reads the whole file at the native path (text or binary). False for a
// missing, unreadable, cut-short or otherwise malformed file. The file is parsed once.
bool ReadsAsXFile(const std::string& nativePath);

}  // namespace kove
