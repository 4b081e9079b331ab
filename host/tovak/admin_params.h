#pragma once
// The one argument the tree window passes to the administration program:
// "user,password,paso,group,company". User, paso, group and company never hold
// a comma (the host refuses such names at sign-in); the password may, so the
// fields are taken from both ends and the password is what lies between.

#include <optional>
#include <string>
#include <string_view>

namespace tovak {

struct AdminParams {
    std::string user;
    std::string password;
    std::string paso;
    std::string group;
    std::string company;
};

// nullopt when the text has fewer than four commas.
std::optional<AdminParams> parse_admin_params(std::string_view text);

} // namespace tovak
