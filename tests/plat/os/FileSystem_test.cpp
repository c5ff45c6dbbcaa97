// Path conversion and the file test.
#include <gtest/gtest.h>

#include <string>

#include "TempFolder.h"
#include "plat/os/FileSystem.h"

namespace {

TEST(NativePath, TurnsBackSlashesIntoSlashes) {
    const struct {
        const char* system;
        const char* native;
    } cases[] = {
        {".\\media", "./media"},
        {"maps\\level1.txt", "maps/level1.txt"},
        {"media\\models\\", "media/models/"},
        {"Diffuse.vsh", "Diffuse.vsh"},
        {"already/native", "already/native"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::os::NativePath(c.system), c.native) << c.system;
}

// The renderer's own FileExists forwards here; its callers (the resource manager's
// search) are tested with it.
TEST(FileExists, FilesAndFoldersInEitherSpelling) {
    TempFolder temp;
    temp.Write("sub/file.txt");
    const std::string dir = temp.Path();
    EXPECT_TRUE(plat::os::FileExists(dir + "/sub/file.txt"));
    EXPECT_TRUE(plat::os::FileExists(dir + "\\sub\\file.txt"));
    EXPECT_TRUE(plat::os::FileExists(dir + "\\sub"));
    EXPECT_TRUE(plat::os::FileExists(dir + "\\sub\\"));
    EXPECT_FALSE(plat::os::FileExists(dir + "\\sub\\File.txt")) << "names keep their case";
    EXPECT_FALSE(plat::os::FileExists(dir + "\\sub\\missing.txt"));
    EXPECT_FALSE(plat::os::FileExists(dir + "\\missing\\"));
    EXPECT_FALSE(plat::os::FileExists(""));
}

}  // namespace
