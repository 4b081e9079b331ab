/*
 * Generates a sibling module's pair of C entry points, which do no work of their own beyond adding
 * one record each to the shared journal.
 */
#pragma once
// INIT and KILL of a stand-in sibling module: both are journalled.
#include "suite/common/journal.h"
#include "suite/siblings/siblings.h"

// NAME is both pasted into the function names and turned into text, so FAMUR defines FAMUR_INIT
// and records under "FAMUR". INIT records its two pointers by the names the journal gives them.
#define KESTO_SIBLING_ENTRIES(NAME)                                                                \
    extern "C" void NAME##_INIT(platform::ErrorClass* errors, platform::INIClass* settings) {      \
        auto& j = suite::journal();                                                                \
        suite::record_call(#NAME, "INIT",                                                          \
                           {suite::Arg::word("errors=" + j.object_name(errors)),                   \
                            suite::Arg::word("settings=" + j.object_name(settings))});             \
    }                                                                                              \
    extern "C" void NAME##_KILL() {                                                                \
        suite::record_call(#NAME, "KILL", {});                                                     \
    }
