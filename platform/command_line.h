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

// The wording of every refusal, for a program that says them in its user's
// language. The defaults are the parser's own English.
struct ParseWording {
    // The refusals this adds to the parser's: %1 stands for the word, %2 for
    // the subcommand it was given to.
    const char* unknown_option = "unknown option %1";
    const char* unknown_command = "unknown command \"%1\"";
    const char* unknown_subcommand = "unknown %2 subcommand \"%1\"";
    const char* unexpected_argument = "unexpected argument \"%1\"";
    // The parser's own, worded from what it refused: %1 is the option, %2 the
    // other option (excludes, requires), the value (out_of_range,
    // invalid_value, conversion) or the number allowed (too_many_values,
    // too_few_values), %3 the lower bound or the number given, %4 the upper
    // bound.
    const char* excludes = "%1 excludes %2";
    const char* requires_option = "%1 requires %2";
    const char* required = "%1 is required";
    const char* out_of_range = "%1: Value %2 not in range %3 to %4";
    const char* invalid_value = "%1: %2 is not accepted";
    const char* conversion = "Could not convert: %1 = %2";
    const char* too_many_values = "%1: At Most %2 required but received %3";
    const char* too_few_values = "%1: At Least %2 required but received %3";
};

// A check that an option's number lies from LO to HI, whose refusal is
// worded by ParseWording::out_of_range.
CLI::Validator in_range(long lo, long hi);

// Parses ARGS (without the program's name) with APP. A word the table does
// not know is an Invalid error: "unknown option --x", "unknown command \"x\""
// (or "unknown user subcommand \"x\"" one level down), after "SUBCOMMAND: "
// when it was made in one; a mistake the parser finds (a missing value, a
// value out of range, options that exclude each other) is worded by WORDING
// from the kind of mistake and the options and values it is about.
Result<Parsed> parse_command_line(CLI::App& app, const std::vector<std::string>& args,
                                  const ParseWording& wording = {});

// The subcommands chosen on the parsed line, outermost first.
std::vector<CLI::App*> chosen_subcommands(CLI::App& app);

} // namespace platform
