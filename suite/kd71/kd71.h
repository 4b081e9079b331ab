#pragma once
// The shared data module KD71 (stand-in): the suite's shared globals, the
// per-thread request and response codes, and the file managers of the
// suite's data files, one instance of each per thread.

#include "platform/export.h"
#include "platform/file_manager.h"
#include "platform/fixed_string.h"
#include "platform/ini_class.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kd71 {

using platform::FixedString;

// Notifications that modules send the suite's main thread (platform::notify):
// the thread, the codes, and what their parameter carries.
namespace Notification {
inline constexpr int MainThread = 1;
// A tree window's set-up is done; the parameter is NoParameter.
inline constexpr std::int32_t TreeReady = 1;
inline constexpr std::int32_t NoParameter = 0;
// A tree window hid itself; the parameter is the number of the thread last
// started from it (0 when none was).
inline constexpr std::int32_t TreeHidden = 2;
} // namespace Notification

// The variable-data record of the shared globals; KESTO reads only FLAG.
struct QVARIA_t {
    std::int32_t FLAG = 0;
    FixedString<30> NOMBRE;
    std::int32_t VALOR = 0;
};

// Globals of the shared data, one per process.
struct GLO_t {
    FixedString<80> BOTON; // one character per option of the suite's menu
    std::string USUARIO;   // zero-terminated strings of the signed-in session
    std::string PASSWORD;
    std::string GRUPO;
    std::string COMPANIA;
    FixedString<20> TIPOPLT;
    QVARIA_t GLO_QVARIA;
};

// Globals of the access-control module, held here, one per process.
struct GUA_t {
    FixedString<12> APLICACION;
    std::string USUARIO;
    FixedString<4> GRUPO;
    FixedString<1> PASO;
    FixedString<25> PROCESO;
    std::uint8_t A_ADI = 0;
    std::uint8_t A_MOD = 0;
    std::uint8_t A_BOR = 0;
    std::uint8_t A_VERONLY = 0;
    std::string OCULTAARBOL;
    FixedString<60> CNFOPCION;
};

// A zero-terminated string of the suite: its text up to the first NUL.
inline std::string_view zstring(const std::string& s) {
    return std::string_view(s.c_str());
}

KESTO_EXPORT extern GLO_t GLO;
KESTO_EXPORT extern GUA_t GUA;

// The administration program's parameters, "USER,PASSWORD,PASO,GROUP,COMPANY"
// in Windows-1252, and where the password lies in them: its place is known
// by position, so it can be masked without searching for it.
struct AdminParameters {
    std::string text;
    std::size_t password_at = 0;
    std::size_t password_length = 0;
};
KESTO_EXPORT AdminParameters admin_parameters(std::string_view user, std::string_view password,
                                              char paso, std::string_view group,
                                              std::string_view company);
// The session's parameters from GLO:USUARIO, GLO:PASSWORD, GUA:PASO,
// GLO:GRUPO and GLO:COMPANIA (each up to its first NUL; a blank step when
// GUA:PASO is empty).
KESTO_EXPORT AdminParameters session_admin_parameters();

// Per-thread request and response codes that windows pass to each other.
KESTO_EXPORT extern thread_local std::uint8_t GlobalRequest;
KESTO_EXPORT extern thread_local std::uint8_t GlobalResponse;
KESTO_EXPORT extern thread_local std::uint8_t VCRRequest;

// The data files: 351 of them, by three-letter code, "ACC" first and "WAD" last.
constexpr std::size_t FileCount = 351;
std::span<const std::string> file_codes();
// The calling thread's file manager "ACCESS:<code>" (nullptr for an unknown code).
KESTO_EXPORT platform::FileManager* ACCESS(std::string_view code);
// All 351 of the calling thread's file managers, in code order.
KESTO_EXPORT std::span<platform::FileManager* const> file_managers();

// The session file VSY and its relation manager, the calling thread's instances.
KESTO_EXPORT platform::File& VSY();
platform::FileManager& ACCESS_VSY();
KESTO_EXPORT platform::RelationManager& RELATE_VSY();
// The name of VSY's driver for every thread (e.g. "ORACLE"); blank: none set.
KESTO_EXPORT void set_vsy_driver(std::string_view name);
KESTO_EXPORT std::string vsy_driver();
// How many times set_vsy_driver was called: a reader that saw the name can
// tell cheaply whether it may have changed since.
KESTO_EXPORT std::uint64_t vsy_driver_sets();
// Whether opening VSY fails (a database that cannot be reached).
KESTO_EXPORT void set_vsy_open_fails(bool fails);

// Clears every global to its initial state (for a new session).
KESTO_EXPORT void reset_globals();

} // namespace kd71

extern "C" {
KESTO_EXPORT void KD71_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
KESTO_EXPORT void KD71_KILL();
}
