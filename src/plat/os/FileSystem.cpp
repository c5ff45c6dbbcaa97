/*
 * Turns back-slashed paths into native ones and opens only regular files. OpenRegularFile opens
 * without blocking, checks the file's kind from the descriptor and restores blocking reads. The
 * stream variant wraps that descriptor in a stream.
 */
#include "plat/os/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace plat::os {

std::string NativePath(const std::string& path) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

bool FileExists(const std::string& path) {
    // An empty path is reported missing without calling stat.
    if (path.empty()) return false;
    struct stat info {};
    return stat(NativePath(path).c_str(), &info) == 0;
}

int OpenRegularFile(const std::string& path, bool* notRegular) {
    if (notRegular != nullptr) *notRegular = false;
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK keeps a FIFO with no writer from holding up the open; it is cleared again once
    // the file is known to be regular.
    const int fd = open(NativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A socket cannot be opened at all: it is there, but of another kind.
        if (errno == ENXIO && notRegular != nullptr) *notRegular = true;
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        // errno is saved across close so that the caller sees fstat's error.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        if (notRegular != nullptr) *notRegular = true;
        // A folder reports EISDIR and any other kind reports EINVAL.
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        close(fd);
        return -1;
    }
    return fd;
}

std::FILE* OpenRegularFileStream(const std::string& path, bool* notRegular) {
    const int fd = OpenRegularFile(path, notRegular);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "rb");
    // On success the stream owns the descriptor; on failure the descriptor is closed here.
    if (file == nullptr) close(fd);
    return file;
}

}  // namespace plat::os
