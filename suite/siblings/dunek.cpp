// Stand-in for the sibling module DUNEK and its browses.
#include "suite/common/standin_window.h"
#include "suite/siblings/module_entries.h"

KESTO_SIBLING_ENTRIES(DUNEK)

extern "C" void DUNEK_BRWBAT() {
    suite::run_standin_window("DUNEK:BRWBAT", "Definidos por Usuario");
}

extern "C" void DUNEK_BRWVSV() {
    suite::run_standin_window("DUNEK:BRWVSV", "Consulta VSV");
}
