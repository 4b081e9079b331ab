#pragma once
// The module's own objects, which every part of the module uses. At load the
// module builds its own error handler, settings object (on "KESTO.INI") and
// translator so that it works even if the host never hands it its own;
// KESTO_INIT (entries/) puts the host's objects in force where given; unload
// shuts down and destroys the module's own objects (never the host's).

#include "platform/classes.h"
#include "platform/ini_class.h"

#include <cstdint>

namespace kesto {

// The error handler and settings object in force; null after unload begins.
extern platform::ErrorClass* ModuleErrors;
extern platform::INIClass* ModuleSettings;
// The module's translator, from load to unload.
platform::TranslatorClass& ModuleTranslator();
// The module's own objects.
platform::ErrorClass& DefaultErrors();
platform::INIClass& DefaultSettings();
// The calling thread's error status.
platform::ErrorStatusClass& ModuleErrorStatus();

// KESTO_INIT and KESTO_KILL each act once per load of the module.
extern std::uint8_t InitDone;
extern std::uint8_t KillDone;

// Builds the module's own objects and puts them in force, with the per-thread
// error statuses; called once as the library loads.
void load_module_objects();
// Shuts down and destroys what load_module_objects built; called once as the
// library unloads.
void unload_module_objects();

} // namespace kesto
