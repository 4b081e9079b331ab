#pragma once
// kesto-admin's texts in the user's language, from its GNU gettext catalogue
// (domain "kesto-admin"; English is the source language, es.po the Spanish
// catalogue, compiled with msgfmt and kept under share/locale beside the
// program, found relative to it so that an unpacked tree works too).
//
// The language follows the platform's rule (platform/language.h): Spanish
// unless the locale names another language, so "C" and "POSIX" give Spanish;
// translations come out in UTF-8 whatever LC_CTYPE is. The rights store's
// texts come from its own catalogue (domain "kesto-rights"), bound here too.

#include <initializer_list>
#include <string>
#include <string_view>

namespace kesto_admin {

// Chooses the language and binds the catalogue; once, before any text.
void init_language();

// MSGID in the user's language.
const char* tr(const char* msgid);
// MSGID in the user's language with %1, %2, ... replaced by ARGS in order.
std::string tr(const char* msgid, std::initializer_list<std::string_view> args);

} // namespace kesto_admin

// Marks a text for the catalogue where it is declared; tr() translates it
// where it is used.
#define N_(text) text
