/*
 * Records errors under the running procedure's name, and translates a window's title and control
 * texts when it opens. Translation pairs lie back to back in one string, each half ended by a zero
 * byte, so adding and lookup must agree on that layout.
 */
#include "platform/classes.h"

#include "platform/window.h"

namespace platform {

void ErrorClass::Report(int code, std::string_view message) {
    if (!status_)
        return;
    status_->last_error = code;
    std::string procedure = GetProcedureName();
    status_->last_message =
        procedure.empty() ? std::string(message) : procedure + ": " + std::string(message);
}

void TranslatorClass::AddTranslation(std::string_view from, std::string_view to) {
    phrases_.append(from);
    phrases_.push_back('\0');
    phrases_.append(to);
    phrases_.push_back('\0');
}

std::string TranslatorClass::TranslateString(std::string_view text) const {
    // The first matching pair wins. With "OK" and "Aceptar" stored first, i moves from 0 to 3 and
    // then to 11.
    std::size_t i = 0;
    while (i < phrases_.size()) {
        std::string_view from(phrases_.c_str() + i);
        i += from.size() + 1;
        std::string_view to(phrases_.c_str() + i);
        i += to.size() + 1;
        if (from == text)
            return std::string(to);
    }
    return std::string(text);
}

void TranslatorClass::window_opened(Window& window) {
    if (phrases_.empty())
        return;
    window.set_title(TranslateString(window.title()));
    for (const auto& c : window.definition().controls)
        window.set_text(c.id, TranslateString(window.text(c.id)));
}

} // namespace platform
