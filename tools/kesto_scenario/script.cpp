/*
 * Splits a line of script text into tokens in one pass and reads whole numbers out of words. The
 * number parsers accept a text only when std::from_chars consumes all of it, so a number with
 * something after it is refused, not cut short.
 */
#include "tools/kesto_scenario/script.h"

#include <charconv>

namespace scenario {
namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

platform::Result<std::vector<Token>> tokenize(std::string_view text) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < text.size() && blank(text[i]))
        ++i;
    // Only the first non-blank character can start a comment; in `set A #1` the "#1" is an
    // ordinary word.
    if (i < text.size() && text[i] == '#')
        return out;
    while (i < text.size()) {
        if (blank(text[i])) {
            ++i;
            continue;
        }
        Token t;
        if (text[i] == '"') {
            // Keeps "5" apart from 5 for the commands, and lets "" give a token with empty text.
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                char c = text[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    t.text += c;
                    continue;
                }
                // A backslash as the last character leaves closed false, so the line is reported
                // as an unterminated string.
                if (i >= text.size())
                    break;
                char e = text[i++];
                if (e == '"' || e == '\\')
                    t.text += e;
                else if (e == 't')
                    t.text += '\t';
                else {
                    return platform::Error{platform::ErrorKind::Invalid,
                                           std::string("unknown escape \\") + e + " in a string"};
                }
            }
            if (!closed) {
                return platform::Error{platform::ErrorKind::Invalid, "unterminated string"};
            }
            // Refuses "a"b, which would otherwise become two tokens with no blank between them.
            if (i < text.size() && !blank(text[i])) {
                return platform::Error{platform::ErrorKind::Invalid,
                                       "a string must be followed by a blank"};
            }
        } else {
            while (i < text.size() && !blank(text[i])) {
                if (text[i] == '"') {
                    return platform::Error{platform::ErrorKind::Invalid, "a quote inside a word"};
                }
                t.text += text[i++];
            }
        }
        out.push_back(std::move(t));
    }
    return out;
}

std::optional<std::int64_t> parse_number(std::string_view text) {
    std::int64_t v = 0;
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        return std::nullopt;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // For "12x" end stops at the x; for 9223372036854775808, one above the largest value, ec is
    // set.
    if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return v;
}

std::optional<std::int64_t> parse_event_number(std::string_view text) {
    // "400h" is read as hexadecimal 400, which is 1024. A lone "h" is too short for this branch
    // and fails as a decimal.
    if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        std::string_view hex = text.substr(0, text.size() - 1);
        std::int64_t v = 0;
        auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
        // from_chars would take a minus sign in base 16 too, so "-10h" is refused here although
        // "-10" is a valid decimal. hex has at least one character, so front() is valid.
        if (ec != std::errc{} || end != hex.data() + hex.size() || hex.front() == '-')
            return std::nullopt;
        return v;
    }
    return parse_number(text);
}

} // namespace scenario
