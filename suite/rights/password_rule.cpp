/*
 * Judges a proposed password by a chain of tests in which the first failure decides the answer.
 * check_password_rule runs the chain on private helpers and on first_unholdable_char, which also
 * serves alone to locate the refused character. Nothing is kept between calls.
 */
#include "suite/rights/password_rule.h"

#include "platform/charset.h"
#include "suite/rights/names.h"

#include <cstddef>

namespace rights {
namespace {

// Whether B starts a code point (is not a UTF-8 continuation byte).
bool starts_char(char b) {
    return (static_cast<unsigned char>(b) & 0xC0) != 0x80;
}

// ASCII only: the bytes of an accented letter pass unchanged, so "É" and "é" count as different.
char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

// True when S is one code point written again and again.
bool one_char_repeated(std::string_view s) {
    // The unit is the first code point with its continuation bytes. Eight times "é" is 16 bytes
    // with a unit of 2, so pairs of bytes are compared, not single ones.
    std::size_t first = 1;
    while (first < s.size() && !starts_char(s[first]))
        ++first;
    std::string_view unit = s.substr(0, first);
    if (unit.empty() || s.size() % unit.size() != 0)
        return false;
    for (std::size_t i = 0; i < s.size(); i += unit.size())
        if (s.substr(i, unit.size()) != unit)
            return false;
    return true;
}

} // namespace

std::size_t first_unholdable_char(std::string_view password) {
    std::size_t position = 0;
    for (std::size_t i = 0; i < password.size();) {
        ++position;
        char32_t cp = 0;
        auto len = platform::decode_utf8(password, i, cp);
        // A length of 0 means undecodable bytes; going on would leave i where it is and loop
        // forever.
        if (len == 0)
            return position;
        if (!survives_cp1252(cp))
            return position;
        i += len;
    }
    return 0;
}

PasswordRule check_password_rule(std::string_view user, std::string_view password) {
    // Testing the length first means an empty password is reported as TooShort and not by a later
    // test.
    if (utf8_length(password) < static_cast<std::size_t>(kMinPasswordChars))
        return PasswordRule::TooShort;
    if (same_ignoring_ascii_case(user, password))
        return PasswordRule::IsUserName;
    if (one_char_repeated(password))
        return PasswordRule::OneChar;
    if (first_unholdable_char(password) != 0)
        return PasswordRule::NotCp1252;
    return PasswordRule::Kept;
}

} // namespace rights
