// Linked into every test program: a test never shows a message box nor plays sound,
// also when it is run directly rather than through CTest. Tests that check these
// variables set their own values.
#include <cstdlib>

namespace {

const bool kQuiet = [] {
    setenv("KOVE_NO_MESSAGEBOX", "1", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    return true;
}();

}  // namespace
