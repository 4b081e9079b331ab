#pragma once
// The sibling modules that KESTO initialises and shuts down, and the
// procedures of theirs that it starts on new threads (stand-ins: each started
// procedure opens a small window of its own and ends when it is closed).

#include "platform/export.h"
#include "platform/threads.h"

namespace platform {
class ErrorClass;
class INIClass;
} // namespace platform

extern "C" {
KESTO_EXPORT void HAROBEL_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
KESTO_EXPORT void HAROBEL_KILL();
KESTO_EXPORT void VORAN_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
KESTO_EXPORT void VORAN_KILL();
KESTO_EXPORT void FAMUR_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
KESTO_EXPORT void FAMUR_KILL();
KESTO_EXPORT void KWEL_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
KESTO_EXPORT void KWEL_KILL();
KESTO_EXPORT void PAWIT_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
KESTO_EXPORT void PAWIT_KILL();
KESTO_EXPORT void DUNEK_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
KESTO_EXPORT void DUNEK_KILL();

// VORAN: the multi-import procedures.
KESTO_EXPORT void BROK_TAGPSAD();
KESTO_EXPORT void BROK_BRWPSAD();
// DUNEK: the browses of user-defined items and of VSV.
KESTO_EXPORT void DUNEK_BRWBAT();
KESTO_EXPORT void DUNEK_BRWVSV();
}

namespace siblings {
inline const platform::Procedure BROK_TAGPSAD{"BROK:TAGPSAD", &::BROK_TAGPSAD};
inline const platform::Procedure BROK_BRWPSAD{"BROK:BRWPSAD", &::BROK_BRWPSAD};
inline const platform::Procedure DUNEK_BRWBAT{"DUNEK:BRWBAT", &::DUNEK_BRWBAT};
inline const platform::Procedure DUNEK_BRWVSV{"DUNEK:BRWVSV", &::DUNEK_BRWVSV};
} // namespace siblings
