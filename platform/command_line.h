#pragma once
// The programs' one command-line parser: CLI11 over a table each program
// declares (options, subcommands, their help). This adds what all of them
// share: --help at any level prints that level's help from the parser, and
// any mistake comes back as one line naming the subcommand it was made in.
// Options take "--opt value" and "--opt=value" alike; "--" ends the options.

#include "platform/result.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace platform {

enum class Parsed {
    Run,          // the line was understood: go on
    HelpShown,    // --help was asked for and printed to standard output
    VersionShown, // --version was asked for and printed to standard output
};

// The wording of the refusals this adds to the parser's, for a program that
// says them in its user's language: %1 stands for the word, %2 for the
// subcommand it was given to.
struct ParseWording {
    const char* unknown_option = "unknown option %1";
    const char* unknown_command = "unknown command \"%1\"";
    const char* unknown_subcommand = "unknown %2 subcommand \"%1\"";
    const char* unexpected_argument = "unexpected argument \"%1\"";
};

// Parses ARGS (without the program's name) with APP. A word the table does
// not know is an Invalid error: "unknown option --x", "unknown command \"x\""
// (or "unknown user subcommand \"x\"" one level down), after "SUBCOMMAND: "
// when it was made in one; a mistake the parser finds (a missing value, a
// value out of range, options that exclude each other) is its own message.
Result<Parsed> parse_command_line(CLI::App& app, const std::vector<std::string>& args,
                                  const ParseWording& wording = {});

// The subcommands chosen on the parsed line, outermost first.
std::vector<CLI::App*> chosen_subcommands(CLI::App& app);

} // namespace platform
