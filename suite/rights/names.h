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
KESTO_EXPORT std::size_t max_length(NameKind kind);

// The one rule for every name the suite carries. A name must be valid UTF-8;
// not blank (a company may be); no longer than max_length(kind); and hold
// no control character, no comma (the administration program receives the
// session's names joined by commas), no invisible or look-alike character
// (zero-width characters, the byte-order mark, the no-break space, the soft
// hyphen, a combining mark) and no character that Windows-1252 cannot hold
// unchanged (the suite's globals would hold another name in its place).
struct NameFault {
    enum Kind { NotUtf8, Control, Comma, Invisible, Combining, NotCp1252, Empty, TooLong };
    Kind kind;
    char32_t character = 0;   // the character refused (NotUtf8: the byte)
    std::size_t position = 0; // 1-based, in characters (NotUtf8: in bytes)
};
KESTO_EXPORT std::optional<NameFault> name_fault(NameKind kind, std::string_view name);

// Why NAME cannot be a name of KIND (name_fault in one English line, naming
// the character refused and its position), or nothing when it can.
KESTO_EXPORT std::optional<std::string> name_problem(NameKind kind, std::string_view name);

// The one line that refuses the sign-in of a user whose name breaks the
// rule, telling the administrator to rename the user. Nothing when the name
// keeps it.
KESTO_EXPORT std::optional<std::string> unusable_name_line(std::string_view user);

// "U+2713", or "byte 0xFF" for NotUtf8.
KESTO_EXPORT std::string character_code(const NameFault& fault);

// TEXT in double quotes for a message that echoes input: control bytes,
// C1 controls and bytes that are not UTF-8 are written as \xNN, so an
// error line stays one line and cannot drive a terminal.
KESTO_EXPORT std::string quoted_for_message(std::string_view text);
// TEXT with its control characters (and bytes that are not UTF-8) written
// as \xNN, for printing to a terminal what a store holds.
KESTO_EXPORT std::string escaped_controls(std::string_view text);

// True when Windows-1252 holds the character and gives it back unchanged.
bool survives_cp1252(char32_t cp);

// True for valid UTF-8 without control characters.
bool is_printable_text(std::string_view utf8);

// Number of characters (code points) of valid UTF-8 text.
KESTO_EXPORT std::size_t utf8_length(std::string_view utf8);

} // namespace rights
