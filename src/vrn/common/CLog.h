#pragma once

// The renderer's log: a ring of the most recent complete lines, a warning
// entry point whose threshold turns warnings into failures, and observers
// (CLogStream) told of every piece of text, line break and flush.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace vrn {

class CLogStream;

class CLog {
public:
    // maxLines complete lines are kept; lineLength is the expected length of
    // a line (room set aside per line; lines are not cut to it); warnings at
    // or below warningLevel are fatal.
    CLog(int maxLines, int lineLength, int warningLevel);
    ~CLog();

    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Appends the first count characters of text to the line being written.
    void Append(const char* text, int count);
    // Ends the line being written; the oldest line drops out once the ring is full.
    void NewLine();
    // Appends text, breaking the line at every line feed.
    void Print(const char* text);
    // Formats like printf (cut to maxLines x lineLength characters), then prints.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Prints "Warning level <level>: <message>\n"; throws "Warning as error"
    // when level is at or below the log's warning level.
    void Warn(int level, const char* message);
    void Flush();
    // Forgets every line (the streams are not told).
    void Clear();

    // Complete lines are numbered 0 (the oldest kept) to count - 1.
    int LineNumberAt(int i) const;
    const char* Line(int i) const;
    int LineLength(int i) const;

    // The log does not own its streams; each is attached at most once.
    void AttachStream(CLogStream* stream);
    void DetachStream(CLogStream* stream);

    // Progress messages written with << are accepted and not recorded.
    template <typename T>
    CLog& operator<<(const T&) {
        return *this;
    }
    CLog& operator<<(std::ostream& (*)(std::ostream&)) { return *this; }

private:
    int Count() const;
    std::size_t Slot(int i) const;
    void CheckLineIndex(int i) const;
    void AppendPart(const char* text, std::size_t length);
    template <typename F>
    void TellStreams(F&& tell);

    std::vector<std::string> lines_;  // maxLines + 1 slots
    int maxLines_;
    int lineLength_;
    int first_ = 0;    // slot of the oldest kept complete line
    int current_ = 0;  // slot of the line being written
    int total_ = 0;    // line breaks so far
    int warningLevel_;
    std::unique_ptr<char[]> format_;  // Printf's target, formatSize_ + 1 chars
    std::size_t formatSize_ = 0;
    std::vector<CLogStream*> streams_;
};

// Observer of a log. Derived classes receive every piece of text, line break
// and flush of the log they are attached to.
class CLogStream {
public:
    CLogStream();
    explicit CLogStream(CLog* log);
    virtual ~CLogStream();

    CLogStream(const CLogStream&) = delete;
    CLogStream& operator=(const CLogStream&) = delete;

    virtual void Append(const char* text, int count) = 0;
    virtual void NewLine() = 0;
    virtual void Flush() = 0;

    // Attaches to log (detaching from the previous one first); null detaches.
    void SetLog(CLog* log);
    void RemoveLog();
    CLog* GetLog() const { return log_; }

private:
    friend class CLog;
    CLog* log_ = nullptr;
};

// The renderer's global log: 256 lines of 80 characters, warning level 0.
// An inline variable, so it is constructed before the globals of every file
// that includes this header and destroyed after them.
inline CLog gLog(256, 80, 0);

}  // namespace vrn
