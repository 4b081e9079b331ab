// Stand-in for the sibling module VORAN and its multi-import procedures.
#include "suite/common/standin_window.h"
#include "suite/siblings/module_entries.h"

KESTO_SIBLING_ENTRIES(VORAN)

extern "C" void BROK_TAGPSAD() {
    suite::run_standin_window("BROK:TAGPSAD", "MultiImportacion");
}

extern "C" void BROK_BRWPSAD() {
    suite::run_standin_window("BROK:BRWPSAD", "Tipos de MultiImportacion");
}
