// The number of descriptors the test's process holds open (one of them, for the moment of
// counting, the folder it reads them from).
#pragma once

#include <filesystem>

namespace kove::test {

inline int OpenDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

}  // namespace kove::test
