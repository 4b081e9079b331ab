// kesto-scenario: replays a scripted session of the real module without a
// screen and prints a transcript of everything the module did.
//
//   kesto-scenario FILE     (or - for standard input)
//
// Exit 0 when the script ran to its end; 2 with one line
// "kesto-scenario: line N: WHAT" on standard error otherwise.

#include "entries/loaded_module.h"
#include "tools/kesto_scenario/script.h"
#include "tools/kesto_scenario/session.h"
#include "tools/kesto_scenario/transcript.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

constexpr const char* kHelp = R"(usage: kesto-scenario FILE
       kesto-scenario -
       kesto-scenario --help | --version

Replays a scripted session of the real libkesto.so on the headless display
(no screen needed) and prints a transcript of everything the module did: the
calls into the suite's modules, the procedures and programs it started, the
message boxes, the window's visibility and, for each dump, the window's state.
FILE is the script; - reads it from standard input.

Each run uses a settings folder of its own under $TMPDIR (default /tmp),
removed at the end. The module is libkesto.so in lib/kesto/ beside the
program's bin/ folder (lib/ in the build tree).

Exit codes: 0 the script ran to its end; 2 a malformed line, an unknown
command or name, or an action that cannot be done in the current state, with
one line "kesto-scenario: line N: WHAT" on standard error.
)";

// A settings folder of the run's own, so that no saved placement of the
// user's leaks in and each scenario starts from the same state.
std::string make_settings_dir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kesto-scenario-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

[[noreturn]] void finish_process(int code, const std::string& settings_dir, bool clean_exit) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::error_code ec;
    if (!settings_dir.empty())
        std::filesystem::remove_all(settings_dir, ec);
    // When the module stayed mapped after dlclose, or a window thread still
    // runs (an error ended the script), the process's static teardown would
    // run under their feet: end without it.
    if (!clean_exit)
        std::_Exit(code);
    std::exit(code);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kesto-scenario FILE (or - for standard input)\n");
        return 2;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (name == "--version") {
        std::puts("kesto-scenario " KESTO_VERSION);
        return 0;
    }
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
    std::string settings_dir = make_settings_dir();
    if (settings_dir.empty()) {
        std::fprintf(stderr, "kesto-scenario: cannot make a settings folder\n");
        return 2;
    }
    // The module's own settings file ("KESTO.INI") lives under it too.
    setenv("XDG_CONFIG_HOME", settings_dir.c_str(), 1);

    scenario::Transcript transcript(stdout);
    scenario::Session session(transcript, kesto::module_beside_program(), settings_dir);
    auto fail = [&](int line, const std::string& what) {
        std::fflush(stdout);
        std::fprintf(stderr, "kesto-scenario: line %d: %s\n", line, what.c_str());
        finish_process(2, settings_dir, false);
    };

    std::string text;
    int number = 0;
    while (std::getline(*in, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        std::string error;
        auto tokens = scenario::tokenize(text, error);
        if (!tokens)
            fail(number, error);
        auto status = session.run({number, std::move(*tokens)});
        if (!status.ok)
            fail(number, status.what);
    }
    auto status = session.finish();
    if (!status.ok)
        fail(number, status.what);
    finish_process(0, settings_dir, session.module_unloaded_cleanly());
}
