#pragma once
// A whole scenario script run as kesto-scenario runs it: in a settings folder
// of its own (a fresh temporary folder as $XDG_CONFIG_HOME, removed at the
// end), the transcript written to `out`. Unless `start_programs`, no real
// program is ever started: the transcript's run line records what the
// module would start; started, they are found as the host finds them
// (libexec/kesto/ first), and the transcript is the same.
// For kesto-scenario and for kesto-admin's replay of a support request.

#include <cstdio>
#include <istream>
#include <string>

namespace scenario {

struct Outcome {
    bool ok = true;
    std::string error; // "line N: WHAT" when not ok
    // false when the process must end without its static teardown: the
    // module stayed mapped after dlclose, or a window thread still runs.
    bool clean = true;
};

// Runs every line of `script` with the module at `module_path`. Call it
// once per process, from the thread that becomes the suite's main thread.
Outcome run_script(std::istream& script, std::FILE* out, const std::string& module_path,
                   bool start_programs = false);

} // namespace scenario
