#pragma once
// Launching the entry in the record buffer: a procedure of a sibling module
// on a new thread, or the suite's administration program as a process.

#include "tree/tree_app_data.h"

namespace kesto {

inline constexpr std::size_t ProcedureStack = 25000;
inline constexpr const char* AdministrationProgram = "Tovak.exe";
inline constexpr const char* OracleSessionCommand = "ALTER SESSION SET NLS_LANGUAGE = 'AMERICAN'";

void LaunchEntry(TreeAppData& d);
void StartMultiImport(TreeAppData& d);
void StartVsvBrowse(TreeAppData& d);
void RunAdministration(TreeAppData& d);

} // namespace kesto
