// The zimblo program as a player starts it, where it cannot run: it says why on
// standard error and ends at once, whatever the display and the sound.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "TempFolder.h"

namespace {

struct SRun {
    int status = -1;  // exit status, or -1 when it had to be killed
    std::string out;
    std::string err;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program in folder without a display, standard input from /dev/null. A
// program still running after a minute is killed: it would have run invisibly.
SRun RunWithoutDisplay(const std::string& folder) {
    TempFolder outputs;
    const std::string out = outputs.Path("out"), err = outputs.Path("err");
    const pid_t child = fork();
    if (child == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        setenv("KOVE_NO_MESSAGEBOX", "1", 1);
        if (chdir(folder.c_str()) != 0) _exit(100);
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        execl(ZIMBLO_PROGRAM, "zimblo", static_cast<char*>(nullptr));
        _exit(101);
    }
    SRun run;
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            run.out = ReadAll(out);
            run.err = ReadAll(err);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
}

TEST(ZimbloProgram, OutsideItsFolderItSaysWhereToRunIt) {
    // An empty folder, and one with a media folder that is not the game's.
    for (const char* file : {"", "media/usb/x"}) {
        SCOPED_TRACE(file);
        TempFolder elsewhere;
        if (*file != '\0') elsewhere.Write(file);
        const SRun run = RunWithoutDisplay(elsewhere.Path());
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("Zimblo Error\nZimblo cannot find its own files in "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("run it from the game's folder (game/)"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Zimblo: "), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Cube.x"), std::string::npos) << run.err;
    }
}

TEST(ZimbloProgram, WithoutADisplayItSaysSoAndEnds) {
    const SRun run = RunWithoutDisplay(KOVE_GAME_DIR);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(
        run.err.find("Zimblo Error\nZimblo needs a display to show its window on, and there is no display"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
