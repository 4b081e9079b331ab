#include "suite/rights/names.h"

#include <gtest/gtest.h>

namespace rights {
namespace {

// The flag says whether the keys of a and b must be equal; the two spellings themselves may differ
// either way.
struct KeyCase {
    const char* a;
    const char* b;
    bool same;
};

TEST(NameKey, ComparesWithoutCaseAndTrailingBlanks) {
    // Pairs are judged by whether their keys match, so this table does not fix what a key looks
    // like. Case folding has to cover the accented letters too, not just ASCII.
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
    // 0xFF can never occur in UTF-8. It passes through unchanged while the letter before it is
    // still raised to upper case.
    EXPECT_EQ(name_key("a\xff"), "A\xff");
    // A lone 0xC3 is a cut-off sequence, and C3 83 is the letter Ã, which is 0xC3 in Latin-1.
    // Reading the stray byte as Latin-1 would give two different names one key.
    EXPECT_NE(name_key("\xc3"), name_key("\xc3\x83"));
}

TEST(NameProblem, AcceptsAndRefuses) {
    // Held in a variable because the table below keeps only a pointer to its characters. At 26
    // characters it is too long for a procedure.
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
    // An empty result from name_problem means the name is accepted, hence the negation.
    for (const auto& c : cases)
        EXPECT_EQ(!name_problem(c.kind, c.name).has_value(), c.ok) << c.name;
}

// Names the suite cannot hold as they are: each is refused with the
// character and its position named, in one line.
TEST(NameProblem, NamesTheCharacterTheSuiteCannotHold) {
    struct Case {
        NameKind kind;
        const char* name;
        NameFault::Kind fault;
        char32_t character;
        std::size_t position;
        const char* line;
    } cases[] = {
        {NameKind::User, "bob✓", NameFault::NotCp1252, 0x2713, 4,
         "user name \"bob✓\" holds U+2713 at character 4, which the suite cannot hold"},
        {NameKind::Group, "✓", NameFault::NotCp1252, 0x2713, 1, nullptr},
        {NameKind::User, "ana,x", NameFault::Comma, ',', 4,
         "user name \"ana,x\" holds a comma at character 4"},
        {NameKind::Company, "01,02", NameFault::Comma, ',', 3, nullptr},
        {NameKind::User,
         "a\xe2\x80\x8b"
         "b",
         NameFault::Invisible, 0x200B, 2,
         "user name \"a\xe2\x80\x8b"
         "b\" holds the invisible or look-alike character "
         "U+200B at character 2"},
        {NameKind::User,
         "\xef\xbb\xbf"
         "ana",
         NameFault::Invisible, 0xFEFF, 1, nullptr},
        {NameKind::User, "ana\xc2\xa0", NameFault::Invisible, 0xA0, 4, nullptr},
        {NameKind::Group,
         "A\xc2\xad"
         "B",
         NameFault::Invisible, 0xAD, 2, nullptr},
        {NameKind::User, "e\xcc\x81", NameFault::Combining, 0x301, 2,
         "user name \"e\xcc\x81\" holds the combining mark U+0301 at character 2"},
        {NameKind::Procedure, "P\x1b[2J", NameFault::Control, 0x1B, 2,
         "procedure name \"P\\x1B[2J\" holds the control character U+001B at character 2"},
        {NameKind::Control, "?B\xc2\x85", NameFault::Control, 0x85, 3, nullptr},
        {NameKind::Application, "NO\xff", NameFault::NotUtf8, 0xFF, 3,
         "application code \"NO\\xFF\" is not valid UTF-8: byte 0xFF at byte 3"},
        {NameKind::Group, "ADMIN", NameFault::TooLong, 0, 5,
         "group \"ADMIN\" is longer than 4 characters"},
        {NameKind::User, "  ", NameFault::Empty, 0, 0, "user name is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fault = name_fault(c.kind, c.name);
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->kind, c.fault);
        EXPECT_EQ(fault->character, c.character);
        EXPECT_EQ(fault->position, c.position);
        auto line = name_problem(c.kind, c.name);
        ASSERT_TRUE(line.has_value());
        if (c.line) {
            EXPECT_EQ(*line, c.line);
        }
        EXPECT_EQ(line->find_first_of("\n\r\x1b"), std::string::npos);
    }
    // What Windows-1252 holds is accepted: accented letters, the euro, ß.
    for (const char* name : {"ñandú", "Zoë€", "ß", "ŠŒŽŸ", "?Button1", "a b"})
        EXPECT_FALSE(name_fault(NameKind::User, name).has_value()) << name;
}

TEST(QuotedForMessage, EscapesControlBytes) {
    // Control bytes become \x and two upper-case hex digits, with the leading zero kept: a newline
    // is \x0A.
    EXPECT_EQ(quoted_for_message("a\nb"), "\"a\\x0Ab\"");
    EXPECT_EQ(quoted_for_message("\x1b]0;x\x07"), "\"\\x1B]0;x\\x07\"");
    // Only the invalid byte is escaped; the valid two-byte ñ before it stays readable.
    EXPECT_EQ(quoted_for_message("ñ\xff"), "\"ñ\\xFF\"");
    // Inner quotes get a backslash, so the end of the name stays clear.
    EXPECT_EQ(quoted_for_message("say \"hi\""), "\"say \\\"hi\\\"\"");
}

} // namespace
} // namespace rights
