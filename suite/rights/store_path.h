#pragma once
// Where a program finds the rights store when it is not told: the same rule
// for the host and the admin tool, so that both use one store.

#include "platform/export.h"
#include "platform/result.h"

#include <optional>
#include <string>

namespace rights {

// The workstation's system-wide settings file: $KESTO_CONF when it is set
// and not empty, else /etc/kesto/kesto.conf.
KESTO_EXPORT std::string system_conf_path();

// The office's store that the system-wide settings file names (`Almacen =
// postgresql://...`; lines `key = value`, `#` and `;` start a comment, a
// `[section]` line is allowed). Nothing when there is no such file or it
// names none. An error when the file cannot be read, is not a regular file
// of root's or the user's, or others than its owner may change it: a store
// that someone else could choose is never used.
KESTO_EXPORT platform::Result<std::optional<std::string>> office_store();

// $KESTO_RIGHTS_DB when it is set and not empty; else the office's store of
// the system-wide settings file; else rights.db in the user's data folder
// (platform::UserFolder::Data: $XDG_DATA_HOME/kesto when absolute, else
// ~/.local/share/kesto). "" when no home folder is known, or when the
// settings file cannot be used (office_store() says why).
KESTO_EXPORT std::string default_store_path();

// Makes the missing folders above a store's path, private to the user
// (0700) like the store itself. The user's data folder must then be private
// (platform::make_private_folder); other folders that exist are left as
// they are.
KESTO_EXPORT platform::Status create_store_folder(const std::string& store_path);

} // namespace rights
