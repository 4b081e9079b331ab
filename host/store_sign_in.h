#pragma once
// Signing in against the rights store: the store is opened (made on the
// first run, with its administrator and the demo rights), the user's
// password is checked against the stored hash, three tries at most, and the
// user's group and company are taken from the user's record. Only then are
// the suite's globals filled (session.h).
//
// A store on a PostgreSQL server (a postgresql:// URI) is never made here:
// each try connects as the user with the password, the server checks it,
// and the connection it accepts serves the session, so the user has there
// only the user's own rights. A server that cannot be reached ends the
// sign-in at once (kStoreFailure), with the URI printed without a password.

#include "host/options.h"
#include "host/session.h"
#include "suite/rights/password_prompt.h"
#include "suite/rights/rights_store.h"

#include <chrono>
#include <functional>

#include <optional>
#include <string>
#include <string_view>

namespace host {

// kesto-host's exit codes besides 0.
enum ExitCode : int {
    kRefused = 1, // the sign-in was refused (wrong password, unknown user) or the session failed
    kUsage = 2,   // bad options or settings, no password to be had
    kStoreFailure = 3, // the rights store is locked, damaged, of another program or unreadable
};

// The administrator a new store gets: the session's user name (by default
// "admin"), in this group and company.
inline constexpr const char* kAdminGroup = "ADM";
inline constexpr const char* kAdminCompany = "01";

// Chooses the rights store for OPTIONS when --store did not: $KESTO_RIGHTS_DB,
// else the user's setting [Sesion] Almacen, else the office's store of the
// workstation's settings file (rights::office_store), else none (the user's
// own file, rights::default_store_path). Notes in OPTIONS whether that
// settings file names an office's store; an error when it cannot be used.
platform::Status settle_store(Options& options, const platform::INIClass& settings);

// The rights store's path: --store (or what settle_store chose), else
// rights::default_store_path().
std::string store_path(const Options& options);

// Makes a rights store at PATH, which must not exist yet, holding the
// administrator ADMIN (group ADM, company 01, PASSWORD) and the demo rights
// in APPLICATION: group ADM may run "Kesto:TreeApp" with the four rights
// (add, modify, delete, view only), the access-definition dialog "GUA045",
// the administration branch "TOVAK" and every entry of the procedure tree
// (Tilvex:TreeAPP, Multi:Transacciones, Brok:TagPSAD, Multi:Registro,
// Brok:BrwPSAD), and the procedure setting of "Kesto:TreeApp" is "1" (rights
// apply to each entry and control). The store is made under a temporary name
// beside PATH and put in place only when complete, so nobody ever sees half
// of it; Exists when another store appeared at PATH meanwhile (left as it is).
platform::Status create_store(const std::string& path, std::string_view admin,
                              std::string_view application, std::string_view password,
                              const rights::Options& store_options = {});

struct SignedIn {
    rights::RightsStore store;
    Identity identity;         // with the group and company of the user's record
    rights::Password password; // the one accepted
    bool created = false;      // this run made the store
};

// kesto-host's exit code for the kind of a failed sign-in: Denied (a wrong
// password, a user record the suite cannot carry) and NotFound (no such user)
// kRefused; Invalid, EndOfInput and Exists (bad options or settings, no
// password to be had) kUsage; any other (the store failed) kStoreFailure.
int exit_code(platform::ErrorKind kind);

// True when the options' store is a file that is not there yet and the
// workstation names no office's store: the first run, which makes it with
// its administrator.
bool first_run(const Options& options);

// Makes the first run's store (its folder first) with IDENTITY's user as the
// administrator and PASSWORD as the administrator's; false when another
// program made a store there meanwhile (its users sign in as usual).
platform::Result<bool> make_first_store(const Options& options, const Identity& identity,
                                        std::string_view password,
                                        const rights::Options& store_options = {});

// The rights store a sign-in checks passwords against, opened once: a file
// store, or a server's store through its sign-in role, where each try is a
// connection as the user and the accepted one serves the session.
// try_password is the one sign-in step every way of asking (the terminal,
// --password-fd, the sign-in window) goes through; it may run on any one
// thread at a time.
class SignInGate {
  public:
    static platform::Result<SignInGate> open(const Options& options,
                                             const rights::Options& store_options = {});

    // One try of PASSWORD for IDENTITY's user: the signed-in session, with
    // the group and company of the user's record; else Denied (a wrong
    // password, a record the suite cannot carry), NotFound (no such user) or
    // a failure of the store, each with its one line.
    platform::Result<SignedIn> try_password(const Identity& identity, rights::Password password);
    // Whether the last try failed on the password alone (worth asking again).
    bool last_was_wrong_password() const { return wrong_password_; }
    // Called, on the try's thread, before a try waits out the user's earlier
    // failed sign-ins, with how long it waits.
    void on_wait(std::function<void(std::chrono::milliseconds)> f) { on_wait_ = std::move(f); }
    // The sign-in is given up: from any thread, a try waiting on the network
    // ends now as a failure of the store, and every later one fails at once
    // (rights::RightsStore::abandon).
    void abandon() {
        if (store_)
            store_->abandon();
    }

  private:
    SignInGate() = default;
    std::string path_, shown_;
    std::optional<rights::RightsStore> store_;
    bool wrong_password_ = false;
    std::function<void(std::chrono::milliseconds)> on_wait_;
};

// What a sign-in that waits tells the user: why, and for how long.
std::string waiting_text(std::chrono::milliseconds wait);

// Opens the store of the options (made first when there is none: the
// administrator's password comes from --admin-password-file, else from the
// setting ArchivoClaveAdmin, else is chosen at the terminal, and the one
// chosen signs the administrator in), then checks the user's password: each
// try is one line of --password-fd or one prompt at the terminal. A wrong
// password is asked again, three tries in all; --password-fd that ends
// before the third ends the tries there. An unknown user, and any failure of
// the store, end the sign-in at once.
// The error's message is one line.
platform::Result<SignedIn> sign_in_with_store(const Options& options, const Identity& identity,
                                              const rights::Options& store_options = {});

} // namespace host
