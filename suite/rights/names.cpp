/*
 * Compares, checks and prints the names the rights store uses. name_key makes the form that
 * lookups compare, while name_fault walks a name character by character and returns the first
 * fault with its place. name_problem words that fault as a sentence, and unusable_name_line wraps
 * the sentence for a refused sign-in. The walks share one pattern: decode_utf8 gives a length,
 * where 0 means a byte that is not UTF-8, and the index advances by it.
 */
#include "suite/rights/names.h"
#include "suite/rights/wording.h"

#include "platform/charset.h"

#include <cstdio>

namespace rights {
namespace {

// The same upper-casing as the suite's Windows-1252 fields, on code points.
char32_t upper(char32_t cp) {
    if (cp >= 'a' && cp <= 'z')
        return cp - 32;
    // These letters lie 32 above their capitals, as ASCII ones do: é 0xE9 becomes É 0xC9. Without
    // the exception, ÷ 0xF7 would turn into × 0xD7.
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) // à..þ except ÷
        return cp - 32;
    // The capitals of these four do not lie 32 below, so each pair is written out.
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

// The result is a view into TEXT and is valid only as long as the caller's characters are.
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
        // Plain ASCII is upper-cased in place without decoding.
        if (b < 0x80) {
            key += static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
            ++i;
            continue;
        }
        char32_t cp = 0;
        auto len = platform::decode_utf8(utf8, i, cp);
        // Copying one byte and stepping past it keeps the loop moving over invalid input.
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
    // Bytes of the form 10xxxxxx continue a character and are not counted: "ñu" is C3 B1 75, three
    // bytes but two characters.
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
    // A kind outside the enum gets width 0, so name_fault finds every nonblank name too long for
    // it.
    return 0;
}

namespace {

const char* noun(NameKind kind) {
    switch (kind) {
    case NameKind::User:
        return tr("user name");
    case NameKind::Group:
        return tr("group");
    case NameKind::Company:
        return tr("company");
    case NameKind::Application:
        return tr("application code");
    case NameKind::Procedure:
        return tr("procedure name");
    case NameKind::Control:
        return tr("control name");
    }
    return tr("name");
}

} // namespace

namespace {

enum class TextFault { None, NotUtf8, Control };

bool is_control(char32_t cp) {
    // The ASCII controls, then DEL (0x7F) together with the C1 controls up to 0x9F.
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
}

TextFault text_fault(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        auto len = platform::decode_utf8(text, i, cp);
        if (len == 0)
            return TextFault::NotUtf8;
        if (is_control(cp))
            return TextFault::Control;
        i += len;
    }
    return TextFault::None;
}

// Characters that show as nothing or as another character.
bool is_invisible(char32_t cp) {
    return cp == 0x00A0 || cp == 0x00AD || cp == 0x034F || cp == 0x061C || cp == 0x115F ||
           cp == 0x1160 || cp == 0x17B4 || cp == 0x17B5 || cp == 0x180E ||
           (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
           (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 || cp == 0x3164 ||
           (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF || cp == 0xFFA0 ||
           (cp >= 0xFFF0 && cp <= 0xFFF8) || (cp >= 0xE0000 && cp <= 0xE0FFF);
}

bool is_combining(char32_t cp) {
    return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
           (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
           (cp >= 0xFE20 && cp <= 0xFE2F);
}

} // namespace

// Converts there and back and compares the bytes, so a character that the conversion replaces or
// drops fails the test.
bool survives_cp1252(char32_t cp) {
    std::string one;
    platform::append_utf8(one, cp);
    return platform::cp1252_to_utf8(platform::utf8_to_cp1252(one)) == one;
}

bool is_printable_text(std::string_view utf8) {
    return text_fault(utf8) == TextFault::None;
}

std::optional<NameFault> name_fault(NameKind kind, std::string_view name) {
    // Counts characters while i counts bytes. For ñ followed by a stray 0xFF the fault reports
    // byte 3, though it would be the second character.
    std::size_t position = 0;
    for (std::size_t i = 0; i < name.size();) {
        ++position;
        char32_t cp = 0;
        auto len = platform::decode_utf8(name, i, cp);
        if (len == 0)
            return NameFault{NameFault::NotUtf8, static_cast<unsigned char>(name[i]), i + 1};
        i += len;
        // The order of these tests decides which fault is named. A combining accent such as U+0301
        // has no place in Windows-1252 either, but is caught earlier under its more exact name.
        // The no-break space does exist in Windows-1252, so only the invisible test stops it.
        if (is_control(cp))
            return NameFault{NameFault::Control, cp, position};
        if (cp == ',')
            return NameFault{NameFault::Comma, cp, position};
        if (is_invisible(cp))
            return NameFault{NameFault::Invisible, cp, position};
        if (is_combining(cp))
            return NameFault{NameFault::Combining, cp, position};
        if (!survives_cp1252(cp))
            return NameFault{NameFault::NotCp1252, cp, position};
    }
    // Emptiness and length are judged without trailing blanks, so padding never makes a name too
    // long. The loop has already proved the text valid UTF-8, which utf8_length needs.
    auto trimmed = trim_trailing_blanks(name);
    if (trimmed.empty() && kind != NameKind::Company)
        return NameFault{NameFault::Empty};
    if (utf8_length(trimmed) > max_length(kind))
        return NameFault{NameFault::TooLong, 0, max_length(kind) + 1};
    return std::nullopt;
}

std::string character_code(const NameFault& fault) {
    char buf[24];
    if (fault.kind == NameFault::NotUtf8)
        std::snprintf(buf, sizeof buf, tr("byte 0x%02X"), static_cast<unsigned>(fault.character));
    else
        std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(fault.character));
    return buf;
}

namespace {

// Appends TEXT to OUT with its control characters and stray bytes as \xNN,
// and, when QUOTE, a backslash before '"' and '\\'.
void append_escaped(std::string& out, std::string_view text, bool quote) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        auto len = platform::decode_utf8(text, i, cp);
        if (len == 0 || is_control(cp)) {
            // A control character is written byte by byte, so U+0085 comes out as \xC2\x85; an
            // undecodable byte counts as a length of 1.
            for (std::size_t k = 0; k < (len ? len : 1); ++k) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X",
                              static_cast<unsigned>(static_cast<unsigned char>(text[i + k])));
                out += buf;
            }
            i += len ? len : 1;
            continue;
        }
        // Escaping the backslash too keeps a typed \x41 distinct, inside quotes, from an escape
        // written here.
        if (quote && (cp == '"' || cp == '\\'))
            out += '\\';
        out.append(text.substr(i, len));
        i += len;
    }
}

} // namespace

