#pragma once
// The language the user's locale asks for. The suite's users speak Spanish,
// so its texts are Spanish unless the locale names another language: the
// first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG that is
// set decides; "C" and "POSIX" name no language.

#include "platform/export.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// The language code the locale names ("es", "en", "pt"), or "" for none.
KESTO_EXPORT std::string locale_language();
// Spanish unless the locale names another language.
KESTO_EXPORT bool spanish_wanted();

// Makes the C library's gettext speak the language of the rule above. It only
// translates when LC_MESSAGES is a locale other than C, and picks the
// catalogue by LANGUAGE: this sets LC_MESSAGES from the environment, falling
// back to the always present C.UTF-8, and LANGUAGE to the one language
// chosen ("es" when the locale names none). Again after anything that calls
// setlocale(LC_ALL, "") (Qt's application does).
KESTO_EXPORT void use_language_for_gettext();

// TEXT with %1, %2, ... replaced by ARGS in order; a % not followed by the
// number of an argument stays as it is.
KESTO_EXPORT std::string substituted(std::string_view text,
                                     std::initializer_list<std::string_view> args);

} // namespace platform
