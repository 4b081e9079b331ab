#include "platform/language.h"

#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

// "es_ES.UTF-8@euro" -> "es"; "C", "POSIX" and "C.UTF-8" -> "".
std::string language_of(std::string_view locale) {
    std::string_view code = locale.substr(0, locale.find_first_of("_.@"));
    if (code.empty() || code == "C" || code == "POSIX")
        return {};
    std::string out;
    for (char c : code)
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return out;
}

} // namespace

std::string locale_language() {
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string_view first(list);
        first = first.substr(0, first.find(':'));
        if (std::string code = language_of(first); !code.empty())
            return code;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name); v && *v)
            return language_of(v);
    return {};
}

bool spanish_wanted() {
    std::string code = locale_language();
    return code.empty() || code == "es";
}

} // namespace platform
