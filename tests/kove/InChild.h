// A call that might never return, run where a hang fails the test instead of holding
// it: in a child process forked from the test, which answers with a line of text and
// is killed when it has not answered within the time given (a guard against a hang,
// far longer than the call takes on a loaded machine).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace kove::enginetest {

// What `call` answered in the child, or nothing when it did not answer in time (or
// ended without answering: then "ended without an answer").
template <class Call>
std::optional<std::string> AnswerInChild(Call call, std::chrono::seconds limit = std::chrono::seconds(60)) {
    int fds[2];
    if (pipe(fds) != 0) return std::string("no pipe");
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string answer;
        try {
            answer = call();
        } catch (...) {
            answer = "an exception left the call";
        }
        for (std::size_t done = 0; done < answer.size();) {
            const ssize_t wrote = write(fds[1], answer.data() + done, answer.size() - done);
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        _exit(0);  // no exit handlers: they belong to the test
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return std::string("no child");
    }
    std::string answer;
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd wait{fds[0], POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[512];
        const ssize_t got = read(fds[0], chunk, sizeof chunk);
        if (got > 0)
            answer.append(chunk, static_cast<std::size_t>(got));
        else
            ended = true;
    }
    close(fds[0]);
    if (!ended) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!ended) return std::nullopt;
    if (answer.empty()) return std::string("ended without an answer");
    return answer;
}

}  // namespace kove::enginetest
