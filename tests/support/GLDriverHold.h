// The system's GL driver is unloaded when the last context goes, before the leak check
// at exit runs: its own leaks would then show without names and could not be told from
// ours, past the suppressions.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <string>

namespace kove::test {

// Keeps every loaded GL driver loaded to the end of the program.
inline void KeepGLDriversLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("_dri.so") != std::string::npos || name.find("libgallium") != std::string::npos ||
                name.find("libGLX_mesa") != std::string::npos ||
                name.find("libEGL_mesa") != std::string::npos)
                dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace kove::test
