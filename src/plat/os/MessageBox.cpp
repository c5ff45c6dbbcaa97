/*
 * Reports a message on standard error and, when a display is available, also as an SDL message
 * box. The style picks the icon and the buttons, and the id of the pressed button maps back to an
 * answer.
 */
#include "plat/os/MessageBox.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace plat::os {

namespace {

bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    // An empty value counts as unset.
    return value != nullptr && value[0] != '\0';
}

}  // namespace

bool MessageBoxesShown() {
    // The opt-out variable wins over any display variable.
    if (EnvSet("KOVE_NO_MESSAGEBOX")) return false;
    return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

MessageBoxAnswer ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxStyle style) {
    // The text goes to standard error every time, box or not, so a run without a display still
    // records it.
    std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);

    const bool question = style == MessageBoxStyle::kYesNoQuestion;
    // Without a box, a question answers No and any other style answers OK, so a run without a
    // display never waits.
    if (!MessageBoxesShown()) return question ? MessageBoxAnswer::kNo : MessageBoxAnswer::kOk;

    Uint32 flags = SDL_MESSAGEBOX_WARNING;
    if (style == MessageBoxStyle::kOkError) flags = SDL_MESSAGEBOX_ERROR;
    if (question) flags = SDL_MESSAGEBOX_INFORMATION;

    const SDL_MessageBoxButtonData okButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"}};
    // Escape picks No. The ids 2 and 1 are what the switch below maps back to No and Yes.
    const SDL_MessageBoxButtonData yesNoButtons[] = {{SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 2, "No"},
                                                     {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"}};

    SDL_MessageBoxData data{};
    data.flags = flags;
    data.window = nullptr;
    data.title = caption.c_str();
    data.message = text.c_str();
    data.numbuttons = question ? 2 : 1;
    data.buttons = question ? yesNoButtons : okButtons;

    int pressed = -1;
    // A failure to show the box, or an id outside 0 to 2, gives kFailed.
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return MessageBoxAnswer::kFailed;
    switch (pressed) {
    case 0:
        return MessageBoxAnswer::kOk;
    case 1:
        return MessageBoxAnswer::kYes;
    case 2:
        return MessageBoxAnswer::kNo;
    default:
        return MessageBoxAnswer::kFailed;
    }
}

}  // namespace plat::os
