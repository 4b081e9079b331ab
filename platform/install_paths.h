#pragma once
// Where the running program's own files are: beside it in the build tree, or
// in the installed layout around its bin/ folder (lib/kesto/, libexec/kesto/,
// share/kesto/). Everything is found relative to the program's own path, so
// an installed tree works wherever it was put.

#include "platform/export.h"
#include <string>

namespace platform {

// The folder of the running program (from /proc/self/exe), "." when unknown.
std::string program_folder();

// True when the running program sits in an installed tree (its libexec/kesto
// folder is there), false when it runs from the build tree.
bool running_installed();

// The folder of the suite's helper programs (Tovak.exe): libexec/kesto when
// installed, otherwise the program's own folder.
KESTO_EXPORT std::string helper_program_folder();

// The path of libkesto.so: lib/kesto/ when installed, otherwise the build
// tree's lib/ folder.
KESTO_EXPORT std::string module_library_path();

// The folder of the shared data (share/kesto; its icons/ holds the tree's icons).
KESTO_EXPORT std::string data_folder();

} // namespace platform
