#pragma once
// The module's C entries, the only names a host finds in libkesto.so
// (dlsym). KESTO_INIT puts the host's error handler and settings object in
// force where given (null keeps the module's own) and initialises the
// modules KESTO depends on, once; KESTO_KILL shuts them down, once;
// KESTO_TREEAPP is one run of the tree window on the calling thread.
// KESTO_INSPECT, called on a window's own thread, hands that thread's current
// run of KESTO_TREEAPP to the visitor (nullptr when it runs none); it is for
// tools that replay sessions and read the run's rows and local data.

#include "platform/export.h"

namespace platform {
class ErrorClass;
class INIClass;
} // namespace platform

namespace kesto {
struct TreeAppData;
} // namespace kesto

extern "C" {
using KestoInitEntry = void (*)(platform::ErrorClass* errors, platform::INIClass* settings);
using KestoPlainEntry = void (*)();
using KestoInspectVisitor = void (*)(const kesto::TreeAppData* data, void* context);
using KestoInspectEntry = void (*)(KestoInspectVisitor visit, void* context);

KESTO_EXPORT void KESTO_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
KESTO_EXPORT void KESTO_KILL();
KESTO_EXPORT void KESTO_TREEAPP();
KESTO_EXPORT void KESTO_INSPECT(KestoInspectVisitor visit, void* context);
}
