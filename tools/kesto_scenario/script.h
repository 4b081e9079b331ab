#pragma once
// The scenario script: one command per line, words separated by blanks, a
// string in double quotes with \" \\ and \t as escapes, a line whose first
// non-blank character is '#' a comment, blank lines ignored.

#include "platform/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scenario {

struct Token {
    std::string text; // a string's text after its escapes, UTF-8 as written
    bool quoted = false;
};

struct Line {
    int number = 0;
    std::vector<Token> tokens; // empty for a comment or a blank line
};

// Splits one line into tokens; a malformed line is an Invalid error.
platform::Result<std::vector<Token>> tokenize(std::string_view text);

// A whole number in decimal ("-12"); nullopt for anything else.
std::optional<std::int64_t> parse_number(std::string_view text);
// A number in decimal or, with a trailing 'h', in hexadecimal ("400h").
std::optional<std::int64_t> parse_event_number(std::string_view text);

} // namespace scenario
