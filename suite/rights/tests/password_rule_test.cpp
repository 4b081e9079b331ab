/*
 * Runs check_password_rule over a table of user names, passwords and expected results, then checks
 * where first_unholdable_char finds the first character that cannot be held. Rows that break two
 * rules at once fix the order of the checks: length first, then the user's name, then one repeated
 * character.
 */
#include "suite/rights/password_rule.h"

#include <gtest/gtest.h>

namespace {

using rights::PasswordRule;

TEST(PasswordRule, EachRuleAndItsOrder) {
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        PasswordRule expected;
    };
    // In the row with \xff the escape ends at the "s", which is no hex digit; a letter from a to f
    // there would become part of it.
    const Case cases[] = {
        {"empty", "ana", "", PasswordRule::TooShort},
        {"five characters", "ana", "abcde", PasswordRule::TooShort},
        {"seven characters", "ana", "abcdefg", PasswordRule::TooShort},
        // Eight bytes but five characters: characters are counted, not bytes.
        {"accents count once", "ana", "ñáéab", PasswordRule::TooShort},
        {"eight characters", "ana", "abcdefgh", PasswordRule::Kept},
        {"eight with accents", "ana", "ñandúes1", PasswordRule::Kept},
        {"the user's name", "administrador", "administrador", PasswordRule::IsUserName},
        {"the name in other case", "Contable1", "cONTABLE1", PasswordRule::IsUserName},
        {"the name inside a longer one", "contable", "contable2025", PasswordRule::Kept},
        {"one letter repeated", "ana", "aaaaaaaa", PasswordRule::OneChar},
        {"one accented letter repeated", "ana", "ññññññññ", PasswordRule::OneChar},
        {"one blank repeated", "ana", "          ", PasswordRule::OneChar},
        {"two letters alternating", "ana", "abababab", PasswordRule::Kept},
        {"repeated but one differs", "ana", "aaaaaaab", PasswordRule::Kept},
        // Too short wins over the others: the first rule broken is named.
        {"short and repeated", "ana", "aaa", PasswordRule::TooShort},
        {"name of repeats", "aaaaaaaa", "aaaaaaaa", PasswordRule::IsUserName},
        // The suite's global would hold '?' in its place.
        {"a check mark", "ana", "clave✓segura", PasswordRule::NotCp1252},
        {"not UTF-8", "ana", "clave\xffsegura", PasswordRule::NotCp1252},
        {"the euro sign is held", "ana", "clave€segura", PasswordRule::Kept},
    };
    // The trace puts the row's name in a failure message, since the EXPECT_EQ line is the same for
    // each row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rights::check_password_rule(c.user, c.password), c.expected);
    }
}

} // namespace

// The result is a position counted from 1 in characters, with 0 for none: in "ñ✓" the mark starts
// at the third byte but is character 2.
TEST(PasswordRule, FirstUnholdableCharacter) {
    EXPECT_EQ(rights::first_unholdable_char("abc"), 0u);
    EXPECT_EQ(rights::first_unholdable_char("ñ✓"), 2u);
    EXPECT_EQ(rights::first_unholdable_char("a\xff"), 2u);
}
