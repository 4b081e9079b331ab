/*
 * Converts text between UTF-8 and Windows-1252, and upper-cases, trims and compares names. Both
 * conversions go character by character through a code point and share the kHigh table, since the
 * two sets agree outside 0x80..0x9F. What cannot be converted becomes '?', so a conversion does
 * not fail but may lose text. The case functions work on single bytes and need Windows-1252, not
 * UTF-8.
 */
#include "platform/charset.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// Unicode code points of bytes 0x80..0x9F in Windows-1252; 0 where undefined.
constexpr std::array<std::uint16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// U+2122 stands at index 25 of kHigh and so becomes 0x99. The control codes U+0080..U+009F are not
// in the table and give '?'.
char from_code_point(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] != 0 && kHigh[i] == cp)
            return static_cast<char>(0x80 + i);
    return '?';
}

} // namespace

// Returns the number of bytes read, or 0 when the sequence is malformed or cut short; cp may then
// hold a partial value. `at` must lie inside the text. For E2 82 AC, cp goes 0x2, 0x82, 0x20AC,
// and the result is 3.
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& cp) {
    auto b = static_cast<unsigned char>(text[at]);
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
    if (at + len > text.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(text[at + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms and surrogates are malformed, not characters.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by length: C0 80 decodes to 0 in two bytes, below 0x80, and is refused.
    if (cp < kMin[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0;
    return len;
}

// Takes cp as a valid code point and does not check it.
void append_utf8(std::string& out, char32_t cp) {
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

std::string utf8_to_cp1252(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        char32_t cp = 0;
        if (auto len = decode_utf8(in, i, cp)) {
            out += from_code_point(cp);
            i += len;
            continue;
        }
        // One '?' for a malformed sequence: a lead byte takes its
        // continuation bytes with it, a stray byte stands alone.
        out += '?';
        auto lead = static_cast<unsigned char>(in[i]);
        ++i;
        // E2 82 41 thus gives "?A": the 41 is no continuation byte and is kept.
        if (lead >= 0xC0 && lead < 0xF8)
            while (i < in.size() && (static_cast<unsigned char>(in[i]) & 0xC0) == 0x80)
                ++i;
    }
    return out;
}

std::string cp1252_to_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size() + in.size() / 4);
    for (char c : in) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b < 0xA0) {
            auto cp = kHigh[b - 0x80];
            // Undefined bytes such as 0x81 have a 0 in the table.
            append_utf8(out, cp ? cp : '?');
        } else {
            append_utf8(out, b);
        }
    }
    return out;
}

char upper_cp1252(char c) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z')
        return static_cast<char>(b - 32);
    // 0xFF is left out because its capital is 0x9F, not 0xDF; ÷ because 32 below it is ×, which is
    // no letter.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) // à..þ except ÷
        return static_cast<char>(b - 32);
    switch (b) {
    case 0x9A:
        return static_cast<char>(0x8A); // š Š
    case 0x9C:
        return static_cast<char>(0x8C); // œ Œ
    case 0x9E:
        return static_cast<char>(0x8E); // ž Ž
    case 0xFF:
        return static_cast<char>(0x9F); // ÿ Ÿ
    default:
        return c;
    }
}

// Built once, at the first call; index it with an unsigned byte, as a plain char may be negative.
const std::array<char, 256>& upper_table() {
    static const auto table = [] {
        std::array<char, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[static_cast<std::size_t>(b)] = upper_cp1252(static_cast<char>(b));
        return t;
    }();
    return table;
}

std::string upper(std::string_view text) {
    const auto& up = upper_table();
    std::string out(text);
    for (char& c : out)
        c = up[static_cast<unsigned char>(c)];
    return out;
}

// The result points into the caller's text and lives no longer than it. Only spaces are cut, not
// tabs.
std::string_view trim_right(std::string_view text) {
    // Fields are mostly blank at their end: look at eight bytes at a time.
    static constexpr char blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::size_t n = text.size();
    // With 20 bytes of which 11 are trailing blanks, this goes from 20 to 12 and the loop below
    // ends at 9.
    while (n >= 8 && std::memcmp(text.data() + n - 8, blanks, 8) == 0)
        n -= 8;
    while (n > 0 && text[n - 1] == ' ')
        --n;
    return text.substr(0, n);
}

std::string trimmed(std::string_view text) {
    return std::string(trim_right(text));
}

// Case and trailing blanks do not count, so "acc  " equals "ACC"; leading blanks do.
bool same_name(std::string_view a, std::string_view b) {
    a = trim_right(a);
    b = trim_right(b);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_cp1252(a[i]) != upper_cp1252(b[i]))
            return false;
    return true;
}

} // namespace platform
