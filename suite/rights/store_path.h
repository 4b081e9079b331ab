#pragma once
// Where a program finds the rights store when it is not told: the same rule
// for the host and the admin tool, so that both use one store.

#include "platform/result.h"

#include <string>

namespace rights {

// $KESTO_RIGHTS_DB when it is set and not empty; else
// $XDG_DATA_HOME/kesto/rights.db (an absolute XDG_DATA_HOME only, as the XDG
// rules say); else ~/.local/share/kesto/rights.db, with the home folder from
// $HOME or, when that is not absolute, from the user database. "" when no
// home folder is known.
std::string default_store_path();

// Makes the missing folders above a store's path, private to the user
// (0700) like the store itself. Folders that exist are left as they are.
platform::Status create_store_folder(const std::string& store_path);

} // namespace rights
