// The renderer's exceptions and the catch-and-append convention.
//
// Every renderer operation that can fail wraps its body in VRN_TRY / VRN_CATCH(name):
// a passing CFatalException gets the qualified name and " <- " appended to its call
// stack, a CErrorException passes unchanged, and any other exception becomes a
// CFatalException "Unhandled Exception" (line -1) whose call stack starts with the name.
#pragma once

#include <string>

namespace vrn {

class CFatalException {
public:
    CFatalException(const char* message, const char* file, int line);
    // "Unhandled Exception" with line -1, the call stack starting with function.
    CFatalException(const char* file, const char* function, const char* detail);

    // call stack += function ["[" detail "]"] [" <- " unless last]
    void AppendCallStack(const char* function, const char* detail, bool last);

    // The text of the exception box: message, file name, line, call stack.
    std::string BoxText() const;
    // Shows BoxText in the "Kov-Vantro: Exception" box.
    void Show() const;

    const std::string& GetMessage() const { return message_; }
    const std::string& GetFile() const { return file_; }
    int GetLine() const { return line_; }
    const std::string& GetCallStack() const { return callStack_; }

private:
    std::string message_;
    std::string file_;
    int line_;
    std::string callStack_;
};

// A shader file the renderer cannot draw with: missing, no regular file, not
// compiling, or not linking with the file it is drawn with. The message names the file
// or both files of the pair, so that a program can say which.
class CShaderFileException : public CFatalException {
public:
    using CFatalException::CFatalException;
};

// Carries a result code out of a constructor that must fail softly.
class CErrorException {
public:
    explicit CErrorException(int code) : code_(code) {}
    int GetErrorCode() const { return code_; }

private:
    int code_;
};

// The detail passed by every raise and catch site: always empty.
const char* ErrorDetail();

// Modal box: Yes/No with a question icon when question is true, else OK with an
// exclamation icon. True when the answer is OK or Yes.
bool SystemMessageBox(const std::string& text, const std::string& caption, bool question);

std::string IntToString(int value);

// The part of text after the last occurrence of any of characters, or all of it.
std::string TextAfterLast(const std::string& text, const std::string& characters);

// Called from a destructor's catch-all: reports the exception in flight to
// standard error instead of letting it leave the destructor.
void ReportDestructorFailure(const char* function) noexcept;

}  // namespace vrn

#define VRN_RAISE(message) throw ::vrn::CFatalException((message), __FILE__, __LINE__)

#define VRN_TRY try {
// The handlers alone, for function-try-blocks (constructors whose initialisers may throw).
#define VRN_CATCH_HANDLERS(name)                                              \
    catch (::vrn::CFatalException & vrnFatal_) {                              \
        vrnFatal_.AppendCallStack((name), ::vrn::ErrorDetail(), false);       \
        throw;                                                                \
    }                                                                         \
    catch (const ::vrn::CErrorException&) {                                   \
        throw;                                                                \
    }                                                                         \
    catch (...) {                                                             \
        throw ::vrn::CFatalException(__FILE__, (name), ::vrn::ErrorDetail()); \
    }
#define VRN_CATCH(name) \
    }                   \
    VRN_CATCH_HANDLERS(name)

// Destructor form: never lets an exception out.
#define VRN_DTOR_CATCH(name)                  \
    }                                         \
    catch (...) {                             \
        ::vrn::ReportDestructorFailure(name); \
    }
