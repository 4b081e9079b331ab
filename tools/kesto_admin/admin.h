#pragma once
// kesto-admin: the administrator's command-line tool over the rights store.
//
//   kesto-admin [--store PATH] [--wait MS] COMMAND ...
//
// Exit codes: 0 done, 1 refused or not found, 2 bad usage or input, 3 the
// store failed (missing, locked, damaged, of a newer schema). Errors are one
// line on standard error; results go to standard output.

#include <string>
#include <vector>

namespace kesto_admin {

enum ExitCode : int { kOk = 0, kRefused = 1, kUsage = 2, kStoreFailure = 3 };

// Runs one command line (without the program name).
int run(const std::vector<std::string>& words);

} // namespace kesto_admin
