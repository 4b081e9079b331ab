#pragma once
// The rights store's texts in the user's language. The library says its
// errors, name problems and refusals in English (the source language) through
// its own GNU gettext catalogue, domain "kesto-rights" (po/es.po, compiled
// with msgfmt and installed under share/locale beside the programs'); the
// kind of an error stays a value (platform::ErrorKind) that callers switch
// on. The texts are clauses, without capital or full stop, so that a caller
// can put one inside its own; shown alone, the program makes it a sentence.
// A program that shows these texts binds the catalogue once, after
// choosing the language (platform::use_language_for_gettext()); unbound, or
// in the C locale, they stay English.

#include "platform/export.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace rights {

// Binds the library's catalogue in FOLDER (a share/locale folder).
KESTO_EXPORT void bind_catalogue(const std::string& folder);

// MSGID in the user's language.
KESTO_EXPORT const char* tr(const char* msgid);
// MSGID in the user's language with %1, %2, ... replaced by ARGS in order.
KESTO_EXPORT std::string tr(const char* msgid, std::initializer_list<std::string_view> args);

} // namespace rights

// Marks a text for the catalogue where it is declared; tr() translates it
// where it is used.
#ifndef N_
#define N_(text) text
#endif
