/*
 * Builds and reports the renderer's fatal exceptions. A constructor sets the message, file and
 * line, catch sites grow the call stack with AppendCallStack, and BoxText joins them into the text
 * that Show puts in a modal box. The helpers beside it format numbers and file names, show the
 * box, and report an exception caught in a destructor to standard error.
 */
#include "vrn/common/CFatalException.h"

#include <cstdio>
#include <exception>
#include <sstream>

#include "plat/os/MessageBox.h"

namespace vrn {

CFatalException::CFatalException(const char* message, const char* file, int line)
    : message_(message ? message : ""), file_(file ? file : ""), line_(line) {}

// Used by the catch-all handler: with last false the stack reads "name <- ", ready for callers
// further out to append theirs.
CFatalException::CFatalException(const char* file, const char* function, const char* detail)
    : message_("Unhandled Exception"), file_(file ? file : ""), line_(-1) {
    AppendCallStack(function, detail, false);
}

void CFatalException::AppendCallStack(const char* function, const char* detail, bool last) {
    callStack_ += function ? function : "";
    if (detail && detail[0] != '\0') {
        callStack_ += "[";
        callStack_ += detail;
        callStack_ += "]";
    }
    if (!last) callStack_ += " <- ";
}

std::string CFatalException::BoxText() const {
    // __FILE__ is a native path here; the box shows only the file's own name.
    std::string text = message_ + "\n\nFile: " + TextAfterLast(file_, "\\/");
    // A line of -1, as set by the catch-all constructor, leaves the line out; a file
    // "src/vrn/X.cpp" shows as "X.cpp".
    if (line_ >= 0) text += ",  Line: " + IntToString(line_);
    text += "\n\nCall stack: " + callStack_;
    return text;
}

void CFatalException::Show() const {
    SystemMessageBox(BoxText(), "Kov-Vantro: Exception", false);
}

const char* ErrorDetail() {
    return "";
}

// The body runs under VRN_TRY, so a failure inside the box call reaches the caller as a
// CFatalException carrying this function's name. No, or any answer other than OK and Yes, gives
// false.
bool SystemMessageBox(const std::string& text, const std::string& caption, bool question) {
    VRN_TRY
        const auto answer = plat::os::ShowMessageBox(
            caption, text,
            question ? plat::os::MessageBoxStyle::kYesNoQuestion : plat::os::MessageBoxStyle::kOkExclamation);
        return answer == plat::os::MessageBoxAnswer::kOk || answer == plat::os::MessageBoxAnswer::kYes;
    VRN_CATCH("vrn::SystemMessageBox")
}

std::string IntToString(int value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string TextAfterLast(const std::string& text, const std::string& characters) {
    const auto pos = text.find_last_of(characters);
    return pos == std::string::npos ? text : text.substr(pos + 1);
}

// throw; rethrows the exception being handled, so this must be called from inside a catch handler;
// with none active the language calls std::terminate.
void ReportDestructorFailure(const char* function) noexcept {
    try {
        throw;
    } catch (const CFatalException& e) {
        std::fprintf(stderr, "%s: %s (call stack: %s)\n", function, e.GetMessage().c_str(),
                     e.GetCallStack().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", function, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: unknown exception\n", function);
    }
}

}  // namespace vrn
