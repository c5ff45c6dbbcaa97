// Test programs run in parallel on one X display. Tests that need the keyboard focus,
// the pointer or the whole screen hold this lock so that they do not take them from
// each other; held from construction to destruction.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
        const std::string path = (std::filesystem::temp_directory_path() / (name + ".lock")).string();
        fd_ = open(path.c_str(), O_RDWR | O_CREAT, 0666);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~DisplayLock() {
        if (fd_ >= 0) close(fd_);
    }
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;

private:
    int fd_ = -1;
};
