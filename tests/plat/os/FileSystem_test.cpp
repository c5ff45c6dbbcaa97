// Path conversion, the file test and the opening of regular files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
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

// What OpenRegularFile answers for a name: the descriptor's flags, or why it refused.
struct SOpened {
    bool opened = false;
    bool notRegular = false;
    bool blockingReads = false;
    bool closedOnExec = false;
    std::string firstLine;
};

SOpened Open(const std::string& path) {
    SOpened answer;
    const int fd = plat::os::OpenRegularFile(path, &answer.notRegular);
    if (fd < 0) return answer;
    answer.opened = true;
    answer.blockingReads = (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
    answer.closedOnExec = (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
    char text[64] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    if (got > 0) answer.firstLine.assign(text, static_cast<std::size_t>(got));
    close(fd);
    return answer;
}

// A FIFO with no writer, a folder, a socket and a device are refused at once; a regular
// file opens, in either spelling, with blocking reads that a program it starts does not
// inherit. The open runs beside the test: one that waits for a writer is released by the
// test after a minute and fails.
TEST(OpenRegularFile, OpensRegularFilesOnlyAndNeverWaits) {
    TempFolder temp;
    temp.Write("sub/file.txt", "regular");
    ASSERT_EQ(mkfifo(temp.Path("fifo").c_str(), 0600), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = temp.Path("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const struct {
        std::string path;
        bool opens;
        bool notRegular;
    } cases[] = {
        {temp.Path("sub/file.txt"), true, false},
        {temp.Path() + "\\sub\\file.txt", true, false},
        {temp.Path("fifo"), false, true},
        {temp.Path("sub"), false, true},
        {socketPath, false, true},
        {"/dev/null", false, true},
        {temp.Path("missing.txt"), false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::future<SOpened> opening = std::async(std::launch::async, [&] { return Open(c.path); });
        if (opening.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
            // Released by a writer that comes and goes at once.
            const int writer = open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
            ADD_FAILURE() << "the open waits";
        }
        const SOpened answer = opening.get();
        EXPECT_EQ(answer.opened, c.opens);
        EXPECT_EQ(answer.notRegular, c.notRegular);
        if (c.opens) {
            EXPECT_TRUE(answer.blockingReads);
            EXPECT_TRUE(answer.closedOnExec);
            EXPECT_EQ(answer.firstLine, "regular");
        }
    }
    close(listener);

    // The stream form reads the same file, and refuses the same kinds.
    std::FILE* stream = plat::os::OpenRegularFileStream(temp.SystemPath() + "\\sub\\file.txt");
    ASSERT_NE(stream, nullptr);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, stream), 7u);
    EXPECT_STREQ(text, "regular");
    std::fclose(stream);
    bool notRegular = false;
    EXPECT_EQ(plat::os::OpenRegularFileStream(temp.Path("fifo"), &notRegular), nullptr);
    EXPECT_TRUE(notRegular);
}

}  // namespace
