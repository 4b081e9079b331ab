// kesto-scenario: replays a scripted session of the real module without a
// screen and prints a transcript of everything the module did.
//
//   kesto-scenario FILE     (or - for standard input)
//
// Exit 0 when the script ran to its end; 2 with one line
// "kesto-scenario: line N: WHAT" on standard error otherwise.

#include "entries/loaded_module.h"
#include "platform/threads.h"
#include "platform/command_line.h"
#include "platform/install_paths.h"
#include "platform/process.h"
#include "tools/kesto_scenario/run.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kAbout =
    R"(kesto-scenario: replays a scripted session of the real libkesto.so on the
headless display (no screen needed) and prints a transcript of everything the
module did: the calls into the suite's modules, the procedures and programs it
started, the message boxes, the window's visibility and, for each dump, the
window's state.)";

constexpr const char* kFooter =
    R"(Each run uses a settings folder of its own under $TMPDIR (default /tmp),
removed at the end. The module is libkesto.so in lib/kesto/ beside the
program's bin/ folder (lib/ in the build tree).

Exit codes: 0 the script ran to its end; 2 a malformed line, an unknown
command or name, or an action that cannot be done in the current state, with
one line "kesto-scenario: line N: WHAT" on standard error.)";

struct CommandLine {
    std::string script; // "" when the help or the version was printed
    bool start_programs = false;
};

// The command line: the script's file, or "-".
platform::Result<CommandLine> parse_command_line(int argc, char** argv) {
    CLI::App app(kAbout, "kesto-scenario");
    app.footer(kFooter);
    app.set_version_flag("--version", "kesto-scenario " KESTO_VERSION, "the program's version");
    CommandLine line;
    app.add_option("FILE", line.script, "the script; - reads it from standard input")
        ->required();
    app.add_flag("--start-programs", line.start_programs,
                 "start the programs the module runs (the administration program), found as "
                 "the host finds them, instead of only recording them");
    auto parsed =
        platform::parse_command_line(app, std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed)
        return parsed.error();
    if (*parsed != platform::Parsed::Run)
        return CommandLine{}; // the help or the version is printed
    return line;
}

} // namespace

int main(int argc, char** argv) {
    platform::set_thread_failure_handler(platform::report_thread_failure_on_stderr);
    platform::ignore_file_size_signal();
    auto command_line = parse_command_line(argc, argv);
    if (!command_line) {
        std::fprintf(stderr, "kesto-scenario: %s (see kesto-scenario --help)\n",
                     command_line.error().message.c_str());
        return 2;
    }
    if (command_line->script.empty())
        return 0; // the help or the version was asked for
    const std::string& name = command_line->script;
    std::ifstream file;
    std::istream* in = &std::cin;
    if (name != "-") {
        file.open(name);
        if (!file) {
            std::fprintf(stderr, "kesto-scenario: cannot read %s\n", name.c_str());
            return 2;
        }
        in = &file;
    }
    auto outcome = scenario::run_script(*in, stdout, kesto::module_beside_program(),
                                        command_line->start_programs);
    if (!outcome.ok)
        std::fprintf(stderr, "kesto-scenario: %s\n", outcome.error.c_str());
    int code = outcome.ok ? 0 : 2;
    std::fflush(stdout);
    std::fflush(stderr);
    // When the module stayed mapped after dlclose, or a window thread still
    // runs (an error ended the script), the process's static teardown would
    // run under their feet: end without it.
    if (!outcome.clean)
        std::_Exit(code);
    return code;
}
