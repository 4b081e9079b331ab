// Windows-1252 text: conversion at the edges, upper case, cut and pad.

#include "platform/charset.h"
#include "platform/fixed_string.h"

#include <gtest/gtest.h>

#include <string>

using platform::cp1252_to_utf8;
using platform::FixedString;
using platform::utf8_to_cp1252;

namespace {

// One pair to compare. Both columns must come to the same number of Windows-1252 bytes, since
// upper-casing replaces characters one for one.
struct UpperCase {
    const char* lower; // UTF-8
    const char* upper; // UTF-8
};

// Every lower-case letter Windows-1252 holds, and characters that have no
// upper case of their own there and must stay as they are.
const UpperCase kUpperCases[] = {
    {"á", "Á"},
    {"é", "É"},
    {"í", "Í"},
    {"ó", "Ó"},
    {"ú", "Ú"},
    {"ñ", "Ñ"},
    {"ü", "Ü"},
    {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {"àâãäåæçèêëìîïðòôõöøùûýþ", "ÀÂÃÄÅÆÇÈÊËÌÎÏÐÒÔÕÖØÙÛÝÞ"},
    {"šœžÿ", "ŠŒŽŸ"},
    {"ß÷µªº 09,.ÁÑ€", "ß÷µªº 09,.ÁÑ€"},
};

// Converts both columns to Windows-1252 first, because upper() works on those bytes, then converts
// the result back to check that it is still the expected UTF-8 text.
TEST(Charset, UpperCasesEveryWindows1252LowerCaseLetter) {
    for (const auto& c : kUpperCases) {
        std::string lower = utf8_to_cp1252(c.lower);
        std::string upper = utf8_to_cp1252(c.upper);
        ASSERT_EQ(lower.size(), upper.size()) << c.lower;
        EXPECT_EQ(platform::upper(lower), upper) << c.lower;
        EXPECT_EQ(cp1252_to_utf8(platform::upper(lower)), c.upper);
        // Names match regardless of case and of blanks at the end.
        EXPECT_TRUE(platform::same_name(lower + "   ", upper)) << c.lower;
    }
    // Accents still count: ñ and N are different letters.
    EXPECT_FALSE(platform::same_name(utf8_to_cp1252("peña"), utf8_to_cp1252("PENA")));
}

struct Fit {
    const char* input;    // UTF-8
    const char* expected; // UTF-8, all six characters
};

TEST(Charset, FixedStringCutsAndPadsByCharacterNotByUtf8Byte) {
    const Fit cases[] = {
        {"", "      "},
        {"Muñoz", "Muñoz "},
        {"Núñez Güell", "Núñez "}, // eight UTF-8 bytes, six characters
        {"ÁÉÍÓÚÑ", "ÁÉÍÓÚÑ"},
        {"  ab", "  ab  "}, // leading blanks are data
    };
    for (const auto& c : cases) {
        FixedString<6> f;
        f.assign_utf8(c.input);
        // view() shows all six characters, padding included, while utf8() is held against the
        // trimmed text.
        EXPECT_EQ(f.view(), utf8_to_cp1252(c.expected)) << c.input;
        EXPECT_EQ(f.utf8(), platform::trimmed(c.expected)) << c.input;
    }

    FixedString<6> name;
    name.assign_utf8("josé luis");
    EXPECT_EQ(name.upper_trim(), utf8_to_cp1252("JOSÉ L"));
    // The field holds "josé l", cut after six characters. The three blanks at the end of the other
    // side do not make it different.
    EXPECT_TRUE(name == utf8_to_cp1252("josé l   "));
    FixedString<3> shorter;
    shorter = name; // cut again at the narrower width
    EXPECT_EQ(shorter.view(), "jos");
    name = "";
    EXPECT_TRUE(name.blank());
}

// Sends the bytes 1 to 255 to UTF-8 and back; NUL is left out. The five undefined bytes turn into
// '?' on the way out and stay so on the way back, so `expected` has '?' in their places.
TEST(Charset, RoundTripsEveryDefinedByteAndMarksTheUndefinedOnes) {
    const std::string undefined = "\x81\x8D\x8F\x90\x9D";
    std::string all, expected;
    for (int b = 1; b < 256; ++b) {
        char c = static_cast<char>(b);
        all += c;
        expected += undefined.find(c) == std::string::npos ? c : '?';
    }
    EXPECT_EQ(utf8_to_cp1252(cp1252_to_utf8(all)), expected);
    EXPECT_EQ(cp1252_to_utf8("\x80\xF1\x9A"), "€ñš");
    EXPECT_EQ(cp1252_to_utf8(undefined), "?????");
}

struct ToCp1252 {
    const char* name;
    std::string utf8;
    std::string cp1252;
};

// One '?' stands for one character that does not fit or for one malformed sequence, and decoding
// resumes right after it. Two stray continuation bytes in "a\x80\x80z" give two marks, while the
// cut-off "\xE2\x82x" gives one and keeps its x.
TEST(Charset, Utf8ToCp1252MarksWhatItCannotHoldAndMalformedInput) {
    const ToCp1252 cases[] = {
        {"plain", "Año 2024", "A\xF1o 2024"},
        {"from the 0x80 row", "€ “x” – Ÿ", "\x80 \x93x\x94 \x96 \x9F"},
        {"outside Windows-1252", "Ωx", "?x"},
        {"three-byte characters", "漢字", "??"},
        {"four-byte character", "a😀b", "a?b"},
        {"C1 control", "\xC2\x81", "?"},
        {"lone continuation bytes", "a\x80\x80z", "a??z"},
        {"truncated at the end", "a\xC3", "a?"},
        {"lead byte before ASCII", "\xC3(ñ", "?(\xF1"},
        {"truncated three-byte sequence", "\xE2\x82x", "?x"},
        {"overlong slash", "\xC0\xAF/", "?/"},
        {"surrogate", "\xED\xA0\x80z", "?z"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80z", "?z"},
        {"invalid bytes", "\xFE\xFFñ", "??\xF1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_to_cp1252(c.utf8), c.cp1252) << c.name;
}

} // namespace
