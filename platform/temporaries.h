#pragma once
// Our own temporary files left behind by a program that was killed while it
// wrote (a settings file's next version, a rights store being made): removed
// at the next start. Only files that are certainly ours and certainly
// abandoned go: named by our pattern, regular files (never a link), of this
// user, and not changed for more than a minute (a write in progress changes
// its file all the time).

#include "platform/export.h"

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

struct TemporaryPattern {
    std::string_view prefix; // the name up to the random part, e.g. "KESTO.INI."
    std::size_t random = 6;  // that many letters and digits, as mkstemp writes
    std::initializer_list<std::string_view> suffixes = {""}; // after them, e.g. "-wal"
};

// Removes the stale temporaries of PATTERN in FOLDER; how many went.
KESTO_EXPORT int remove_stale_temporaries(const std::string& folder,
                                          const TemporaryPattern& pattern,
                                          std::chrono::seconds age = std::chrono::seconds(60));

} // namespace platform
