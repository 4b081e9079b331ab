#pragma once
// The language the user's locale asks for, and the one our texts are given
// in. The suite's users speak Spanish (Spain's other languages included), and
// our catalogues are Spanish, with the English source behind them: texts are
// Spanish unless the locale asks for English. The first of LANGUAGE (a list,
// its first entry here), LC_ALL, LC_MESSAGES and LANG that is set names the
// language; "C" and "POSIX" name none.

#include "platform/export.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// The language code the locale names ("es", "en", "pt"), or "" for none.
KESTO_EXPORT std::string locale_language();
// The language our texts are given in: "en" when English is asked for
// (LANGUAGE's first entry of the two we have, else the locale naming
// English), "es" for everything else: no language, Spanish, and any language
// we have no catalogue for (Catalan, Basque, Galician, French...).
KESTO_EXPORT std::string text_language();
// text_language() is Spanish.
KESTO_EXPORT bool spanish_wanted();

// Makes the C library's gettext speak the language of the rule above. It only
// translates when LC_MESSAGES is a locale other than C, and picks the
// catalogue by LANGUAGE: this sets LC_MESSAGES from the environment, falling
// back to the always present C.UTF-8, and LANGUAGE to text_language(). Again after anything that calls
// setlocale(LC_ALL, "") (Qt's application does).
KESTO_EXPORT void use_language_for_gettext();

// TEXT with %1, %2, ... replaced by ARGS in order; a % not followed by the
// number of an argument stays as it is.
KESTO_EXPORT std::string substituted(std::string_view text,
                                     std::initializer_list<std::string_view> args);

// The platform library's own texts for users (about files and folders) are
// English msgids that a library with a catalogue translates: the rights
// library's holds them and sets itself as the translation when it loads.
// Without one they stay English.
using Translation = const char* (*)(const char* msgid);
KESTO_EXPORT void set_translation(Translation translation);
// MSGID translated, with %1, %2, ... replaced by ARGS.
KESTO_EXPORT std::string text(const char* msgid, std::initializer_list<std::string_view> args);

} // namespace platform
