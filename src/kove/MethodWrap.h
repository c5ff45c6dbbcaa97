// How every back-end method turns failures into CKovException, and how operations a
// back-end does not support end the program. Shared by all back-ends.
#pragma once

#include <string>

#include "kove/CKovException.h"

namespace kove {

// The call-stack entry of a method: className "::" method.
std::string CallStackEntry(const char* className, const char* method);

// Describes the foreign exception in flight for a back-end that knows its type: called
// inside a catch handler, it answers the exception's text on one line, or "" for a type
// it does not know.
using ExceptionDescriber = std::string (*)();
// Adds a describer that ReportReplacedException asks, in the order added; adding one
// twice keeps one.
void AddExceptionDescriber(ExceptionDescriber describer);
// The one-line text of the exception in flight: a describer's answer, a standard
// exception's what(), or "exception of unknown type".
std::string DescribeCurrentException();
// Called inside a catch handler where the exception is replaced by "Unknown exception":
// writes "Class::Method: Unknown exception replaces: <its text>" and a line feed to
// standard error, so the replaced text is not lost to the user.
void ReportReplacedException(const char* className, const char* method) noexcept;

// Runs body and answers what it answers. A CKovException leaving it gets the method's
// entry appended and is thrown on as a copy; any other exception is replaced by
// "Unknown exception" (file, line -1) carrying the same entry, and its own text goes
// to standard error (ReportReplacedException).
template <class Body>
decltype(auto) CallWrapped(const char* className, const char* method, const char* file, Body&& body) {
    try {
        return body();
    } catch (const CKovException& passing) {
        CKovException copy(passing);
        copy.AppendCallStack(CallStackEntry(className, method));
        throw copy;
    } catch (...) {
        ReportReplacedException(className, method);
        CKovException unknown("Unknown exception", file, -1);
        unknown.AppendCallStack(CallStackEntry(className, method));
        throw unknown;
    }
}

// Refuses an operation: raises the message as a CKovException (file, line), catches it
// at once, shows it in the error box and ends the process with exit code -1.
[[noreturn]] void RefuseOperation(const std::string& message, const char* file, int line);

}  // namespace kove

// Refusal at the calling line of the calling source file.
#define KOVE_REFUSE(message) ::kove::RefuseOperation((message), __FILE__, __LINE__)
