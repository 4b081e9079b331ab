#pragma once
// How the rights store compares names. The suite keeps names in fixed-width,
// blank-padded Windows-1252 fields and compares them without trailing blanks
// and in upper case; the store does the same on UTF-8 text by keeping, beside
// each name as it was written, a key: the name without trailing blanks, with
// a-z and the accented Latin letters of Windows-1252 (á é í ó ú ñ ü, à..þ, š,
// œ, ž, ÿ) upper-cased. Every lookup goes through the key.

#include "platform/export.h"
#include <optional>
#include <string>
#include <string_view>

namespace rights {

// The lookup key of a name (see above). Bytes that are not valid UTF-8 are
// copied unchanged, so such a name never matches a valid one.
KESTO_EXPORT std::string name_key(std::string_view utf8);

// The name without its trailing blanks (spaces only).
KESTO_EXPORT std::string_view trim_trailing_blanks(std::string_view text);

// What a name stands for; each kind has the width of the suite's field that
// carries it, so a stored name can always be matched.
enum class NameKind { User, Group, Company, Application, Procedure, Control };

// Longest name, in characters, after trailing blanks are removed.
std::size_t max_length(NameKind kind);

// Why the store refuses NAME as a name of KIND, or nothing when it is
// acceptable: it must be valid UTF-8 without control characters, not blank
// (a company may be), and no longer than max_length(kind).
KESTO_EXPORT std::optional<std::string> name_problem(NameKind kind, std::string_view name);

// True for valid UTF-8 without control characters.
bool is_printable_text(std::string_view utf8);

// Number of characters (code points) of valid UTF-8 text.
KESTO_EXPORT std::size_t utf8_length(std::string_view utf8);

} // namespace rights
