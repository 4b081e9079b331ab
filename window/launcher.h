#pragma once
// Launching the entry in the record buffer: a procedure of a sibling module
// on a new thread, or the suite's administration program as a process.

#include "tree/tree_app_data.h"

namespace kesto {

inline constexpr std::size_t ProcedureStack = 25000;
inline constexpr const char* AdministrationProgram = "Tovak.exe";
// Said instead of starting the administration program when the session's
// parameters do not fit its command line (Windows-1252).
inline constexpr const char* AdministrationDataTooLong =
    "Los datos de la sesi\xF3n son demasiado largos para el programa de administraci\xF3n.";
inline constexpr const char* OracleSessionCommand = "ALTER SESSION SET NLS_LANGUAGE = 'AMERICAN'";

void LaunchEntry(TreeAppData& d);
void StartMultiImport(TreeAppData& d);
void StartVsvBrowse(TreeAppData& d);
void RunAdministration(TreeAppData& d);

} // namespace kesto
