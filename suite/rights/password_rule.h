#pragma once
// The rule a new password must keep, for every program that sets one (the
// host's first run and sign-in window, kesto-admin user add and passwd): at
// least 8 characters, not the user's name, and not one character repeated.
// Characters are counted in UTF-8 code points, as the user typed them; the
// name is compared without regard to ASCII case. The caller words the
// refusal in its own language from the rule that failed.

#include "platform/export.h"

#include <string_view>

namespace rights {

enum class PasswordRule {
    Kept,       // the password may be used
    TooShort,   // fewer than kMinPasswordChars characters
    IsUserName, // the user's name itself
    OneChar,    // one character, repeated
};

inline constexpr int kMinPasswordChars = 8;

// The first rule PASSWORD breaks for USER, in the order above; Kept when none.
KESTO_EXPORT PasswordRule check_password_rule(std::string_view user, std::string_view password);

} // namespace rights
