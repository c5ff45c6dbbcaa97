// Starting a program with an environment of its own, and an X server of the test's
// own: a full-screen game on it covers no other test's windows, and a server started
// without an extension shows how a program copes when it is missing.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" char** environ;

namespace testsupport {

// A program started with the given arguments, its environment with `extra` added,
// standard output to `output` (when given) and standard error kept, `keepFd` given to
// it as descriptor 3 (when not -1). -1 when it cannot be started.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra,
                   const std::string& output, int keepFd) {
    std::vector<std::string> env = extra;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
            return x.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (!replaced) env.push_back(entry);
    }
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (keepFd != -1) posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// An X server (Xvfb) of one screen of the given size, with `extraArguments` added to
// its command line (as {"-extension", "GLX"} to leave GLX out), on a display number it
// picks itself among the free ones, stopped at the end.
class OwnXServer {
public:
    OwnXServer(int width, int height, const std::vector<std::string>& extraArguments = {}) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        // The server gets the write end as 3; a copy of 3 onto itself would keep it close-on-exec.
        if (fds[1] == 3) {
            const int moved = fcntl(fds[1], F_DUPFD_CLOEXEC, 4);
            close(fds[1]);
            fds[1] = moved;
        }
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3",         "-screen",
                                         "0",    screen,       "-nolisten", "tcp"};
        args.insert(args.end(), extraArguments.begin(), extraArguments.end());
        pid_ = Spawn(args, {}, "/dev/null", fds[1]);
        close(fds[1]);
        // The server writes its display number once it takes connections; the pipe
        // closes without one when it does not start.
        std::string number;
        char c = 0;
        while (pid_ != -1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~OwnXServer() {
        if (pid_ == -1) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    // Empty when the server did not start.
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace testsupport
