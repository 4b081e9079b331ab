#pragma once
// The rule a new password must keep, for every program that sets one (the
// host's first run and sign-in window, kesto-admin user add and passwd): at
// least 8 characters, not the user's name, not one character repeated, and
// only characters that Windows-1252 holds unchanged (the suite's global
// carries the password in it).
// Characters are counted in UTF-8 code points, as the user typed them; the
// name is compared without regard to ASCII case. The caller words the
// refusal in its own language from the rule that failed.

#include "platform/export.h"

#include <cstddef>
#include <string_view>

namespace rights {

enum class PasswordRule {
    Kept,       // the password may be used
    TooShort,   // fewer than kMinPasswordChars characters
    IsUserName, // the user's name itself
    OneChar,    // one character, repeated
    NotCp1252,  // a character Windows-1252 cannot hold, or bytes that are not UTF-8
};

inline constexpr int kMinPasswordChars = 8;

// The first rule PASSWORD breaks for USER, in the order above; Kept when none.
KESTO_EXPORT PasswordRule check_password_rule(std::string_view user, std::string_view password);

// The 1-based position (in characters) of the first character of PASSWORD
// that Windows-1252 cannot hold unchanged, or 0 when there is none.
KESTO_EXPORT std::size_t first_unholdable_char(std::string_view password);

} // namespace rights
