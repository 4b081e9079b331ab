#pragma once
// The rights store's schema: its tables, its version (PRAGMA user_version)
// and the steps that bring an older store up to date in place.

#include "suite/rights/database.h"

#include <string>
#include <vector>

namespace rights::detail {

// The schema version this program writes and reads.
inline constexpr int kSchemaVersion = 6;
// PRAGMA application_id of every rights store ("KEST").
inline constexpr int kApplicationId = 0x4B455354;

// Checks that the open file is a sound rights store (or, when may_create, an
// empty database) and brings its schema to kSchemaVersion. It never writes to
// a file that is damaged, of another program, or of a newer schema.
platform::Status prepare_schema(Database& db, bool may_create);

// How the file's schema differs from the one this program makes: each
// table, column, index, trigger and view missing, changed or extra, and the
// version; empty when it is the same.
platform::Result<std::vector<std::string>> schema_differences(Database& db);

// Corrupt, with the first finding, when SQLite's integrity check (quick or
// thorough) finds the file damaged.
platform::Status check_file_integrity(Database& db, bool thorough);

} // namespace rights::detail
