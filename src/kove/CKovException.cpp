/*
 * Builds an engine error's text and shows it: the message, the source file name without its
 * folders, the line only when known, then the call stack gathered while the exception passed
 * wrapped methods.
 */
#include "kove/CKovException.h"

#include "plat/os/MessageBox.h"

namespace kove {

namespace {

// The file name part of a path: what follows the last backslash or slash.
std::string FileNamePart(const std::string& path) {
    const std::string::size_type last = path.find_last_of("\\/");
    // For "src\kove/Mesh.cpp" the last separator is the slash, giving "Mesh.cpp"; a path without
    // any separator comes back whole.
    return last == std::string::npos ? path : path.substr(last + 1);
}

}  // namespace

CKovException::CKovException(const std::string& message, const std::string& file, int line)
    : message(message), file(file), line(line) {}

void CKovException::AppendCallStack(const std::string& entry) {
    callStack += entry;
    callStack += "<-";
}

std::string CKovException::BoxText() const {
    std::string text = message;
    text += "\nIn ";
    text += FileNamePart(file);
    if (line >= 0) {
        text += " at line ";
        text += std::to_string(line);
    }
    text += "\nCall stack: ";
    text += callStack;
    return text;
}

void CKovException::ShowErrorBox() const {
    plat::os::ShowMessageBox("Kov-Engine Error", BoxText(), plat::os::MessageBoxStyle::kOkError);
}

}  // namespace kove
