#pragma once
// Where a program finds the rights store when it is not told: the same rule
// for the host and the admin tool, so that both use one store.

#include "platform/export.h"
#include "platform/result.h"

#include <string>

namespace rights {

// $KESTO_RIGHTS_DB when it is set and not empty; else rights.db in the
// user's data folder (platform::UserFolder::Data: $XDG_DATA_HOME/kesto when
// absolute, else ~/.local/share/kesto). "" when no home folder is known.
KESTO_EXPORT std::string default_store_path();

// Makes the missing folders above a store's path, private to the user
// (0700) like the store itself. The user's data folder must then be private
// (platform::make_private_folder); other folders that exist are left as
// they are.
KESTO_EXPORT platform::Status create_store_folder(const std::string& store_path);

} // namespace rights
