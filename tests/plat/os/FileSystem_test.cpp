// Path conversion and the file test.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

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

class FileExistsTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/plat_os_fileXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
        FILE* f = std::fopen((dir_ + "/sub/file.txt").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    void TearDown() override {
        std::remove((dir_ + "/sub/file.txt").c_str());
        rmdir((dir_ + "/sub").c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_;
};

TEST_F(FileExistsTest, FilesAndFoldersInEitherSpelling) {
    EXPECT_TRUE(plat::os::FileExists(dir_ + "/sub/file.txt"));
    EXPECT_TRUE(plat::os::FileExists(dir_ + "\\sub\\file.txt"));
    EXPECT_TRUE(plat::os::FileExists(dir_ + "\\sub"));
    EXPECT_TRUE(plat::os::FileExists(dir_ + "\\sub\\"));
    EXPECT_FALSE(plat::os::FileExists(dir_ + "\\sub\\missing.txt"));
    EXPECT_FALSE(plat::os::FileExists(dir_ + "\\missing\\"));
    EXPECT_FALSE(plat::os::FileExists(""));
}

}  // namespace
