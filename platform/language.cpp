/*
 * Works out a language code from the environment and turns message ids into finished texts. Each
 * locale string goes through language_of; text_language narrows the result to "es" or "en", and
 * use_language_for_gettext writes that choice back to LANGUAGE, so later calls here read it in
 * turn. Texts take a separate path: text() applies the stored translation function, if one is set,
 * and then fills in the arguments.
 */
#include "platform/language.h"

#include <atomic>

#include <clocale>
#include <cstdlib>
#include <cstring>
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
        // An entry that names no language, as in "C" or ":en", falls through to the locale
        // variables.
        if (std::string code = language_of(first); !code.empty())
            return code;
    }
    // The first variable that is set decides even if it names none: LC_ALL=C with LANG=en_US gives
    // "".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name); v && *v)
            return language_of(v);
    return {};
}

std::string text_language() {
    // LANGUAGE is the user's list of preferences: the first of ours in it.
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string_view rest(list);
        bool names_one = false;
        while (!rest.empty()) {
            std::size_t end = rest.find(':');
            std::string code = language_of(rest.substr(0, end));
            if (code == "es" || code == "en")
                return code;
            // "ca:fr" ends as "es" without a look at LANG, while "C" alone leaves the decision to
            // the locale.
            names_one = names_one || !code.empty();
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        }
        if (names_one)
            return "es";
    }
    return locale_language() == "en" ? "en" : "es";
}

bool spanish_wanted() {
    return text_language() == "es";
}

void use_language_for_gettext() {
    std::string language = text_language();
    setenv("LANGUAGE", language.c_str(), 1);
    // Null means the environment names a locale that is not installed.
    const char* messages = std::setlocale(LC_MESSAGES, "");
    if (messages == nullptr || std::strcmp(messages, "C") == 0 ||
        std::strcmp(messages, "POSIX") == 0)
        std::setlocale(LC_MESSAGES, "C.UTF-8");
}

std::string substituted(std::string_view text, std::initializer_list<std::string_view> args) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // One digit only: "%10" is argument 1 followed by "0".
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            auto n = static_cast<std::size_t>(text[i + 1] - '1');
            if (n < args.size()) {
                // Inserted text is not scanned again, so a "%2" inside an argument stays.
                out += *(args.begin() + n);
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

namespace {

std::atomic<Translation> g_translation{nullptr};

} // namespace

void set_translation(Translation translation) {
    g_translation = translation;
}

std::string text(const char* msgid, std::initializer_list<std::string_view> args) {
    // Loaded once, so the test and the call see the same function.
    Translation translate = g_translation;
    return substituted(translate ? translate(msgid) : msgid, args);
}

} // namespace platform
