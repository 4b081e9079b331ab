#pragma once
// The passwords the host reads: the session's, one try at a time, from
// --password-fd or typed at the terminal without echo; and, when the rights
// store is made on the first run, the administrator's, chosen at the
// terminal (typed twice) or read from an owner-only file. None is ever taken
// from the command line or the settings file, and each lives in a
// rights::Password, wiped when it goes.

#include "host/options.h"
#include "platform/result.h"
#include "suite/rights/password_prompt.h"

#include <string>
#include <string_view>

namespace host {

// A password, or why none could be read; EndOfInput when --password-fd had
// no further line.
using ReadPassword = platform::Result<rights::Password>;

// The next try at the session's password: the next line of --password-fd,
// else asked at the terminal when standard input is one. With neither there
// is nobody to ask, and that is an error.
ReadPassword read_session_password(const Options& options, const std::string& user);

// The administrator's password from FILE: its first line, without the line
// end. FILE must be a regular file of the user's own that no one else may
// read or write (mode 0600 or 0400), and the password must keep the rule
// (rights::check_password_rule) for ADMIN, else it is refused.
ReadPassword read_admin_password_file(const std::string& file, const std::string& admin);

// The administrator's password chosen at the terminal: typed twice, asked
// again (three times at most) when the two differ or it breaks the rule.
ReadPassword choose_admin_password(const std::string& admin);

// Why PASSWORD may not be USER's new password (the rule it breaks, one
// line in the user's language); empty when it may.
std::string password_rule_refusal(std::string_view user, std::string_view password);

// True when someone at a terminal can be asked (standard input is one).
bool at_terminal();

} // namespace host
