#pragma once
// The signed-in session: who the user is and the suite's globals that say
// so. The user name and the session's settings come from the settings file
// (section [Sesion]) and the command line; the group and company from the
// user's record in the rights store; the password from the caller (a prompt
// or a descriptor), never from either.

#include "host/options.h"
#include "platform/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {
class INIClass;
}
namespace rights {
class RightsStore;
struct User;
} // namespace rights

namespace host {

// Values in UTF-8, as typed; sign_in() converts them for the suite.
struct Identity {
    std::string user = "admin";
    std::string group;   // from the rights store
    std::string company; // from the rights store
    std::string application = "KESTO";
    std::string paso;                    // one character, blank when empty
    std::string hide_tree = "1";         // "1": the tree hides while a started procedure runs
    std::string version = KESTO_VERSION; // shown in the tree's captions ("KESTO VERSION 0.1")
    std::string boton;                   // the suite's menu options, one character each
    std::string admin_password_file;     // [Sesion] ArchivoClaveAdmin, for the first run
};

// The embedded defaults, then the settings file, then the options. User and
// paso may not hold commas or control characters (the administration program
// receives them joined by commas), application is at most 12 characters,
// paso at most 1.
platform::Result<Identity> load_identity(const Options& options,
                                         const platform::INIClass& settings);

// IDENTITY (as load_identity gave it) for another user, the name checked as
// load_identity checks it.
platform::Result<Identity> with_user(Identity identity, std::string user);

// Takes the name, group and company of the user's record in the rights
// store; Invalid when the suite could not carry them (a group of more than
// 4 characters, commas or control characters).
platform::Status take_store_user(Identity& identity, const rights::User& user);

// Fills the suite's globals (kd71::GLO and kd71::GUA) for the session. The
// password goes to GLO:PASSWORD and nowhere else; the buffer of its
// conversion to the suite's character set is wiped.
void sign_in(const Identity& identity, std::string_view password);

// Ends the session: GLO:PASSWORD is wiped (platform::wipe_string, over its whole
// buffer), the access-control module lets go of the store and refuses
// everything, and every global is reset. Calling it again does no harm.
void sign_out();

// The access-control module answers from the rights store for this session
// of USER (the name as the store holds it): its checks ask about exactly that
// user, and about nobody else whatever the globals say; when the store stops answering, and when it
// answers again, it says so once in the session's notices.
void install_rights(rights::RightsStore store, std::string user);

// The session's rights store (as install_rights took it), for the host's
// own calls such as changing the user's password; nullptr outside a session.
rights::RightsStore* session_store();
// Whether the session's rights store failed to answer the last question
// asked of it (a refusal is then an outage, not the user's rights).
bool store_failing();
// The session ends: a procedure thread waiting on the session's rights store
// (a server the network no longer reaches) gets its refusal now, and the
// store is asked nothing more (gua71::StoreProvider::abandon). From any
// thread; nothing outside a session.
void abandon_store();

// Notices for the host's window, posted from any thread and taken, oldest
// first, by the window.
void post_notice(std::string text);
std::vector<std::string> take_notices();

} // namespace host
