#pragma once
// The module's C entries, the only names a host finds in libkesto.so
// (dlsym). KESTO_INIT puts the host's error handler and settings object in
// force where given (null keeps the module's own) and initialises the
// modules KESTO depends on, once; KESTO_KILL shuts them down, once;
// KESTO_TREEAPP is one run of the tree window on the calling thread.
//
// KESTO_SNAPSHOT is for tools that replay sessions: called on a window's own
// thread, it copies that thread's current run of KESTO_TREEAPP (the tree's
// rows and the window's local values) into a snapshot the caller owns. The
// snapshot is plain C and versioned: the caller sets `size`, `version` and
// `row_size` from its own build, and a module of another build refuses it
// (KESTO_SNAPSHOT_OTHER_BUILD, with its own three values written back in
// their place) instead of filling something it would misread. Strings are
// the fields' bytes as stored, padding included, not zero-terminated. The
// signed-in user's password never leaves: in `adminparams` each of its
// characters is a '*'.

#include "platform/export.h"

#include <stdint.h>

namespace platform {
class ErrorClass;
class INIClass;
} // namespace platform

extern "C" {

#define KESTO_RUN_SNAPSHOT_VERSION 1

// One row of the tree.
struct KestoRowSnapshot {
    int32_t level;
    int32_t icon;
    int32_t normal_fg;
    int32_t normal_bg;
    int32_t selected_fg;
    int32_t selected_bg;
    char orden[3];
    char texto[100];
    char procedimiento[255];
    char proceso[30];
    char modulo[30];
};

struct KestoRunSnapshot {
    // Set by the caller: its build's sizeof(struct KestoRunSnapshot),
    // KESTO_RUN_SNAPSHOT_VERSION and sizeof(struct KestoRowSnapshot).
    uint32_t size;
    uint32_t version;
    uint32_t row_size;
    // The caller's rows: room for row_capacity of them.
    struct KestoRowSnapshot* rows;
    int32_t row_capacity;
    // Filled in: the run's rows (when more than row_capacity, only the count).
    int32_t row_count;
    // The window's local values.
    int32_t row;
    char find[255];
    uint8_t exact;
    char verify[1];
    char verifyctl[1];
    uint8_t rights;
    char prevproc[25];
    char hidetree[1];
    int32_t thread;
    int32_t choice;
    char adminparams[255]; // the password masked
};

enum KestoSnapshotResult {
    KESTO_SNAPSHOT_DONE = 0,
    KESTO_SNAPSHOT_NO_RUN = 1,         // the calling thread runs no KESTO_TREEAPP
    KESTO_SNAPSHOT_OTHER_BUILD = 2,    // size, version or row_size differ from the module's
    KESTO_SNAPSHOT_ROWS_DO_NOT_FIT = 3 // row_count says how many rows to make room for
};

using KestoInitEntry = void (*)(platform::ErrorClass* errors, platform::INIClass* settings);
using KestoPlainEntry = void (*)();
using KestoSnapshotEntry = int (*)(struct KestoRunSnapshot* snapshot);

KESTO_EXPORT void KESTO_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
KESTO_EXPORT void KESTO_KILL();
KESTO_EXPORT void KESTO_TREEAPP();
KESTO_EXPORT int KESTO_SNAPSHOT(struct KestoRunSnapshot* snapshot);
}