std::string quoted_for_message(std::string_view text) {
    std::string out = "\"";
    append_escaped(out, text, true);
    out += '"';
    return out;
}

// Adds no quotes and leaves backslashes as they are, so a backslash in the text looks the same as
// one that starts an escape.
std::string escaped_controls(std::string_view text) {
    std::string out;
    append_escaped(out, text, false);
    return out;
}

std::optional<std::string> name_problem(NameKind kind, std::string_view name) {
    auto fault = name_fault(kind, name);
    if (!fault)
        return std::nullopt;
    // All the parts are prepared before the switch, though not every sentence uses them: an empty
    // name needs only the noun.
    const std::string what = noun(kind);
    const std::string quoted = quoted_for_message(name);
    const std::string at = std::to_string(fault->position);
    const std::string code = character_code(*fault);
    switch (fault->kind) {
    case NameFault::NotUtf8:
        return tr("%1 %2 is not valid UTF-8: %3 at byte %4", {what, quoted, code, at});
    case NameFault::Control:
        return tr("%1 %2 holds the control character %3 at character %4", {what, quoted, code, at});
    case NameFault::Comma:
        return tr("%1 %2 holds a comma at character %3", {what, quoted, at});
    case NameFault::Invisible:
        return tr("%1 %2 holds the invisible or look-alike character %3 at character %4",
                  {what, quoted, code, at});
    case NameFault::Combining:
        return tr("%1 %2 holds the combining mark %3 at character %4", {what, quoted, code, at});
    case NameFault::NotCp1252:
        return tr("%1 %2 holds %3 at character %4, which the suite cannot hold",
                  {what, quoted, code, at});
    case NameFault::Empty:
        return tr("%1 is empty", {what});
    case NameFault::TooLong:
        // Gives the limit itself, not the fault's position, which is one more.
        return tr("%1 %2 is longer than %3 characters",
                  {what, quoted, std::to_string(max_length(kind))});
    }
    return tr("%1 %2 cannot be used", {what, quoted});
}

std::optional<std::string> unusable_name_line(std::string_view user) {
    auto problem = name_problem(NameKind::User, user);
    if (!problem)
        return std::nullopt;
    // The problem already begins with the noun for a user name, so the sentence puts only "the"
    // before it.
    return tr("user %1 cannot sign in: the %2; an administrator must rename the user "
              "(kesto-admin user remove, then user add under a name the suite can hold)",
              {quoted_for_message(user), *problem});
}

} // namespace rights
