#pragma once
// Message boxes: a question with a text, caption, icon and buttons. The call
// blocks the calling thread until the display answers with the chosen button.

#include "platform/export.h"
#include <cstdint>
#include <string>

namespace platform {

enum Button : std::uint32_t {
    ButtonNone = 0,
    ButtonOk = 1,
    ButtonYes = 2,
    ButtonNo = 4,
    ButtonAbort = 8,
    ButtonRetry = 16,
    ButtonIgnore = 32,
    ButtonCancel = 64,
};

enum class Icon : std::uint8_t { None, Application, Hand, Question, Exclamation, Asterisk };
KESTO_EXPORT const char* icon_name(Icon icon);                // "question", "exclamation", ...
KESTO_EXPORT std::string buttons_name(std::uint32_t buttons); // "yes,no"
KESTO_EXPORT const char* button_name(std::uint32_t button);   // "yes", "none"

struct MessageBox {
    std::string text;    // Windows-1252; a '|' starts a new line
    std::string caption; // Windows-1252
    Icon icon = Icon::None;
    std::uint32_t buttons = ButtonOk;
    std::uint32_t default_button = ButtonNone;
    std::int32_t extra = 0; // passed through to the display as given
};

// Shows the box for the calling thread's window (if any) and returns the button chosen.
KESTO_EXPORT Button message(const MessageBox& box);

} // namespace platform
