#pragma once
// Starting programs. A program named without a slash is looked for in the
// program folder (set_program_folder), then in the absolute folders of PATH
// in order (empty and relative entries are skipped, so the current folder is
// never searched); the first folder that holds a file of that name decides.
// A program file that is not a regular executable file, that others may
// write, or that belongs to neither root nor this user is refused (EACCES)
// and nothing is started. It is started with an argument vector, never
// through a shell, and not waited for: in the child, descriptors above 2 are
// closed and the signal mask and handlers are reset; each child is reaped by
// its own pid so no zombie remains.

#include "platform/export.h"
#include "platform/result.h"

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
// The folder searched first for programs named without a slash: one absolute
// folder, taken whole (a ':' in its name does not split it); "" for none.
KESTO_EXPORT void set_program_folder(std::string folder);

// The file run_program would start for FILE: NotFound when there is none,
// Denied when the file found is refused.
KESTO_EXPORT Result<std::string> find_program(const std::string& file);

// With false, run_program starts nothing (for tools that record what would
// run): observers are told of the run as not started and the result says
// not started with error 0.
KESTO_EXPORT void set_programs_started(bool started);

// For a program's start: a write past the file size limit (RLIMIT_FSIZE)
// then fails with EFBIG, which is reported as the failed write it is,
// instead of the signal SIGXFSZ killing the program without a word.
KESTO_EXPORT void ignore_file_size_signal();

// For a program that holds a password: no core file, and a process that is
// not dumpable (PR_SET_DUMPABLE 0), whose memory other processes of the same
// Unix user cannot read through /proc or ptrace.
KESTO_EXPORT void keep_memory_private();

// Children started and not yet reaped.
KESTO_EXPORT int unreaped_children();

} // namespace platform
