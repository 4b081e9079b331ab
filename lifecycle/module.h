#pragma once
// The module's own objects and its entries. At load the module builds its own
// error handler, settings object (on "KESTO.INI") and translator so that it
// works even if the host never hands it its own; KESTO_INIT puts the host's
// objects in force where given and initialises the modules KESTO depends on;
// KESTO_KILL shuts them down; unload shuts down and destroys the module's own
// objects (never the host's).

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

extern std::uint8_t InitDone;
extern std::uint8_t KillDone;

} // namespace kesto

extern "C" {
void KESTO_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
void KESTO_KILL();
void KESTO_TREEAPP();
}
