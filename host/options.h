#pragma once
// kesto-host's command line. The password is never an option: it comes from
// a prompt without echo or from a descriptor (--password-fd). The user's
// group and company are not options either: they come from the rights store.

#include "platform/result.h"

#include <optional>
#include <string>
#include <vector>

namespace host {

struct Options {
    std::optional<std::string> user, application;
    std::optional<int> password_fd;
    std::optional<std::string> store;               // the rights store's path
    // The workstation's settings file names the office's store: no store is
    // ever made here (settle_store sets it).
    bool office_store = false;
    bool developer = false; // --developer: the suite's events and numbers in the main window
    std::optional<std::string> admin_password_file; // the first run's administrator password
    bool offscreen = false;
    std::optional<std::string> screenshot; // render host and tree window to this PNG, then exit
    bool open_tree = false;
    std::optional<std::string> journal; // write the suite's journal here at exit
    bool help = false;                  // --help or --version was given and its text printed
};

// Parses ARGS (without the program's name); --help prints the help, and
// --version the version, and sets `help`. A mistake is an Invalid error of one line.
platform::Result<Options> parse_options(const std::vector<std::string>& args);

// The text of --help, from the parser.
std::string usage();

} // namespace host
