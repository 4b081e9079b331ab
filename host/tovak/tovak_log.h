#pragma once
// The administration program's log of its starts: one line per start in
// the user's state folder (platform::UserFolder::State:
// $XDG_STATE_HOME/kesto/, default ~/.local/state/kesto/), private to the user
// (0700), and the file too (0600). A line holds the time,
// the user, the paso, the group and the company, never the password.

#include "host/tovak/admin_params.h"
#include "platform/result.h"

#include <ctime>
#include <optional>
#include <string>

namespace tovak {

// The line for one start (with its line end). Bytes that could break the line
// apart (control characters, tabs, the backslash) are written as \xHH.
std::string log_line(std::time_t when, const AdminParams& params);

// Appends the line of this start to the log.
platform::Status log_start(const AdminParams& params);

} // namespace tovak
