#include "plat/os/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using plat::os::MessageBoxAnswer;
using plat::os::MessageBoxStyle;

// Sets or unsets an environment variable for the life of the object, then puts
// back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A real box only with a display and without KOVE_NO_MESSAGEBOX: anything else
// would block a test run or a headless machine.
TEST(MessageBox, RealBoxOnlyWithADisplayAndNotSwitchedOff) {
    struct Case {
        const char* name;
        std::optional<std::string> noBox, display, wayland;
        bool shown;
    };
    const std::optional<std::string> unset;
    const Case cases[] = {
        {"X display", unset, ":0", unset, true},
        {"Wayland display", unset, unset, "wayland-0", true},
        {"switched off", "1", ":0", "wayland-0", false},
        {"switched off by any value", "0", ":0", unset, false},
        {"empty switch counts as unset", "", ":0", unset, true},
        {"no display", unset, unset, unset, false},
        {"empty display names", unset, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv noBox("KOVE_NO_MESSAGEBOX", c.noBox);
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(plat::os::MessageBoxesShown(), c.shown);
    }
}

// Without a box the caption and text still reach standard error, and each style
// gets the answer of a user who could not agree.
TEST(MessageBox, WithoutABoxWritesToStandardErrorAndAnswers) {
    struct Case {
        MessageBoxStyle style;
        MessageBoxAnswer answer;
    };
    const Case cases[] = {
        {MessageBoxStyle::kOkExclamation, MessageBoxAnswer::kOk},
        {MessageBoxStyle::kOkError, MessageBoxAnswer::kOk},
        {MessageBoxStyle::kYesNoQuestion, MessageBoxAnswer::kNo},
    };
    ScopedEnv noBox("KOVE_NO_MESSAGEBOX", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        testing::internal::CaptureStderr();
        const MessageBoxAnswer answer =
            plat::os::ShowMessageBox("Kov-Vantro: Exception", "line one\n\nline two", c.style);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(err, "Kov-Vantro: Exception\nline one\n\nline two\n");
    }
}

}  // namespace
