#pragma once
// The sibling modules that KESTO initialises and shuts down, and the
// procedures of theirs that it starts on new threads (stand-ins: each started
// procedure opens a small window of its own and ends when it is closed).

#include "platform/threads.h"

namespace platform {
class ErrorClass;
class INIClass;
} // namespace platform

extern "C" {
void HAROBEL_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
void HAROBEL_KILL();
void VORAN_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
void VORAN_KILL();
void FAMUR_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
void FAMUR_KILL();
void KWEL_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
void KWEL_KILL();
void PAWIT_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
void PAWIT_KILL();
void DUNEK_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
void DUNEK_KILL();

// VORAN: the multi-import procedures.
void BROK_TAGPSAD();
void BROK_BRWPSAD();
// DUNEK: the browses of user-defined items and of VSV.
void DUNEK_BRWBAT();
void DUNEK_BRWVSV();
}

namespace siblings {
inline const platform::Procedure BROK_TAGPSAD{"BROK:TAGPSAD", &::BROK_TAGPSAD};
inline const platform::Procedure BROK_BRWPSAD{"BROK:BRWPSAD", &::BROK_BRWPSAD};
inline const platform::Procedure DUNEK_BRWBAT{"DUNEK:BRWBAT", &::DUNEK_BRWBAT};
inline const platform::Procedure DUNEK_BRWVSV{"DUNEK:BRWVSV", &::DUNEK_BRWVSV};
} // namespace siblings
