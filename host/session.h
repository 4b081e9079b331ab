#pragma once
// The signed-in session: who the user is and the suite's globals that say
// so. The identity comes from the settings file (section [Sesion]) and the
// command line, over an embedded demo identity; the password comes from the
// caller (a prompt or a descriptor) and is never read from either.

#include "host/options.h"

#include <string>
#include <string_view>

namespace platform {
class INIClass;
}

namespace host {

// Values in UTF-8, as typed; sign_in() converts them for the suite.
struct Identity {
    std::string user = "admin";
    std::string group = "ADM";
    std::string company = "01";
    std::string application = "KESTO";
    std::string paso;              // one character, blank when empty
    std::string hide_tree = "1";   // "1": the tree hides while a started procedure runs
    std::string version = KESTO_VERSION; // shown in the tree's captions ("KESTO VERSION 0.1")
    std::string boton;             // the suite's menu options, one character each
};

struct LoadedIdentity {
    Identity identity;
    std::string error; // empty when usable
};

// Demo identity, then the settings file, then the options. User, group,
// company and paso may not hold commas or control characters (the
// administration program receives them joined by commas), group is at most 4
// and application at most 12 characters, paso at most 1.
LoadedIdentity load_identity(const Options& options, const platform::INIClass& settings);

// Fills the suite's globals (kd71::GLO and kd71::GUA) for the session.
void sign_in(const Identity& identity, std::string_view password);

// Ends the session: the password is wiped from the suite's globals and every
// global is reset.
void sign_out();

// The access-control module's answers for this session. This is where the
// rights store's provider goes; until then a scripted provider grants the
// demo rights: the whole menu, "Kesto:TreeApp" with all four flags, and
// the access-definition dialog "GUA045".
void install_rights(const Identity& identity);

} // namespace host
