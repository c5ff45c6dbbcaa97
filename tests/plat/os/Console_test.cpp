// The console key poll never waits when standard input is not a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "plat/os/Console.h"

namespace {

// Puts a file on standard input for the life of the object.
class StdinFrom {
public:
    explicit StdinFrom(const char* path) : saved_(dup(STDIN_FILENO)) {
        int fd = open(path, O_RDONLY);
        dup2(fd, STDIN_FILENO);
        close(fd);
    }
    ~StdinFrom() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

TEST(ConsoleKeyHit, AnswersAtOnceWithoutATerminal) {
    StdinFrom devNull("/dev/null");
    ASSERT_FALSE(isatty(STDIN_FILENO));
    EXPECT_TRUE(plat::os::ConsoleKeyHit());
    EXPECT_TRUE(plat::os::ConsoleKeyHit());
}

}  // namespace
