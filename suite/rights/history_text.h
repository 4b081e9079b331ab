#pragma once
// The store's history (RightsStore::history) in words, the same for
// kesto-admin's table and CSV and for the rights window: when, who, what
// changed, of what, before and after, in the user's language (the library's
// catalogue, wording.h). Times are the office's local time.

#include "platform/export.h"
#include "suite/rights/rights_store.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace rights {

struct HistoryText {
    std::string time;   // local, "2027-01-03 12:20:05"
    std::string actor;  // "admin", "pepe (cuenta del sistema)" ...
    std::string change; // "regla añadida" ...
    std::string object; // "grupo NOM: Kesto:TreeApp (KESTO)" ...
    std::string before; // "" when there is nothing to show
    std::string after;
};

KESTO_EXPORT HistoryText history_text(const HistoryEntry& entry);

// "YYYY-MM-DD HH:MM:SS" in local time.
KESTO_EXPORT std::string local_time_text(std::chrono::system_clock::time_point t);
// The start of the local day DATE ("YYYY-MM-DD"); nullopt when it is no date.
KESTO_EXPORT std::optional<std::chrono::system_clock::time_point>
local_day_start(std::string_view date);

} // namespace rights
