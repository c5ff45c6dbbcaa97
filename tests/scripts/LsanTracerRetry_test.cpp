// scripts/lsan-tracer-retry over stand-in test programs: a run is repeated only when it
// failed in LeakSanitizer's own tracer after passing, or in a death test's child where
// nothing else failed, three runs at most; every other
// failure ends at once with the program's status. What each run prints is passed on,
// but for a listing of the cases only the last run's listing reaches standard output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "TempFolder.h"

namespace {

const char* const kPassed = "[==========] 1 test from 1 test suite ran.\n[  PASSED  ] 1 test.\n";
const char* const kFailed =
    "[==========] 1 test from 1 test suite ran.\n[  PASSED  ] 0 tests.\n[  FAILED  ] 1 test, listed below:\n";
const char* const kTracerCrash =
    "Tracer caught signal 11: addr=0x0 pc=0x7f0000001234 sp=0x7f0000005678\n"
    "==4242==LeakSanitizer has encountered a fatal error.\n"
    "==4242==HINT: For debugging, try setting environment variable LSAN_OPTIONS=verbosity=1:log_threads=1\n";
const char* const kAsanReport =
    "==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010\n";
const char* const kListing = "Suite.\n  Case\n";
// A death test whose child ended with the status given, having printed what is given.
std::string DeathFailure(int status, const std::string& child) {
    std::string text =
        "[ RUN      ] Suite.Case\n"
        "/src/Case_test.cpp:12: Failure\n"
        "Death test: Run()\n"
        "    Result: died but not with expected exit code:\n"
        "            Exited with exit status " +
        std::to_string(status) + "\nActual msg:\n";
    std::istringstream lines(child);
    for (std::string line; std::getline(lines, line);)
        text += "[  DEATH   ] " + line + "\n";
    return text + "[  FAILED  ] Suite.Case (10 ms)\n" + kFailed;
}
const char* const kAssertion = "/src/Case_test.cpp:20: Failure\nExpected equality of these values:\n";

// What the stand-in prints on standard output and on standard error, and its status.
struct SRun {
    std::string out;
    std::string err;
    int status;
};

class LsanTracerRetry : public testing::Test {
protected:
    // A program that counts its runs in a file and answers with the first runs given,
    // then with the last one for every run after.
    void WriteProgram(const std::vector<SRun>& runs) {
        std::string script =
            "#!/bin/sh\nn=$(( $(cat '" + folder_.Path("runs") + "' 2>/dev/null || echo 0) + 1 ))\n";
        script += "echo $n > '" + folder_.Path("runs") + "'\n";
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const bool last = i + 1 == runs.size();
            if (!last) script += "if [ $n -eq " + std::to_string(i + 1) + " ]; then\n";
            folder_.Write("out" + std::to_string(i), runs[i].out);
            folder_.Write("err" + std::to_string(i), runs[i].err);
            script += "cat '" + folder_.Path("out" + std::to_string(i)) + "'\n";
            script += "cat '" + folder_.Path("err" + std::to_string(i)) + "' >&2\n";
            script += "exit " + std::to_string(runs[i].status) + "\n";
            if (!last) script += "fi\n";
        }
        folder_.Write("program", script);
        std::filesystem::permissions(folder_.Path("program"), std::filesystem::perms::owner_all);
    }

    // Runs the program through the script; the status it answered.
    int Run(const std::string& arguments = "--gtest_filter=Suite.Case") {
        const std::string command = std::string("'") + KOVE_SOURCE_DIR + "/scripts/lsan-tracer-retry' '" +
                                    folder_.Path("program") + "' " + arguments + " >'" +
                                    folder_.Path("stdout") + "' 2>'" + folder_.Path("stderr") + "'";
        const int result = std::system(command.c_str());
        return WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    }

    int Runs() const { return std::stoi(Read("runs")); }
    // How many lines of the text start with the prefix.
    static int Lines(const std::string& text, const std::string& prefix) {
        std::istringstream lines(text);
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(prefix, 0) == 0) ++count;
        return count;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(folder_.Path(name));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempFolder folder_;
};

