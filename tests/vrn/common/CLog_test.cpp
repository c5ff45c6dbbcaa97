/*
 * Tests vrn::CLog, which keeps the most recent complete lines in a ring next to one line still
 * being written, passes text to attached CLogStream objects, turns warnings at or below its level
 * into fatal errors, and cuts Printf output to a fixed size. The log offers no count query, so
 * CountOf probes LineNumberAt until it throws, and LinesOf and EndCurrentLine build on it to read
 * the whole log. CRecordingStream appends every call it receives to a shared vector, so one list
 * shows the order in which several streams were told. CatchFatal turns an expected CFatalException
 * into a value that the test can inspect. The file-level CEarlyWriter uses the global log while
 * globals are being constructed, and the last test checks what it saw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "vrn/common/CFatalException.h"
#include "vrn/common/CLog.h"

namespace {

// A global of another file that writes to the global log while globals are
// being constructed, and again while they are destroyed.
struct CEarlyWriter {
    CEarlyWriter() {
        vrn::gLog.Print("early\n");
        firstLine = vrn::gLog.Line(0);
    }
    // Writes to gLog during the destruction of globals; nothing checks the result, and the run
    // only has to end normally.
    ~CEarlyWriter() { vrn::gLog.Print("late\n"); }
    std::string firstLine;
};
CEarlyWriter gEarlyWriter;

// Returns a copy of the caught exception so callers can inspect it after the try block. Other
// exception types pass through. If nothing is thrown, the failure is recorded and a placeholder
// with line -1 is returned, so the test can go on.
template <typename F>
vrn::CFatalException CatchFatal(F&& f) {
    try {
        f();
    } catch (const vrn::CFatalException& e) {
        return e;
    }
    ADD_FAILURE() << "no vrn::CFatalException was thrown";
    return vrn::CFatalException("nothing thrown", "", -1);
}

// Number of complete lines kept, found through the public operations.
int CountOf(const vrn::CLog& log) {
    // Relies on LineNumberAt throwing for every index at or past the count; for example, with 3
    // lines kept, indices 0 to 2 succeed and n = 3 is returned.
    for (int n = 0;; ++n) {
        try {
            log.LineNumberAt(n);
        } catch (const vrn::CFatalException&) {
            return n;
        }
    }
}

std::vector<std::string> LinesOf(const vrn::CLog& log) {
    std::vector<std::string> lines;
    const int count = CountOf(log);
    for (int i = 0; i < count; ++i) {
        // Also checks that LineLength agrees with the length of the text returned by Line.
        EXPECT_EQ(log.LineLength(i), static_cast<int>(std::string(log.Line(i)).size()));
        lines.emplace_back(log.Line(i));
    }
    return lines;
}

// The line being written, made visible by ending it.
std::string EndCurrentLine(vrn::CLog& log) {
    // Changes the log: the current line becomes the newest complete line, which may push the
    // oldest one out of a full ring.
    log.NewLine();
    return log.Line(CountOf(log) - 1);
}

// Records what it is told as "<name>A:<text>", "<name>N" and "<name>F".
class CRecordingStream : public vrn::CLogStream {
public:
    // Starts detached; tests attach it later with SetLog or AttachStream.
    CRecordingStream(std::vector<std::string>* events, std::string name = "")
        : events_(events), name_(std::move(name)) {}
    // The base constructor attaches the stream to log.
    CRecordingStream(vrn::CLog* log, std::vector<std::string>* events, std::string name = "")
        : vrn::CLogStream(log), events_(events), name_(std::move(name)) {}

    void Append(const char* text, int count) override {
        // count bounds the text, because the log passes pieces of longer strings that are not
        // null-terminated at count. The call is recorded before any throw or detach, so it appears
        // even when it fails.
        events_->push_back(name_ + "A:" + std::string(text, static_cast<std::size_t>(count)));
        if (throwOnAppend) throw std::runtime_error("stream failed");
        // Lets a stream detach itself or another stream while the log is going through its
        // streams.
        if (detachOnAppend) detachOnAppend->RemoveLog();
    }
    void NewLine() override { events_->push_back(name_ + "N"); }
    void Flush() override {
        events_->push_back(name_ + "F");
        if (throwOnFlush) throw std::runtime_error("flush failed");
    }

    // Switches set by single tests to make the stream fail or detach while it is being told.
    bool throwOnAppend = false;
    bool throwOnFlush = false;
    vrn::CLogStream* detachOnAppend = nullptr;

private:
    // Not owned; several streams share one vector so their interleaving is visible, and the vector
    // must outlive every stream that writes to it.
    std::vector<std::string>* events_;
    std::string name_;
};

using Events = std::vector<std::string>;

// ---- construction ----

struct BadConstruction {
    int maxLines, lineLength, warningLevel;
    const char* message;
};

// The case {0, 0, -1} reports the line count, showing that the checks run in the order lines, line
// length, warning level, buffer size.
TEST(LogConstruction, RefusesBadArgumentsInOrder) {
    const BadConstruction cases[] = {
        {0, 80, 0, "Invalid maximum number of lines"},
        {-5, 80, 0, "Invalid maximum number of lines"},
        {0, 0, -1, "Invalid maximum number of lines"},
        {1, 0, 0, "Invalid line length"},
        {1, -1, -1, "Invalid line length"},
        {1, 1, -1, "Invalid warning level"},
        // maxLines x lineLength wraps around in int (to 0, to a negative
        // number, to a small one): the format buffer would not fit.
        {65536, 65536, 0, "Cannot reserve memory for format string"},
        {46341, 46341, 0, "Cannot reserve memory for format string"},
        {65537, 65537, 0, "Cannot reserve memory for format string"},
        {INT_MAX, 2, 0, "Cannot reserve memory for format string"},
        {INT_MAX, INT_MAX, 0, "Cannot reserve memory for format string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.maxLines << " x " << c.lineLength << ", level " << c.warningLevel);
        const auto e = CatchFatal([&] { vrn::CLog log(c.maxLines, c.lineLength, c.warningLevel); });
        EXPECT_EQ(e.GetMessage(), c.message);
        EXPECT_EQ(e.GetCallStack(), "vrn::CLog::CLog <- ");
        // A positive line marks a throw from a real source line, unlike the -1 of a rethrown
        // stream failure.
        EXPECT_GT(e.GetLine(), 0);
    }
}

TEST(LogConstruction, StartsEmpty) {
    vrn::CLog log(3, 1, 5);
    EXPECT_EQ(CountOf(log), 0);
    EXPECT_EQ(CatchFatal([&] { log.Line(0); }).GetMessage(), "Invalid line number");
    // Ending an empty current line gives an empty complete line, not an error.
    EXPECT_EQ(EndCurrentLine(log), "");
}

// ---- the ring ----

TEST(LogRing, GlobalLogKeepsTheLast256Of300Lines) {
    // gLog is shared with other tests and with CEarlyWriter, so it is cleared before and after.
    vrn::gLog.Clear();
    for (int i = 0; i < 300; ++i)
        vrn::gLog.Printf("line %d\n", i);
    EXPECT_EQ(CountOf(vrn::gLog), 256);
    // Of 300 lines, the ring keeps the last 256: 300 - 256 = 44 is the oldest kept, and
    // LineNumberAt gives that running number rather than the ring index.
    EXPECT_EQ(vrn::gLog.LineNumberAt(0), 44);
    EXPECT_EQ(vrn::gLog.LineNumberAt(255), 299);
    EXPECT_STREQ(vrn::gLog.Line(0), "line 44");
    EXPECT_STREQ(vrn::gLog.Line(255), "line 299");
    EXPECT_EQ(vrn::gLog.LineLength(255), 8);
    // Covers the first index past the count and both ends of int, for all three index-taking
    // calls.
    for (int bad : {-1, 256, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(CatchFatal([&] { vrn::gLog.Line(bad); }).GetCallStack(), "vrn::CLog::Line <- ");
        EXPECT_EQ(CatchFatal([&] { vrn::gLog.LineLength(bad); }).GetMessage(), "Invalid line number");
        EXPECT_EQ(CatchFatal([&] { vrn::gLog.LineNumberAt(bad); }).GetCallStack(),
                  "vrn::CLog::LineNumberAt <- ");
    }
    vrn::gLog.Clear();
}

TEST(LogRing, KeepsTheLastMaxLinesAcrossTheWrap) {
    // A 3-line log (4 slots) after n line breaks.
    for (int n = 0; n <= 9; ++n) {
        SCOPED_TRACE(n);
        vrn::CLog log(3, 4, 0);
        for (int i = 0; i < n; ++i)
            log.Print((std::to_string(i) + "\n").c_str());
        // For example, n = 7 keeps "4", "5" and "6", numbered 4 to 6.
        const int count = n < 3 ? n : 3;
        std::vector<std::string> expected;
        for (int i = n - count; i < n; ++i)
            expected.push_back(std::to_string(i));
        EXPECT_EQ(LinesOf(log), expected);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(log.LineNumberAt(i), n - count + i);
    }
}

TEST(LogRing, TwoLineLogGivenFourLines) {
    vrn::CLog log(2, 80, 0);
    // Three line feeds complete a, b and c; only b and c stay, numbered 1 and 2, and "d" is still
    // being written.
    log.Print("a\nb\nc\nd");
    EXPECT_EQ(LinesOf(log), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(log.LineNumberAt(0), 1);
    EXPECT_EQ(log.LineNumberAt(1), 2);
    EXPECT_EQ(EndCurrentLine(log), "d");
    EXPECT_EQ(LinesOf(log), (std::vector<std::string>{"c", "d"}));
}

TEST(LogRing, ClearForgetsLinesAndNumbering) {
    vrn::CLog log(2, 80, 0);
    // Clear also drops the unfinished "partial", and numbering starts again at 0.
    log.Print("a\nb\nc\npartial");
    log.Clear();
    EXPECT_EQ(CountOf(log), 0);
    log.Print("x\n");
    EXPECT_EQ(LinesOf(log), std::vector<std::string>{"x"});
    EXPECT_EQ(log.LineNumberAt(0), 0);
}

// ---- Append, Print and Printf ----

TEST(LogPrint, SplitsAtLineFeeds) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
        std::string current;
        Events events;
    };
    // Each segment between line feeds is appended and followed by NewLine; the segment after the
    // last line feed is always appended, even when empty, so "" still gives one "A:".
    const Case cases[] = {
        {"one\ntwo\n", {"one", "two"}, "", {"A:one", "N", "A:two", "N", "A:"}},
        {"one\ntwo", {"one"}, "two", {"A:one", "N", "A:two"}},
        {"", {}, "", {"A:"}},
        {"\n", {""}, "", {"A:", "N", "A:"}},
        {"\n\nx", {"", ""}, "x", {"A:", "N", "A:", "N", "A:x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        vrn::CLog log(8, 80, 0);
        Events events;
        {
            CRecordingStream stream(&log, &events);
            log.Print(c.text);
        }
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(LinesOf(log), c.lines);
        EXPECT_EQ(EndCurrentLine(log), c.current);
    }
}

TEST(LogPrint, ContinuesTheLineBeingWritten) {
    vrn::CLog log(4, 80, 0);
    log.Print("abc");
    // Only the first 2 characters are taken, so the line becomes "abcde", then "f\ng" completes
    // "abcdef" and leaves "g".
    log.Append("defgh", 2);
    log.Print("f\ng");
    EXPECT_EQ(LinesOf(log), std::vector<std::string>{"abcdef"});
    EXPECT_EQ(EndCurrentLine(log), "g");
}

TEST(LogPrint, KeepsLinesLongerThanTheLineLength) {
    // A line length of 8 does not cut Print output: the 1000-character line is kept whole.
    vrn::CLog log(2, 8, 0);
    const std::string longLine(1000, 'x');
    log.Print((longLine + "\nshort\n").c_str());
    EXPECT_EQ(LinesOf(log), (std::vector<std::string>{longLine, "short"}));
    EXPECT_EQ(log.LineLength(0), 1000);
}

TEST(LogPrint, RefusesNullTextAndNegativeCounts) {
    vrn::CLog log(2, 8, 0);
    const char* none = nullptr;
    struct Case {
        std::function<void()> call;
        const char* message;
        const char* callStack;
    };
    // Each call is wrapped in std::function so one loop can pass it to CatchFatal.
    const Case cases[] = {
        {[&] { log.Print(none); }, "Null text", "vrn::CLog::Print <- "},
        {[&] { log.Append(none, 0); }, "Null text", "vrn::CLog::Append <- "},
        {[&] { log.Append("abc", -1); }, "Invalid number of characters", "vrn::CLog::Append <- "},
        {[&] { log.Printf(none); }, "Null text", "vrn::CLog::Printf <- "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callStack);
        const auto e = CatchFatal(c.call);
        EXPECT_EQ(e.GetMessage(), c.message);
        EXPECT_EQ(e.GetCallStack(), c.callStack);
    }
    // The refused calls left the current line empty.
    EXPECT_EQ(EndCurrentLine(log), "");
}

TEST(LogPrintf, CutsTheResultAtMaxLinesTimesLineLength) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;  // after the current line is ended
    };
    // 2 lines of 5: at most 10 characters.
    const Case cases[] = {
        {"abcdefghijklmnop", {"abcdefghij"}}, {"abcdefghij", {"abcdefghij"}},
        {"abcdefghi", {"abcdefghi"}},         {"abc\ndefghijklm", {"abc", "defghi"}},
        {"abcdefghij\n", {"abcdefghij"}},  // the line feed is the 11th character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        vrn::CLog log(2, 5, 0);
        log.Printf("%s", c.text);
        // Ends the current line so that the cut text shows up in LinesOf.
        log.NewLine();
        EXPECT_EQ(LinesOf(log), c.lines);
    }
}

TEST(LogPrintf, FormatsArguments) {
    vrn::CLog log(4, 4, 0);
    // The limit is 4 x 4 = 16 characters, and the 11 characters of "42-x-y-2.5\n" fit.
    log.Printf("%d-%s-%c-%.1f\n", 42, "x", 'y', 2.5);
    EXPECT_EQ(LinesOf(log), std::vector<std::string>{"42-x-y-2.5"});
}

// ---- warnings ----

TEST(LogWarn, StoresTheLineAndFailsAtOrBelowTheWarningLevel) {
    struct Case {
        int logLevel, level;
        bool fatal;
    };
    // A warning is fatal when its level is at or below the log's level: level 1 on a level-2 log
    // throws, level 3 does not.
    const Case cases[] = {{0, 0, true}, {0, 1, false}, {0, 3, false},
                          {2, 1, true}, {2, 2, true},  {2, 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "log level " << c.logLevel << ", warning " << c.level);
        vrn::CLog log(4, 80, c.logLevel);
        Events events;
        CRecordingStream stream(&log, &events);
        if (c.fatal) {
            const auto e = CatchFatal([&] { log.Warn(c.level, "bad data"); });
            EXPECT_EQ(e.GetMessage(), "Warning as error");
            EXPECT_EQ(e.GetCallStack(), "vrn::CLog::Warn <- ");
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back(), "F");  // flushed before the throw
        } else {
            EXPECT_NO_THROW(log.Warn(c.level, "bad data"));
            EXPECT_EQ(std::count(events.begin(), events.end(), "F"), 0);
        }
        // The warning line is stored in both cases, formatted as "Warning level N: text".
        EXPECT_EQ(LinesOf(log),
                  std::vector<std::string>{"Warning level " + std::to_string(c.level) + ": bad data"});
    }
}

TEST(LogWarn, MessageEndingInLineFeedLeavesAnEmptyLine) {
    vrn::CLog log(4, 80, 0);
    // The text ends in two line feeds, yet three lines result, so Warn ends the line again after
    // the text.
    log.Warn(2, "Error getting hardware ID from system\n\n");
    EXPECT_EQ(LinesOf(log),
              (std::vector<std::string>{"Warning level 2: Error getting hardware ID from system", "", ""}));
}

TEST(LogWarn, RefusesNegativeLevelsAndNullMessages) {
    vrn::CLog log(4, 80, 0);
    const char* none = nullptr;
    auto e = CatchFatal([&] { log.Warn(-1, "m"); });
    EXPECT_EQ(e.GetMessage(), "Invalid warning level");
    EXPECT_EQ(e.GetCallStack(), "vrn::CLog::Warn <- ");
    e = CatchFatal([&] { log.Warn(1, none); });
    EXPECT_EQ(e.GetMessage(), "Null text");
    // Neither refused call wrote anything, complete or partial.
    EXPECT_EQ(CountOf(log), 0);
    EXPECT_EQ(EndCurrentLine(log), "");
}

TEST(LogWarn, GlobalLogWarningsAboveZeroAreNotFatal) {
    vrn::gLog.Clear();
    for (int level = 1; level <= 3; ++level)
        EXPECT_NO_THROW(vrn::gLog.Warn(level, "m"));
    // Levels 1 to 3 pass and 0 throws, so gLog's warning level is 0; the fatal warning is still
    // stored, last in the list.
    EXPECT_EQ(CatchFatal([] { vrn::gLog.Warn(0, "m"); }).GetMessage(), "Warning as error");
    EXPECT_EQ(LinesOf(vrn::gLog), (std::vector<std::string>{"Warning level 1: m", "Warning level 2: m",
                                                            "Warning level 3: m", "Warning level 0: m"}));
    vrn::gLog.Clear();
}

// ---- the stream operator ----

TEST(LogStreamOperator, RecordsNothing) {
    vrn::CLog log(4, 80, 0);
    Events events;
    CRecordingStream stream(&log, &events);
    // The operator accepts strings, characters, integers, floats, std::string and std::endl and
    // returns the same log, but nothing is stored or sent to streams, not even for "32\n".
    vrn::CLog& chained = log << "Added "
                             << "hardware "
                             << "mode: " << 640 << 'x' << 480u << 'x' << "32\n"
                             << 1.5f << std::string("s") << std::endl;
    EXPECT_EQ(&chained, &log);
    EXPECT_EQ(CountOf(log), 0);
    EXPECT_TRUE(events.empty());
}

// ---- streams ----

TEST(LogStreams, AttachedStreamsAreToldInAttachOrder) {
    vrn::CLog log(4, 80, 0);
    Events events;
    CRecordingStream first(&events, "1");
    CRecordingStream second(&events, "2");
    first.SetLog(&log);
    log.AttachStream(&second);
    // Attaching again does not move first to the end: it is still told first.
    log.AttachStream(&first);  // already attached: changes nothing
    EXPECT_EQ(first.GetLog(), &log);
    EXPECT_EQ(second.GetLog(), &log);
    log.Print("a\n");
    log.Flush();
    // For "a\n" every stream gets the append, then every stream gets NewLine, then the empty
    // trailing append, each step in attach order.
    EXPECT_EQ(events, (Events{"1A:a", "2A:a", "1N", "2N", "1A:", "2A:", "1F", "2F"}));

    events.clear();
    log.DetachStream(&first);
    EXPECT_EQ(first.GetLog(), nullptr);
    log.Print("b");
    EXPECT_EQ(events, (Events{"2A:b"}));

    events.clear();
    // Setting a null log detaches just as DetachStream does.
    second.SetLog(nullptr);
    EXPECT_EQ(second.GetLog(), nullptr);
    log.Print("c");
    EXPECT_TRUE(events.empty());
}

TEST(LogStreams, StreamMovedToAnotherLogIsToldOnlyByIt) {
    vrn::CLog one(4, 80, 0);
    vrn::CLog two(4, 80, 0);
    Events events;
    CRecordingStream stream(&one, &events);
    // A stream belongs to one log at a time: SetLog takes it off one.
    stream.SetLog(&two);
    one.Print("one");
    two.Print("two");
    EXPECT_EQ(events, Events{"A:two"});

    // Attaching through the other log moves it as well.
    events.clear();
    one.AttachStream(&stream);
    EXPECT_EQ(stream.GetLog(), &one);
    one.Print("one");
    two.Print("two");
    EXPECT_EQ(events, Events{"A:one"});
}

TEST(LogStreams, RefusesANullStream) {
    vrn::CLog log(4, 80, 0);
    const auto e = CatchFatal([&] { log.AttachStream(nullptr); });
    EXPECT_EQ(e.GetMessage(), "Invalid parameter");
    EXPECT_EQ(e.GetCallStack(), "vrn::CLog::AttachStream <- ");
    // Detaching null does nothing, while attaching null throws, and the log stays usable.
    EXPECT_NO_THROW(log.DetachStream(nullptr));
    log.Print("still fine\n");
    EXPECT_EQ(CountOf(log), 1);
}

TEST(LogStreams, StreamDestroyedBeforeItsLog) {
    for (bool throughSetLog : {true, false}) {
        SCOPED_TRACE(throughSetLog);
        Events events;
        auto log = std::make_unique<vrn::CLog>(4, 80, 0);
        auto stream = std::make_unique<CRecordingStream>(&events);
        auto other = std::make_unique<CRecordingStream>(log.get(), &events, "o");
        if (throughSetLog) {
            stream->SetLog(log.get());
        } else {
            log->AttachStream(stream.get());
        }
        // The stream is destroyed while still attached; only "o" events follow, so the log no
        // longer calls it.
        stream.reset();
        log->Print("x\n");
        log->Flush();
        log.reset();  // flushes the remaining stream and detaches it
        EXPECT_EQ(other->GetLog(), nullptr);
        // The two "oF" entries come from the explicit Flush and from the log's destructor.
        EXPECT_EQ(events, (Events{"oA:x", "oN", "oA:", "oF", "oF"}));
    }
}

TEST(LogStreams, LogDestroyedBeforeItsStreams) {
    Events events;
    auto log = std::make_unique<vrn::CLog>(4, 80, 0);
    auto first = std::make_unique<CRecordingStream>(log.get(), &events, "1");
    auto second = std::make_unique<CRecordingStream>(&events, "2");
    log->AttachStream(second.get());
    // The destructor flushes each stream in attach order and clears its log pointer.
    log.reset();
    EXPECT_EQ(events, (Events{"1F", "2F"}));
    EXPECT_EQ(first->GetLog(), nullptr);
    EXPECT_EQ(second->GetLog(), nullptr);
    // Reattaching to a new log and destroying the stream first also works.
    vrn::CLog again(4, 80, 0);
    first->SetLog(&again);
    // Destroying a stream attached to again detaches it, so the Print below tells no stream.
    first.reset();
    second.reset();
    again.Print("no streams left");
}

TEST(LogStreams, StreamDetachingItselfWhileToldDoesNotDisturbTheOthers) {
    vrn::CLog log(4, 80, 0);
    Events events;
    CRecordingStream first(&log, &events, "1");
    CRecordingStream second(&log, &events, "2");
    CRecordingStream third(&log, &events, "3");
    first.detachOnAppend = &first;
    // first removes itself and second removes third before third is told, so only 1 and 2 record
    // "a", and only 2 is left for "b".
    second.detachOnAppend = &third;  // detaches a stream not yet told
    log.Print("a");
    EXPECT_EQ(events, (Events{"1A:a", "2A:a"}));
    events.clear();
    log.Print("b");
    EXPECT_EQ(events, (Events{"2A:b"}));
}

TEST(LogStreams, StreamFailurePassesOutWithTheLogsNamesAndKeepsTheText) {
    vrn::CLog log(4, 80, 0);
    Events events;
    CRecordingStream stream(&log, &events);
    stream.throwOnAppend = true;
    // The stream's std::runtime_error comes out as a CFatalException with line -1 and a call stack
    // naming Append, then Print.
    const auto e = CatchFatal([&] { log.Print("kept\nnext"); });
    EXPECT_EQ(e.GetMessage(), "Unhandled Exception");
    EXPECT_EQ(e.GetLine(), -1);
    EXPECT_EQ(e.GetCallStack(), "vrn::CLog::Append <- vrn::CLog::Print <- ");
    stream.throwOnAppend = false;
    // The first segment stays as the current line although telling the streams failed; "next" was
    // never written.
    EXPECT_EQ(EndCurrentLine(log), "kept");
}

TEST(LogStreams, LogDestructorReportsAFailingFlushAndGoesOn) {
    Events events;
    auto stream = std::make_unique<CRecordingStream>(&events);
    stream->throwOnFlush = true;
    {
        vrn::CLog log(4, 80, 0);
        stream->SetLog(&log);
        // Capture starts inside the scope so that the report written by the log's destructor is
        // caught.
        testing::internal::CaptureStderr();
    }  // must not terminate the program
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("vrn::CLog::~CLog"), std::string::npos) << report;
    EXPECT_NE(report.find("vrn::CLog::Flush <- "), std::string::npos) << report;
    // The flush ran once and the stream was detached despite the exception.
    EXPECT_EQ(events, Events{"F"});
    EXPECT_EQ(stream->GetLog(), nullptr);
    stream.reset();
}

// ---- the global log ----

TEST(GlobalLog, IsUsableFromOtherFilesGlobalInitialisers) {
    // firstLine was read during this file's global initialisation.
    EXPECT_EQ(gEarlyWriter.firstLine, "early");
}

}  // namespace
