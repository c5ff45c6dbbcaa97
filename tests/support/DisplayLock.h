// Test programs run in parallel on one X display. Tests that need the keyboard focus,
// the pointer or the whole screen hold this lock so that they do not take them from
// each other; held from construction to destruction. The lock file is removed by the
// holder that lets it go, so no run leaves it in the temporary folder: a waiter that
// then gets the lock of a removed file takes the file of the name anew.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <string>

class DisplayLock {
public:
    DisplayLock() {
        const char* display = std::getenv("DISPLAY");
        std::string name = "kove-display-input";
        for (const char* c = display ? display : ""; *c != '\0'; ++c)
            name += (*c == '/' ? '_' : *c);
        path_ = (std::filesystem::temp_directory_path() / (name + ".lock")).string();
        for (;;) {
            fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd_ < 0) return;
            int locked = 0;
            while ((locked = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
            }
            struct stat held {};
            struct stat named {};
            if (locked == 0 && fstat(fd_, &held) == 0 && stat(path_.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino)
                return;
            close(fd_);
            fd_ = -1;
            if (locked != 0) return;
        }
    }
    ~DisplayLock() {
        if (fd_ < 0) return;
        unlink(path_.c_str());
        close(fd_);
    }
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;

private:
    std::string path_;
    int fd_ = -1;
};