TEST_F(LsanTracerRetry, OnlyATracerCrashAfterAPassingRunIsRunAgain) {
    struct SCase {
        const char* what;
        std::vector<SRun> runs;
        int status;
        int runsMade;
    };
    const SCase cases[] = {
        {"a pass", {{kPassed, "", 0}}, 0, 1},
        {"a failed case", {{kFailed, "", 1}, {kPassed, "", 0}}, 1, 1},
        {"a crash of the program itself", {{"[ RUN      ] Suite.Case\n", "", 139}, {kPassed, "", 0}}, 139, 1},
        {"a sanitizer report", {{"[ RUN      ] Suite.Case\n", kAsanReport, 1}, {kPassed, "", 0}}, 1, 1},
        {"the tracer crash after a failed case", {{kFailed, kTracerCrash, 1}, {kPassed, "", 0}}, 1, 1},
        {"the tracer crash beside a sanitizer report",
         {{kPassed, std::string(kAsanReport) + kTracerCrash, 1}, {kPassed, "", 0}},
         1,
         1},
        {"the tracer crash before the cases ended",
         {{"[ RUN      ] Suite.Case\n", kTracerCrash, 1}, {kPassed, "", 0}},
         1,
         1},
        {"the tracer crash once, then a pass", {{kPassed, kTracerCrash, 1}, {kPassed, "", 0}}, 0, 2},
        {"the tracer crash twice, then a pass",
         {{kPassed, kTracerCrash, 1}, {kPassed, kTracerCrash, 1}, {kPassed, "", 0}},
         0,
         3},
        {"the tracer crash every time", {{kPassed, kTracerCrash, 1}}, 1, 3},
        {"the tracer crash, then a failed case", {{kPassed, kTracerCrash, 1}, {kFailed, "", 1}}, 1, 2},
        {"the tracer crash in a death test's child, then a pass",
         {{DeathFailure(1, kTracerCrash), "", 1}, {kPassed, "", 0}},
         0,
         2},
        {"a death test's child that failed by itself",
         {{DeathFailure(3, ""), "", 1}, {kPassed, "", 0}},
         1,
         1},
        {"a death test's child that ended with status 1 by itself",
         {{DeathFailure(1, "a fault\n"), "", 1}, {kPassed, "", 0}},
         1,
         1},
        {"the tracer crash in a death test's child beside another failed assertion",
         {{kAssertion + DeathFailure(1, kTracerCrash), "", 1}, {kPassed, "", 0}},
         1,
         1},
        {"the tracer crash in a death test's child beside its sanitizer report",
         {{DeathFailure(1, std::string(kAsanReport) + kTracerCrash), "", 1}, {kPassed, "", 0}},
         1,
         1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(folder_.Path("runs"));
        WriteProgram(c.runs);
        EXPECT_EQ(Run(), c.status);
        EXPECT_EQ(Runs(), c.runsMade);
        // Every run's output, in order, and a line before each run again.
        std::string shown;
        for (std::size_t i = 0; i < static_cast<std::size_t>(c.runsMade); ++i) {
            const SRun& run = c.runs[std::min(i, c.runs.size() - 1)];
            shown += run.out + run.err;
        }
        EXPECT_EQ(Read("stdout"), shown);
        EXPECT_EQ(Lines(Read("stderr"), "lsan-tracer-retry: "), c.runsMade - 1);
    }
}

// The test discovery lists the cases through the script: a listing that ends in the
// tracer crash is made again, and only the last listing reaches standard output.
TEST_F(LsanTracerRetry, AListingEndingInTheTracerCrashIsMadeAgain) {
    WriteProgram({{kListing, kTracerCrash, 1}, {kListing, "", 0}});
    EXPECT_EQ(Run("--gtest_list_tests"), 0);
    EXPECT_EQ(Runs(), 2);
    EXPECT_EQ(Read("stdout"), kListing);
    EXPECT_EQ(Read("stderr").rfind(std::string(kListing) + kTracerCrash + "lsan-tracer-retry: ", 0), 0u)
        << "the first run's output is still shown, on standard error";
}

}  // namespace
