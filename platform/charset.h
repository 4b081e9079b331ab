#pragma once
// Text in records and globals is one byte per character in Windows-1252, so
// fixed widths are exact. These helpers convert at the edges (display, files,
// process arguments) and do the blank trimming and upper-casing that every
// comparison of names and keys uses.

#include "platform/export.h"
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The UTF-8 sequence that starts at text[at]: its length in bytes, with its
// code point in `cp`, or 0 when it is malformed (a stray or truncated
// sequence, an overlong form, a surrogate, beyond U+10FFFF).
KESTO_EXPORT std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& cp);
// Appends the UTF-8 form of a code point (at most U+10FFFF).
KESTO_EXPORT void append_utf8(std::string& out, char32_t cp);

// UTF-8 to Windows-1252; a character that Windows-1252 cannot hold, and any
// malformed UTF-8 sequence, becomes '?'.
KESTO_EXPORT std::string utf8_to_cp1252(std::string_view utf8);
// Windows-1252 to UTF-8. The five bytes Windows-1252 leaves undefined map to '?'.
KESTO_EXPORT std::string cp1252_to_utf8(std::string_view cp1252);

// Upper case of one Windows-1252 character (a-z, and the accented lower-case
// letters such as á é í ó ú ñ ü, š, œ, ž, ÿ).
KESTO_EXPORT char upper_cp1252(char c);
KESTO_EXPORT std::string upper(std::string_view cp1252);
// upper_cp1252 of every byte, indexed by the byte as unsigned: for loops that
// upper-case many characters.
KESTO_EXPORT const std::array<char, 256>& upper_table();

// The text without its trailing blanks (spaces only; other bytes count).
KESTO_EXPORT std::string_view trim_right(std::string_view text);
KESTO_EXPORT std::string trimmed(std::string_view text);

// Equal after trailing blanks are removed and both sides upper-cased.
KESTO_EXPORT bool same_name(std::string_view a, std::string_view b);

} // namespace platform
