// Paths and file tests. The program spells paths the system's way, with
// back-slashes (".\media", "maps\level1.txt", "media\models\"); NativePath is the
// one place they become native paths, and every file open or test goes through it.
#pragma once

#include <cstdio>
#include <string>

namespace plat::os {

// The path with every back-slash turned into a slash; nothing else changes.
std::string NativePath(const std::string& path);

// True when the path names an existing file or folder.
bool FileExists(const std::string& path);

// Opens the file the path names (in either spelling) for reading, only when it is a
// regular file, and never waits to do so: a FIFO, a device, a socket or a folder is
// refused at once. The open itself does not block (a FIFO without a writer would
// hold it), and the kind is read from the descriptor opened, so the name cannot be
// swapped for another file between the test and the open. The descriptor reads
// blocking and is closed on exec; -1 when the file is missing, cannot be opened or is
// refused, with *notRegular (when given) true for a file of another kind.
int OpenRegularFile(const std::string& path, bool* notRegular = nullptr);

// The same as a stream for binary reading; null when missing, unopenable or refused.
std::FILE* OpenRegularFileStream(const std::string& path, bool* notRegular = nullptr);

}  // namespace plat::os
