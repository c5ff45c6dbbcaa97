/*
 * Passes the engine's path, console, display and error-box calls straight on to the platform
 * layer, adding nothing but the message box style.
 */
#include "kove/KoveSystem.h"

#include "plat/os/Console.h"
#include "plat/os/FileSystem.h"
#include "plat/os/MessageBox.h"
#include "plat/os/Video.h"

namespace kove {

std::string NativePath(const std::string& path) {
    return plat::os::NativePath(path);
}

bool ConsoleKeyHit() {
    return plat::os::ConsoleKeyHit();
}

bool ConsoleIsTerminal() {
    return plat::os::ConsoleIsTerminal();
}

bool DisplayThere(std::string& reason) {
    return plat::os::DisplayThere(reason);
}

// Always the OK-with-error-icon style, the same one CKovException's box uses.
void ShowErrorMessage(const std::string& caption, const std::string& text) {
    plat::os::ShowMessageBox(caption, text, plat::os::MessageBoxStyle::kOkError);
}

}  // namespace kove
