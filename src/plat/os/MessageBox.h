// The one message-box sink of the program.
#pragma once

#include <string>

namespace plat::os {

enum class MessageBoxStyle {
    kOkExclamation,  // OK button, exclamation icon
    kOkError,        // OK button, error icon
    kYesNoQuestion,  // Yes and No buttons, question icon
};

enum class MessageBoxAnswer { kOk, kYes, kNo, kFailed };

// Writes the caption and text to standard error, then shows a modal box when a
// display is there and KOVE_NO_MESSAGEBOX is unset or empty. Without a box an
// OK box answers kOk and a question answers kNo.
MessageBoxAnswer ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxStyle style);

// True when ShowMessageBox would show a real box.
bool MessageBoxesShown();

}  // namespace plat::os
