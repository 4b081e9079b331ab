// Stand-in for the sibling module FAMUR: it is initialised and shut down with the suite.
#include "suite/siblings/module_entries.h"

KESTO_SIBLING_ENTRIES(FAMUR)
