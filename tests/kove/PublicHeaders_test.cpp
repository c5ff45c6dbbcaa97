#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

// A program needs this one header and nothing else.
#include "kove/Kove.h"

namespace {

// The public headers may include only the standard library and each other.
TEST(PublicHeaders, IncludeOnlyTheStandardLibraryAndEachOther) {
    const std::filesystem::path folder = std::filesystem::path(KOVE_SOURCE_DIR) / "src/kove/include/kove";
    const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    int headers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++headers;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string name = m[2];
            if (m[1] == "<") {
                EXPECT_EQ(name.find('.'), std::string::npos) << entry.path() << ": " << line;
            } else {
                EXPECT_TRUE(name.starts_with("kove/") && std::filesystem::exists(folder / name.substr(5)))
                    << entry.path() << ": " << line;
            }
        }
    }
    EXPECT_GE(headers, 9);
}

}  // namespace
