// The zimblo program as a player runs it, from its run folder, full screen on an X
// server of the test's own: the window manager's close request (close button, Alt+F4)
// ends it as Esc does, in the menu and in play: status 0, nothing on standard error;
// and so when the star background cannot be shown, after the line that says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "OwnXServer.h"
#include "TempFolder.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "XClient.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The game started on `display` in its run folder (or another), without sound output,
// standard input from /dev/null, standard output and standard error to files. Killed at
// the end when it is still running.
class Zimblo {
public:
    Zimblo(const std::string& display, const TempFolder& outputs,
           const std::string& runFolder = KOVE_GAME_DIR)
        : out_(outputs.Path("out")), err_(outputs.Path("err")) {
        pid_ = fork();
        if (pid_ != 0) return;
        setenv("DISPLAY", display.c_str(), 1);
        setenv("KOVE_NO_MESSAGEBOX", "1", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        // Built with the sanitizers, the game leaves the leak check out: it does not keep
        // the GL driver loaded to its end as the test programs do, so the driver's own
        // leaks would reach the check without the names its suppressions match.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        if (chdir(runFolder.c_str()) != 0) _exit(100);
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        execl(ZIMBLO_PROGRAM, "zimblo", static_cast<char*>(nullptr));
        _exit(101);
    }
    ~Zimblo() {
        if (pid_ <= 0 || ended_) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    Zimblo(const Zimblo&) = delete;
    Zimblo& operator=(const Zimblo&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running() {
        if (ended_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    // The exit status (128 + the signal's number for a signal), -1 while running.
    int ExitStatus() const { return ended_ ? status_ : -1; }
    std::string Out() const { return ReadAll(out_); }
    std::string Err() const { return ReadAll(err_); }

private:
    std::string out_, err_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

// Waits, a minute at most, for `done`.
template <class Done>
bool WaitFor(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The window of process `pid` that is shown, searched below `root`; 0 when none is.
Window ShownWindowOf(Display* display, Window root, pid_t pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window parent = 0, rootReturn = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XWindowAttributes attributes{};
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data != nullptr && items == 1 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid &&
            XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
            found = children[i];
        if (data != nullptr) XFree(data);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// A key pressed or let go in the window, as the X server delivers it.
void SendKey(Display* display, Window window, KeySym key, bool down) {
    XEvent event{};
    event.xkey.type = down ? KeyPress : KeyRelease;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.same_screen = True;
    event.xkey.time = CurrentTime;
    event.xkey.keycode = XKeysymToKeycode(display, key);
    XSendEvent(display, window, True, down ? KeyPressMask : KeyReleaseMask, &event);
    XSync(display, False);
}

struct SWhere {
    const char* name;
    bool inPlay;  // else in the menu
};

constexpr SWhere kWhere[] = {{"in the menu", false}, {"in play", true}};

TEST(ZimbloWindowClose, ACloseRequestEndsTheGameAsEscDoes) {
    for (const SWhere& where : kWhere) {
        SCOPED_TRACE(where.name);
        testsupport::OwnXServer server(1920, 1080);
        ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
        XSetErrorHandler(&TolerateVanishedWindows);
        Display* display = XOpenDisplay(server.Display().c_str());
        ASSERT_NE(display, nullptr);
        TempFolder outputs;
        Zimblo game(server.Display(), outputs);
        ASSERT_GT(game.Pid(), 0);

        // The caption counts the frames of each second: the main loop runs. The window is
        // looked for anew each time, in case the one first shown is replaced.
        Window window = 0;
        ASSERT_TRUE(WaitFor([&] {
            window = ShownWindowOf(display, DefaultRootWindow(display), game.Pid());
            return (window != 0 && WindowName(display, window).rfind("Zimblo (FPS", 0) == 0) ||
                   !game.Running();
        }));
        ASSERT_NE(window, 0u) << "no window shown; status " << game.ExitStatus() << "\n" << game.Err();
        ASSERT_TRUE(game.Running()) << game.Err();
        if (where.inPlay) {
            SendKey(display, window, XK_Return, true);
            const bool started = WaitFor([&] {
                return game.Out().find("Level successfully built!") != std::string::npos || !game.Running();
            });
            SendKey(display, window, XK_Return, false);
            ASSERT_TRUE(started && game.Running()) << game.Out() << game.Err();
        }

        SendCloseRequest(display, window);
        ASSERT_TRUE(WaitFor([&] { return !game.Running(); })) << "still running after the close request";
        EXPECT_EQ(game.ExitStatus(), 0) << game.Err();
        EXPECT_EQ(game.Err(), "");
        XCloseDisplay(display);
    }
}

// The star background's model made a FIFO in a copy of the run folder: the game says in
// one line that it plays without it, shows its menu, and a close request ends it with
// status 0. (A FIFO the game opened would hold it before its window ever showed.)
TEST(ZimbloWindowClose, AStarBackgroundThatIsAFifoIsLeftOutAndTheGamePlays) {
    TempFolder copy;
    const std::string runFolder = copy.Path("game");
    std::filesystem::copy(KOVE_GAME_DIR, runFolder, std::filesystem::copy_options::recursive);
    const std::string stars = runFolder + "/media/models/stars.x";
    std::filesystem::remove(stars);
    ASSERT_EQ(mkfifo(stars.c_str(), 0600), 0);

    testsupport::OwnXServer server(1920, 1080);
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    XSetErrorHandler(&TolerateVanishedWindows);
    Display* display = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(display, nullptr);
    TempFolder outputs;
    Zimblo game(server.Display(), outputs, runFolder);
    ASSERT_GT(game.Pid(), 0);
    Window window = 0;
    ASSERT_TRUE(WaitFor([&] {
        window = ShownWindowOf(display, DefaultRootWindow(display), game.Pid());
        return (window != 0 && WindowName(display, window).rfind("Zimblo (FPS", 0) == 0) || !game.Running();
    })) << "no menu within a minute\n"
        << game.Err();
    ASSERT_TRUE(game.Running()) << "status " << game.ExitStatus() << "\n" << game.Err();
    SendCloseRequest(display, window);
    ASSERT_TRUE(WaitFor([&] { return !game.Running(); })) << "still running after the close request";
    EXPECT_EQ(game.ExitStatus(), 0) << game.Err();
    EXPECT_EQ(
        game.Err(),
        "Zimblo could not load the model file \"stars.x\": it is a FIFO, not a regular file. Zimblo plays "
        "without the star background.\n");
    XCloseDisplay(display);
}

}  // namespace
