// The one exception the engine interface raises.
//
// Thrown by value and caught by reference. Every wrapped engine method that it
// passes appends "Class::Method<-" to callStack and throws a copy on.
#pragma once

#include <string>

namespace kove {

class CKovException {
public:
    // callStack starts empty; line -1 means the line is unknown.
    CKovException(const std::string& message, const std::string& file, int line);

    // callStack += entry + "<-".
    void AppendCallStack(const std::string& entry);

    // The text of the error box: the message, "\nIn " and the file name (the part of
    // file after its last path separator), " at line " and the line when line >= 0,
    // then "\nCall stack: " and callStack as it stands.
    std::string BoxText() const;

    // Shows BoxText in the "Kov-Engine Error" box (always written to standard error
    // too) and returns when the box is closed.
    void ShowErrorBox() const;

    std::string message;
    std::string file;
    int line;
    std::string callStack;
};

}  // namespace kove
