#pragma once
// The session's password: one line from --password-fd, or typed at the
// terminal without echo when standard input is a terminal, or empty.

#include "host/options.h"
#include "suite/rights/password_prompt.h"

#include <optional>
#include <string>

namespace host {

struct ReadPassword {
    std::optional<rights::Password> password; // nullopt: could not be read
    std::string error;
};

ReadPassword read_session_password(const Options& options, const std::string& user);

} // namespace host
