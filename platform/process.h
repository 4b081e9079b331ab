#pragma once
// Starting programs. A program is found by file name on PATH and started
// with an argument vector, never through a shell, and not waited for: in the
// child, descriptors above 2 are closed and the signal mask and handlers are
// reset; each child is reaped by its own pid so no zombie remains.

#include "platform/export.h"
#include <string>
#include <vector>

namespace platform {

struct ProgramResult {
    bool started = false;
    int pid = 0;
    int error = 0; // errno when not started
};

// `args` are the arguments after the program's name (argv[1] on), UTF-8.
KESTO_EXPORT ProgramResult run_program(const std::string& file,
                                       const std::vector<std::string>& args);
// Children started and not yet reaped.
KESTO_EXPORT int unreaped_children();

} // namespace platform
