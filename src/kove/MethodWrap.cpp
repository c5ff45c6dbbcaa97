#include "kove/MethodWrap.h"

#include <cstdlib>

namespace kove {

std::string CallStackEntry(const char* className, const char* method) {
    std::string entry = className;
    entry += "::";
    entry += method;
    return entry;
}

void RefuseOperation(const std::string& message, const char* file, int line) {
    try {
        throw CKovException(message, file, line);
    } catch (const CKovException& refused) {
        refused.ShowErrorBox();
    }
    std::exit(-1);
}

}  // namespace kove
