#pragma once
// The language the user's locale asks for. The suite's users speak Spanish,
// so its texts are Spanish unless the locale names another language: the
// first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG that is
// set decides; "C" and "POSIX" name no language.

#include "platform/export.h"
#include <string>

namespace platform {

// The language code the locale names ("es", "en", "pt"), or "" for none.
KESTO_EXPORT std::string locale_language();
// Spanish unless the locale names another language.
KESTO_EXPORT bool spanish_wanted();

} // namespace platform
