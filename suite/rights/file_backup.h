#pragma once
// Backups of a file store that an administrator can trust: made while
// programs use the store, checked before they are called done, and put back
// only while no program has the store open. A server's store is backed up
// with the server's own tools (pg_dump), not here.

#include "platform/export.h"
#include "platform/result.h"
#include "suite/rights/rights_store.h"

#include <string>

namespace rights {

// Copies the file store STORE to TARGET with SQLite's online backup (one
// consistent state, while other programs read and write it), checks the
// copy (a store of this program, integrity_check) and only then puts it at
// TARGET, atomically (a file beside it renamed into place) and readable by
// its owner alone. TARGET may not be the store itself.
KESTO_EXPORT platform::Status backup_file_store(const std::string& store, const std::string& target,
                                                const Options& options = {});

// Puts the backup BACKUP in place of the file store STORE: the backup is
// checked first (a store of this program, no newer than it, integrity_check);
// WrongState while any program has STORE open; the current store is copied
// aside first, and its path is returned. The store is replaced in one
// transaction: a failure midway leaves it as it was.
KESTO_EXPORT platform::Result<std::string> restore_file_store(const std::string& backup,
                                                              const std::string& store,
                                                              const Options& options = {});

} // namespace rights
