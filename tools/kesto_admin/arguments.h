#pragma once
// Command-line words of kesto-admin: options (with or without a value, as
// "--name VALUE" or "--name=VALUE") mixed with positional words; "--" ends
// the options.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kesto_admin {

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values; // option name (without "--") to value
    std::set<std::string> switches;            // options given without a value

    bool has(const std::string& name) const { return values.count(name) || switches.count(name); }
    std::optional<std::string> value(const std::string& name) const;
};

// Which options a command takes.
struct AcceptedOptions {
    std::set<std::string> valued;
    std::set<std::string> switches;
};

// Parses WORDS against ACCEPTED; on failure returns nothing and sets *error to
// a message for the user.
std::optional<Arguments> parse_arguments(const std::vector<std::string>& words,
                                         const AcceptedOptions& accepted, std::string* error);

} // namespace kesto_admin
