// Linked into every test program: a test never shows a message box nor plays sound,
// also when it is run directly rather than through CTest. Tests that check these
// variables set their own values.
//
// It also names the exception that leaves a test. GoogleTest reports one that does not
// derive from std::exception as "Unknown C++ exception"; the engine's and the
// renderer's exceptions do not. GoogleTest reports that failure from inside its
// catch-all handler, so a listener told of the failure can still look at the exception
// and print its message, place and call stack beside the report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>

#include "kove/CKovException.h"
#include "vrn/common/CFatalException.h"

namespace {

const bool kQuiet = [] {
    setenv("KOVE_NO_MESSAGEBOX", "1", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    return true;
}();

// What the exception being handled is, or empty when it is none of the project's own.
std::string DescribeCurrentException() {
    const std::exception_ptr current = std::current_exception();
    if (!current) return {};
    std::ostringstream text;
    try {
        std::rethrow_exception(current);
    } catch (const kove::CKovException& e) {
        text << "kove::CKovException: " << e.message << "\nIn " << e.file;
        if (e.line >= 0) text << " at line " << e.line;
        text << "\nCall stack: " << e.callStack;
    } catch (const vrn::CFatalException& e) {
        text << "vrn::CFatalException: " << e.GetMessage() << "\nIn " << e.GetFile();
        if (e.GetLine() >= 0) text << " at line " << e.GetLine();
        text << "\nCall stack: " << e.GetCallStack();
    } catch (const vrn::CErrorException& e) {
        text << "vrn::CErrorException with code " << e.GetErrorCode();
    } catch (...) {
    }
    return text.str();
}

class ExceptionPrinter : public testing::EmptyTestEventListener {
public:
    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (!result.failed()) return;
        const std::string summary = result.message();
        if (summary.find("Unknown C++ exception") == std::string::npos) return;
        const std::string description = DescribeCurrentException();
        if (description.empty()) return;
        std::cout << "The exception is " << description << std::endl;
    }
};

const bool kExceptionsNamed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ExceptionPrinter);
    return true;
}();

}  // namespace
