#include "suite/rights/names.h"

#include <gtest/gtest.h>

namespace rights {
namespace {

struct KeyCase {
    const char* a;
    const char* b;
    bool same;
};

TEST(NameKey, ComparesWithoutCaseAndTrailingBlanks) {
    const KeyCase cases[] = {
        {"Kesto:TreeApp", "KESTO:TREEAPP", true},
        {"Kesto:TreeApp   ", "kesto:treeapp", true},
        {"NOM", "NOM         ", true}, // a 12-character application field
        {"Tipos de Importación", "TIPOS DE IMPORTACIÓN", true},
        {"ñandú", "ÑANDÚ", true},
        {"pingüino", "PINGÜINO", true},
        {"à þ ÿ š œ ž", "À Þ Ÿ Š Œ Ž", true},
        {" x", "x", false},   // leading blanks count
        {"a b", "ab", false}, // inner blanks count
        {"ß", "SS", false},   // no letter is expanded
        {"x\t", "x", false},  // only blanks are trimmed
        {"?Button1", "?BUTTON1", true},
        {"?loc:find", "?LOC:FIND", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(name_key(c.a) == name_key(c.b), c.same) << c.a << " / " << c.b;
}

TEST(NameKey, KeepsMalformedBytes) {
    EXPECT_EQ(name_key("a\xff"), "A\xff");
    EXPECT_NE(name_key("\xc3"), name_key("\xc3\x83"));
}

TEST(NameProblem, AcceptsAndRefuses) {
    const std::string long_procedure(26, 'p');
    struct Case {
        NameKind kind;
        const char* name;
        bool ok;
    } cases[] = {
        {NameKind::User, "ANA", true},
        {NameKind::User, "", false},
        {NameKind::User, "   ", false},
        {NameKind::User, "a\nb", false},
        {NameKind::User, "a\x7f", false},
        {NameKind::User, "\xe9", false}, // Latin-1 byte, not UTF-8
        {NameKind::Group, "ÑÑÑÑ", true}, // four characters, eight bytes
        {NameKind::Group, "ADMIN", false},
        {NameKind::Group, "ADM ", true},
        {NameKind::Company, "", true},
        {NameKind::Application, "NOM         ", true},
        {NameKind::Application, "ABCDEFGHIJKLM", false},
        {NameKind::Procedure, "Kesto:TreeApp", true},
        {NameKind::Procedure, long_procedure.c_str(), false},
        {NameKind::Control, "?Button1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!name_problem(c.kind, c.name).has_value(), c.ok) << c.name;
}

} // namespace
} // namespace rights
