/*
 * Keeps a ring of maxLines + 1 line slots: one takes the line being written, the others hold the
 * most recent complete lines. Print splits text at line feeds into Append and NewLine calls, and
 * Printf formats into a fixed buffer before it prints. Every Append, NewLine and Flush is passed
 * on to the attached CLogStream observers. Log and stream point at each other, AttachStream and
 * DetachStream keep both sides matching, and destroying either side detaches them.
 */
#include "vrn/common/CLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>

#include "vrn/common/CFatalException.h"

namespace vrn {

namespace {

// The largest count an int holds, as a size_t. It caps the format buffer and the pieces handed to
// Append.
constexpr std::size_t kMaxCount = static_cast<std::size_t>(std::numeric_limits<int>::max());

}  // namespace

CLog::CLog(int maxLines, int lineLength, int warningLevel)
    : maxLines_(maxLines), lineLength_(lineLength), warningLevel_(warningLevel) {
    VRN_TRY
        if (maxLines < 1) VRN_RAISE("Invalid maximum number of lines");
        if (lineLength < 1) VRN_RAISE("Invalid line length");
        if (warningLevel < 0) VRN_RAISE("Invalid warning level");

        // Printf's result and the counts handed to Append are ints, so a format
        // buffer holding more characters than an int counts is refused before
        // anything is allocated.
        const std::size_t formatSize =
            static_cast<std::size_t>(maxLines) * static_cast<std::size_t>(lineLength);
        // The global log asks for 256 x 80 = 20480 characters; a product past the int range is
        // refused here.
        if (formatSize > kMaxCount) VRN_RAISE("Cannot reserve memory for format string");

        try {
            // The extra slot holds the line being written, so maxLines complete lines stay
            // readable while the next one is built.
            lines_.resize(static_cast<std::size_t>(maxLines) + 1);
            // Room for a line of the expected length in every slot.
            for (std::string& line : lines_)
                line.reserve(static_cast<std::size_t>(lineLength));
        } catch (const std::exception&) {
            VRN_RAISE("Cannot reserve memory for log text");
        }
        try {
            // The extra character is for the terminating null that vsnprintf writes.
            format_.reset(new char[formatSize + 1]);
        } catch (const std::exception&) {
            VRN_RAISE("Cannot reserve memory for format string");
        }
        format_[0] = '\0';
        formatSize_ = formatSize;
    VRN_CATCH("vrn::CLog::CLog")
}

CLog::~CLog() {
    VRN_TRY
        Flush();
    VRN_DTOR_CATCH("vrn::CLog::~CLog")
    // Streams outlive their log detached.
    for (CLogStream* stream : streams_)
        stream->log_ = nullptr;
}

template <typename F>
void CLog::TellStreams(F&& tell) {
    if (streams_.empty()) return;
    // A stream may detach itself or another one while it is told: work on a
    // copy of the set and tell only those still attached.
    const std::vector<CLogStream*> streams = streams_;
    for (CLogStream* stream : streams) {
        if (std::find(streams_.begin(), streams_.end(), stream) != streams_.end()) tell(*stream);
    }
}

void CLog::Append(const char* text, int count) {
    VRN_TRY
        if (!text) VRN_RAISE("Null text");
        if (count < 0) VRN_RAISE("Invalid number of characters");
        // Line feeds inside text are copied as they are; only Print breaks lines at them.
        lines_[static_cast<std::size_t>(current_)].append(text, static_cast<std::size_t>(count));
        TellStreams([&](CLogStream& stream) { stream.Append(text, count); });
    VRN_CATCH("vrn::CLog::Append")
}

void CLog::NewLine() {
    VRN_TRY
        ++total_;
        // With maxLines 2 (slots 0 to 2), starting from first 0 and current 0, the third NewLine
        // wraps current to 0, which meets first, so first moves to 1 and the complete lines are
        // slots 1 and 2.
        current_ = current_ == maxLines_ ? 0 : current_ + 1;
        if (current_ == first_) first_ = first_ == maxLines_ ? 0 : first_ + 1;
        // The reused slot is emptied.
        lines_[static_cast<std::size_t>(current_)].clear();
        TellStreams([](CLogStream& stream) { stream.NewLine(); });
    VRN_CATCH("vrn::CLog::NewLine")
}

void CLog::AppendPart(const char* text, std::size_t length) {
    // Parts longer than an int counts go out in several pieces.
    do {
        const std::size_t piece = std::min(length, kMaxCount);
        Append(text, static_cast<int>(piece));
        text += piece;
        length -= piece;
    } while (length > 0);
}

void CLog::Print(const char* text) {
    VRN_TRY
        if (!text) VRN_RAISE("Null text");
        const char* start = text;
        // Text after the last line feed stays in the line being written. For example, "ab\ncd"
        // completes "ab" and leaves "cd" open.
        while (const char* lineFeed = std::strchr(start, '\n')) {
            AppendPart(start, static_cast<std::size_t>(lineFeed - start));
            NewLine();
            start = lineFeed + 1;
        }
        AppendPart(start, std::strlen(start));
    VRN_CATCH("vrn::CLog::Print")
}

void CLog::Printf(const char* format, ...) {
    VRN_TRY
        if (!format) VRN_RAISE("Null text");
        std::va_list args;
        va_start(args, format);
        // Longer output is cut to formatSize_ characters; the untruncated length comes back in
        // written, so only a negative result is treated as an error.
        const int written = std::vsnprintf(format_.get(), formatSize_ + 1, format, args);
        va_end(args);
        if (written < 0) VRN_RAISE("Invalid format string");
        // Line feeds produced by the arguments break lines too, since the formatted text goes
        // through Print.
        Print(format_.get());
    VRN_CATCH("vrn::CLog::Printf")
}

void CLog::Warn(int level, const char* message) {
    VRN_TRY
        if (level < 0) VRN_RAISE("Invalid warning level");
        if (!message) VRN_RAISE("Null text");
        Printf("Warning level %d: %s\n", level, message);
        // With the global threshold 0, only level-0 warnings throw; a level-1 warning is printed
        // and the call returns.
        if (warningLevel_ >= level) {
            // The warning has already gone to the streams; flushing makes them write it out before
            // the exception leaves.
            Flush();
            VRN_RAISE("Warning as error");
        }
    VRN_CATCH("vrn::CLog::Warn")
}

void CLog::Flush() {
    VRN_TRY
        TellStreams([](CLogStream& stream) { stream.Flush(); });
    VRN_CATCH("vrn::CLog::Flush")
}

void CLog::Clear() {
    // Only the open slot is emptied. Other slots keep their text but are out of reach, because
    // Count is now 0.
    first_ = current_ = total_ = 0;
    lines_[0].clear();
}

int CLog::Count() const {
    // Done in 64 bits so that maxLines_ + 1 cannot overflow an int. For example, first 1, current
    // 0 and 3 slots give (0 - 1 + 3) % 3 = 2 lines.
    const std::int64_t slots = static_cast<std::int64_t>(maxLines_) + 1;
    return static_cast<int>((current_ - first_ + slots) % slots);
}

std::size_t CLog::Slot(int i) const {
    const std::int64_t slots = static_cast<std::int64_t>(maxLines_) + 1;
    // Index i counts from the oldest kept line; with first 1 and 3 slots, i = 1 is slot 2.
    return static_cast<std::size_t>((first_ + static_cast<std::int64_t>(i)) % slots);
}

void CLog::CheckLineIndex(int i) const {
    if (i < 0 || i >= Count()) VRN_RAISE("Invalid line number");
}

int CLog::LineNumberAt(int i) const {
    VRN_TRY
        CheckLineIndex(i);
        return total_ + i - Count();
    VRN_CATCH("vrn::CLog::LineNumberAt")
}

const char* CLog::Line(int i) const {
    VRN_TRY
        CheckLineIndex(i);
        // The pointer is into the log's own storage, so its text changes once the ring reuses the
        // slot.
        return lines_[Slot(i)].c_str();
    VRN_CATCH("vrn::CLog::Line")
}

int CLog::LineLength(int i) const {
    VRN_TRY
        CheckLineIndex(i);
        return static_cast<int>(lines_[Slot(i)].size());
    VRN_CATCH("vrn::CLog::LineLength")
}

void CLog::AttachStream(CLogStream* stream) {
    VRN_TRY
        if (!stream) VRN_RAISE("Invalid parameter");
        // Both sides stay in step, so destroying either one detaches them.
        if (stream->log_ && stream->log_ != this) stream->log_->DetachStream(stream);
        // Attaching twice leaves the list unchanged.
        if (std::find(streams_.begin(), streams_.end(), stream) == streams_.end()) {
            streams_.push_back(stream);
        }
        stream->log_ = this;
    VRN_CATCH("vrn::CLog::AttachStream")
}

void CLog::DetachStream(CLogStream* stream) {
    VRN_TRY
        if (!stream) return;
        const auto it = std::find(streams_.begin(), streams_.end(), stream);
        if (it != streams_.end()) streams_.erase(it);
        // The back pointer is cleared only when it names this log, so detaching from a log the
        // stream is not attached to leaves its real link intact.
        if (stream->log_ == this) stream->log_ = nullptr;
    VRN_CATCH("vrn::CLog::DetachStream")
}

CLogStream::CLogStream() = default;

CLogStream::CLogStream(CLog* log) {
    VRN_TRY
        SetLog(log);
    VRN_CATCH("vrn::CLogStream::CLogStream")
}

CLogStream::~CLogStream() {
    VRN_TRY
        RemoveLog();
    VRN_DTOR_CATCH("vrn::CLogStream::~CLogStream")
}

void CLogStream::SetLog(CLog* log) {
    VRN_TRY
        RemoveLog();
        if (log) log->AttachStream(this);
    VRN_CATCH("vrn::CLogStream::SetLog")
}

void CLogStream::RemoveLog() {
    VRN_TRY
        if (log_) log_->DetachStream(this);
        log_ = nullptr;
    VRN_CATCH("vrn::CLogStream::RemoveLog")
}

}  // namespace vrn
