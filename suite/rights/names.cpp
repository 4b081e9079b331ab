#include "suite/rights/names.h"

#include <cstdint>

namespace rights {
namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 if malformed.
std::size_t decode(std::string_view text, std::size_t i, std::uint32_t& cp) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (i + len > text.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0;
    return len;
}

void encode(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The same upper-casing as the suite's Windows-1252 fields, on code points.
std::uint32_t upper(std::uint32_t cp) {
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
        std::uint32_t cp = 0;
        auto len = decode(utf8, i, cp);
        if (len == 0) {
            key += utf8[i++];
            continue;
        }
        encode(key, upper(cp));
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
        std::uint32_t cp = 0;
        auto len = decode(text, i, cp);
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
