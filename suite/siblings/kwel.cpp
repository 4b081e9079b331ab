// Stand-in for the sibling module KWEL: it is initialised and shut down with the suite.
#include "suite/siblings/module_entries.h"

KESTO_SIBLING_ENTRIES(KWEL)
