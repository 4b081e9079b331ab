#include "suite/rights/names.h"

#include "platform/charset.h"

namespace rights {
namespace {

// The same upper-casing as the suite's Windows-1252 fields, on code points.
char32_t upper(char32_t cp) {
    if (cp >= 'a' && cp <= 'z')
        return cp - 32;
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) // à..þ except ÷
        return cp - 32;
    switch (cp) {
    case 0x0161:
        return 0x0160; // š Š
    case 0x0153:
        return 0x0152; // œ Œ
    case 0x017E:
        return 0x017D; // ž Ž
    case 0x00FF:
        return 0x0178; // ÿ Ÿ
    default:
        return cp;
    }
}

} // namespace

std::string_view trim_trailing_blanks(std::string_view text) {
    auto end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

std::string name_key(std::string_view utf8) {
    utf8 = trim_trailing_blanks(utf8);
    std::string key;
    key.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            key += static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
            ++i;
            continue;
        }
        char32_t cp = 0;
        auto len = platform::decode_utf8(utf8, i, cp);
        if (len == 0) {
            key += utf8[i++];
            continue;
        }
        platform::append_utf8(key, upper(cp));
        i += len;
    }
    return key;
}

std::size_t utf8_length(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

std::size_t max_length(NameKind kind) {
    switch (kind) {
    case NameKind::User:
        return 64;
    case NameKind::Group:
        return 4;
    case NameKind::Company:
        return 64;
    case NameKind::Application:
        return 12;
    case NameKind::Procedure:
        return 25;
    case NameKind::Control:
        return 41;
    }
    return 0;
}

namespace {

const char* noun(NameKind kind) {
    switch (kind) {
    case NameKind::User:
        return "user name";
    case NameKind::Group:
        return "group";
    case NameKind::Company:
        return "company";
    case NameKind::Application:
        return "application code";
    case NameKind::Procedure:
        return "procedure name";
    case NameKind::Control:
        return "control name";
    }
    return "name";
}

} // namespace

namespace {

enum class TextFault { None, NotUtf8, Control };

TextFault text_fault(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        auto len = platform::decode_utf8(text, i, cp);
        if (len == 0)
            return TextFault::NotUtf8;
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            return TextFault::Control;
        i += len;
    }
    return TextFault::None;
}

} // namespace

bool is_printable_text(std::string_view utf8) {
    return text_fault(utf8) == TextFault::None;
}

std::optional<std::string> name_problem(NameKind kind, std::string_view name) {
    std::string what = noun(kind);
    switch (text_fault(name)) {
    case TextFault::NotUtf8:
        return what + " is not valid UTF-8";
    case TextFault::Control:
        return what + " contains a control character";
    case TextFault::None:
        break;
    }
    auto trimmed = trim_trailing_blanks(name);
    if (trimmed.empty() && kind != NameKind::Company)
        return what + " is empty";
    auto length = utf8_length(trimmed);
    if (length > max_length(kind))
        return what + " \"" + std::string(trimmed) + "\" is longer than " +
               std::to_string(max_length(kind)) + " characters";
    return std::nullopt;
}

} // namespace rights
