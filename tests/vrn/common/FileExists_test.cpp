// The renderer's file test: the system's path spelling, files and folders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <string>

#include "vrn/common/FileExists.h"

namespace {

// Creates a real file and folder, then looks them up through backslash-separated paths.
TEST(FileExists, FilesAndFoldersWithBackSlashes) {
    // mkdtemp replaces the trailing XXXXXX with a unique name and creates that folder.
    char pattern[] = "/tmp/vrn_file_existsXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ASSERT_EQ(mkdir((dir + "/media").c_str(), 0700), 0);
    FILE* f = std::fopen((dir + "/media/box.x").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    // Backslashes work as separators here, and a folder is found with or without a trailing
    // separator.
    EXPECT_TRUE(vrn::FileExists(dir + "\\media\\box.x"));
    EXPECT_TRUE(vrn::FileExists(dir + "\\media"));
    EXPECT_TRUE(vrn::FileExists(dir + "\\media\\"));
    // The lookup is case-sensitive, so box.X does not match box.x.
    EXPECT_FALSE(vrn::FileExists(dir + "\\media\\box.X"));
    EXPECT_FALSE(vrn::FileExists(dir + "\\media\\sphere.x"));
    EXPECT_FALSE(vrn::FileExists(""));

    // Removes the file first so that both folders are empty before rmdir.
    std::remove((dir + "/media/box.x").c_str());
    rmdir((dir + "/media").c_str());
    rmdir(dir.c_str());
}

}  // namespace
