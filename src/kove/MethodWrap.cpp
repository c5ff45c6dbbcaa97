/*
 * Keeps the list of exception describers and builds the texts and refusals used when wrapped
 * engine methods fail. DescribeCurrentException must run inside a catch handler: it asks each
 * describer in turn, then rethrows the exception in flight to read a standard what().
 */
#include "kove/MethodWrap.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <vector>

namespace kove {

namespace {

std::vector<ExceptionDescriber>& Describers() {
    // A function-local static, so describers added during other static initialization find the
    // list already built.
    static std::vector<ExceptionDescriber> describers;
    return describers;
}

}  // namespace

void AddExceptionDescriber(ExceptionDescriber describer) {
    std::vector<ExceptionDescriber>& describers = Describers();
    if (describer != nullptr &&
        std::find(describers.begin(), describers.end(), describer) == describers.end())
        describers.push_back(describer);
}

std::string DescribeCurrentException() {
    for (ExceptionDescriber describe : Describers()) {
        std::string text = describe();
        if (!text.empty()) return text;
    }
    try {
        // Rethrowing the active exception is how its type gets tested; outside a handler this
        // would call std::terminate.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "exception of unknown type";
    }
}

void ReportReplacedException(const char* className, const char* method) noexcept {
    try {
        std::cerr << CallStackEntry(className, method)
                  << ": Unknown exception replaces: " << DescribeCurrentException() << std::endl;
    } catch (...) {
    }
}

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
