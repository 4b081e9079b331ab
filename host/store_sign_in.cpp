/*
 * Settles which rights store is used, makes one on a first run, and turns a name and password into
 * a signed-in session. settle_store has to run first, since store_path, first_run and
 * SignInGate::open read the options it fills. sign_in_with_store is the terminal's path through
 * the rest: make_first_store when first_run says so, then one gate, then try_password up to three
 * times. The gate holds the open store and whether the last try is worth repeating. Failures
 * travel as Errors whose kind decides the exit code, so several functions here change the kind and
 * keep the message.
 */
#include "host/store_sign_in.h"

#include "host/password.h"
#include "host/translation.h"
#include "platform/ini_class.h"
#include "platform/temporaries.h"
#include "suite/rights/first_rights.h"
#include "suite/rights/names.h"
#include "suite/rights/sign_in.h"
#include "suite/rights/store_path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

using platform::Error;
using platform::ErrorKind;

std::string quoted(std::string_view s) {
    return rights::quoted_for_message(s);
}

// The temporary store and what SQLite may have left beside it.
void discard(const std::string& file) {
    // Results are ignored because some of these files are normally not there.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink((file + suffix).c_str());
}

// What a first run killed midway left beside the store: create_store's
// "<store>.new-XXXXXX" and SQLite's files beside it.
void remove_stale_store_temporaries(const std::string& path) {
    // For "/home/a/rights.db" the folder is "/home/a" and the prefix "rights.db.new-"; a bare
    // "rights.db" is looked for in ".".
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".new-";
    // The 6 matches the six X's of the template in create_store; the two have to change together.
    platform::remove_stale_temporaries(folder, {prefix, 6, {"", "-wal", "-shm", "-journal"}});
}

// Puts FILE at PATH unless something is there already: a hard link, or
// where the file system has none, a rename that replaces nothing.
platform::Status place(const std::string& file, const std::string& path) {
    // link fails with EEXIST when the name is taken, in one step with no gap between test and
    // creation, so a store made by another program at the same moment is never overwritten.
    int rc = ::link(file.c_str(), path.c_str());
    if (rc != 0 && errno != EEXIST)
        rc = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (rc == 0)
        return {};
    // errno is from whichever call failed last: the link when it said EEXIST, otherwise the
    // rename. Exists is kept apart from Io because make_first_store takes it as a lost race and
    // not as a failure.
    if (errno == EEXIST)
        return Error{ErrorKind::Exists,
                     translate("SignIn", "another rights store appeared at %1 meanwhile")
                         .arg(QString::fromStdString(path))
                         .toStdString()};
    return Error{ErrorKind::Io, translate("SignIn", "cannot put the new rights store at %1: %2")
                                    .arg(QString::fromStdString(path),
                                         QString::fromLocal8Bit(std::strerror(errno)))
                                    .toStdString()};
}

// E as a failure of the store itself, whatever its kind said of the request.
Error as_store_failure(const Error& e) {
    // A kind that already exits with kStoreFailure stays; another is turned into Io. NotFound, for
    // example, would exit with kRefused as if the user had been turned away.
    return {exit_code(e.kind) == kStoreFailure ? e.kind : ErrorKind::Io, e.message};
}

// The store's words for a file that is not there are the administrator's
// ("kesto-admin init makes one"); whoever signs in is told who decides
// which store this workstation uses.
Error for_the_user(const Error& e, const std::string& path, const std::string& shown) {
    // The path is looked up on disk only when the store is a file, so a server's address is never
    // taken for a missing file. lstat does not follow links, so a dangling link counts as present
    // and keeps the store's own message.
    struct stat st {};
    const bool missing_file = rights::RightsStore::kind_of(path).file &&
                              ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
    if (missing_file)
        return {ErrorKind::Io,
                translate("SignIn", "there is no rights store at %1; the administrator says "
                                    "which store this workstation uses")
                    .arg(QString::fromStdString(shown))
                    .toStdString()};
    return e;
}

} // namespace

// An unknown user and a wrong password leave with the same code, kRefused. Kinds not named here
// count as store failures, and as_store_failure relies on that.
int exit_code(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::Denied:
    case ErrorKind::NotFound:
        return kRefused;
    case ErrorKind::Invalid:
    case ErrorKind::EndOfInput:
    case ErrorKind::Exists:
        return kUsage;
    default:
        return kStoreFailure;
    }
}

// The first source that names a store wins: a store already in the options, then KESTO_RIGHTS_DB,
// then the settings, then the office's. With none of them options.store stays unset and store_path
// falls back to the default. An office setting that cannot be read is an error even when another
// source would have won.
platform::Status settle_store(Options& options, const platform::INIClass& settings) {
    auto office = rights::office_store();
    if (!office)
        return office.error();
    // Noted before the early return, so first_run knows of an office store even when the options
    // name another one, and then makes none.
    options.office_store = office->has_value();
    if (options.store)
        return {};
    // A variable set to nothing counts as unset, and so does an empty settings entry below.
    if (const char* env = std::getenv("KESTO_RIGHTS_DB"); env && *env)
        options.store = env;
    else if (auto own = settings.Fetch("Sesion", "Almacen"); own && !own->empty())
        options.store = *own;
    else if (*office)
        options.store = **office;
    return {};
}

// The default may be empty when no home folder is known; first_run and SignInGate::open both test
// for that.
std::string store_path(const Options& options) {
    return options.store ? *options.store : rights::default_store_path();
}

// The store is built complete under a temporary name and only then put at the path, so no other
// program can open one that lacks its administrator or the first rights. On each failure the
// temporary files are removed and the path is left as it was.
platform::Status create_store(const std::string& path, std::string_view admin,
                              std::string_view application, std::string_view password,
                              const rights::Options& store_options) {
    // It has to be in the store's own folder, because neither a link nor a rename can cross file
    // systems.
    std::string file = path + ".new-XXXXXX";
    // mkstemp writes the chosen name over the X's in the string itself, so from here on file is
    // the real name. The file is empty, which SQLite takes as a new database.
    int fd = ::mkstemp(file.data()); // mode 0600, like the store
    if (fd < 0)
        return Error{ErrorKind::Io, translate("SignIn", "cannot create a file beside %1: %2")
                                        .arg(QString::fromStdString(path),
                                             QString::fromLocal8Bit(std::strerror(errno)))
                                        .toStdString()};
    ::close(fd);
    {
        // The inner block closes the store at its end. The test for the write-ahead log and the
        // link below are only right once that has happened.
        auto store =
            rights::RightsStore::open_store(file, rights::Mode::CreateIfMissing, store_options);
        if (!store) {
            discard(file);
            return store.error();
        }
        // The user and the rights go in together: if give_first_rights fails, the administrator is
        // not kept either.
        auto filled = store->transaction([&]() -> platform::Status {
            if (auto s = store->add_user(admin, kAdminGroup, kAdminCompany, password); !s)
                return s;
            return rights::give_first_rights(*store, application);
        });
        if (!filled) {
            discard(file);
            return filled.error();
        }
    }
    // Closing the last connection folded the write-ahead log into the file.
    if (::access((file + "-wal").c_str(), F_OK) == 0) {
        // Only the main file is put in place, so data still in a log beside it would be lost.
        discard(file);
        return Error{ErrorKind::Io,
                     translate_utf8("SignIn", "the new rights store could not be completed")};
    }
    auto placed = place(file, path);
    // Needed after success too: a link leaves the store under both names, and this drops the
    // temporary one. After a rename there is nothing left to drop.
    discard(file);
    return placed;
}

// Only ENOENT counts as missing. A path that cannot be looked at for another reason, such as a
// folder without access, is no first run, and opening it reports the trouble. ENOENT also covers a
// missing parent folder, which make_first_store creates.
bool first_run(const Options& options) {
    const std::string path = store_path(options);
    struct stat st {};
    return !path.empty() && !options.office_store && rights::RightsStore::kind_of(path).file &&
           ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// True means this call made the store with the given password; false means another program's store
// is there, and the password was not used for it.
platform::Result<bool> make_first_store(const Options& options, const Identity& identity,
                                        std::string_view password,
                                        const rights::Options& store_options) {
    const std::string path = store_path(options);
    if (auto made = rights::create_store_folder(path); !made)
        return as_store_failure(made.error());
    // Has to come before create_store, whose own temporary file carries the same prefix.
    remove_stale_store_temporaries(path);
    auto s = create_store(path, identity.user, identity.application, password, store_options);
    if (s)
        return true;
    if (s.error().kind == ErrorKind::Exists)
        return false; // another program made it meanwhile; its users sign in as usual
    Error e{s.error().kind,
            translate("SignIn", "cannot create the rights store %1: %2")
                .arg(QString::fromStdString(path), QString::fromStdString(s.error().message))
                .toStdString()};
    // What is no store failure becomes Invalid, so that it exits as a usage error: Denied would
    // otherwise exit with kRefused, though nobody has tried to sign in yet.
    return rights::is_store_failure(e.kind) ? as_store_failure(e)
                                            : Error{ErrorKind::Invalid, e.message};
}

platform::Result<SignInGate> SignInGate::open(const Options& options,
                                              const rights::Options& store_options) {
    SignInGate gate;
    gate.path_ = store_path(options);
    if (gate.path_.empty())
        return Error{ErrorKind::Invalid,
                     translate("SignIn", "no rights store: no home folder is known; give "
                                         "--store PATH or set KESTO_RIGHTS_DB")
                         .toStdString()};
    // On a server the server checks the password and makes no store on a
    // first run: kesto-admin init does, run by the database's owner.
    if (rights::RightsStore::kind_of(gate.path_).file)
        remove_stale_store_temporaries(gate.path_);
    // Messages for the user show this form; path_ is what is opened.
    gate.shown_ = rights::RightsStore::printable(gate.path_);
    auto opened = rights::RightsStore::open_for_sign_in(gate.path_, store_options);
    if (!opened)
        return as_store_failure(for_the_user(opened.error(), gate.path_, gate.shown_));
    gate.store_.emplace(std::move(opened).value());
    return gate;
}

// Makes one try and reports it. After an accepted try without a connection of its own, the gate's
// store has been moved into the session, so the gate must not be used again.
platform::Result<SignedIn> SignInGate::try_password(const Identity& identity,
                                                    rights::Password password) {
    const std::string user = quoted(identity.user);
    // Cleared first, so that after an early return last_was_wrong_password does not still speak of
    // the try before.
    wrong_password_ = false;
    // A name the suite cannot hold never signs in, on a file or a server.
    if (auto line = rights::unusable_name_line(identity.user))
        return Error{ErrorKind::Denied, *line};
    // Each further try of a user waits after failures (the try sleeps, off
    // the GUI thread in the sign-in window), and a user with too many in a
    // row is locked (counted in the store, or by the server). On a server
    // the accepted try's connection serves the session with the user's own
    // rights.
    auto clock = rights::SignInClock::real();
    // The real sleep is copied into the wrapper before it is replaced, so the wrapper does not
    // call itself. on_wait_ runs first, because a message after the wait would come too late.
    if (on_wait_)
        clock.sleep = [this, sleep = clock.sleep](std::chrono::milliseconds ms) {
            on_wait_(ms);
            sleep(ms);
        };
    auto a = rights::sign_in_user(*store_, identity.user, password.view(), clock);
    // Said on the error stream only; the result of the try stands.
    if (a.not_counted)
        std::cerr << *a.not_counted << '\n';
    switch (a.result) {
    case rights::SignInResult::Accepted: {
        auto& store = a.own ? *a.own : *store_;
        auto record = store.user(identity.user);
        // A store that fails here exits as a store failure; any other reason refuses the user
        // although the password was right.
        if (!record)
            return rights::is_store_failure(record.error().kind)
                       ? as_store_failure(record.error())
                       : Error{ErrorKind::Denied, record.error().message};
        Identity signed_in = identity;
        if (auto taken = take_store_user(signed_in, *record); !taken)
            return Error{ErrorKind::Denied, taken.error().message};
        // The last value is created; sign_in_with_store sets it afterwards, since the gate does
        // not know who made the store.
        return SignedIn{std::move(store), std::move(signed_in), std::move(password), false};
    }
    // wrong_password_ stays false here, so sign_in_with_store ends at once: another password would
    // not help an unknown name.
    case rights::SignInResult::UnknownUser:
        return Error{
            ErrorKind::NotFound,
            translate("SignIn",
                      "there is no user %1 in the rights store %2 (kesto-admin user add adds "
                      "one)")
                .arg(QString::fromStdString(user), QString::fromStdString(shown_))
                .toStdString()};
    case rights::SignInResult::WrongPassword:
        wrong_password_ = true;
        return Error{ErrorKind::Denied, translate("SignIn", "wrong password for user %1")
                                            .arg(QString::fromStdString(user))
                                            .toStdString()};
    case rights::SignInResult::UnusableName:
        return Error{ErrorKind::Denied, *rights::unusable_name_line(identity.user)};
    case rights::SignInResult::Locked:
        return Error{ErrorKind::Denied,
                     translate("SignIn", "user %1 is locked after %2 failed sign-ins in a "
                                         "row; an administrator unlocks it with kesto-admin "
                                         "user unlock")
                         .arg(QString::fromStdString(user))
                         .arg(a.failures)
                         .toStdString()};
    case rights::SignInResult::Wait:
        wrong_password_ = true; // worth asking again, later
        // Rounded up to whole seconds, so the user is not sent back too early: 1500 ms gives (1500
        // + 999) / 1000 = 2, and 1 ms gives 1 and not 0.
        return Error{ErrorKind::Denied,
                     translate("SignIn", "too many failed sign-ins of user %1: try again "
                                         "in %2 s")
                         .arg(QString::fromStdString(user))
                         .arg(static_cast<qlonglong>((a.wait.count() + 999) / 1000))
                         .toStdString()};
    case rights::SignInResult::StoreError:
        if (a.error)
            return as_store_failure(*a.error);
        break;
    }
    // Reached when the store failed without saying why.
    return Error{ErrorKind::Io, translate("SignIn", "the rights store %1 could not be read")
                                    .arg(QString::fromStdString(shown_))
                                    .toStdString()};
}

std::string waiting_text(std::chrono::milliseconds wait) {
    // Rounded up as in try_password; it is an int because the count also picks the singular or
    // plural wording for %n.
    const int seconds = static_cast<int>((wait.count() + 999) / 1000);
    return translate("SignIn", "This user's last sign-ins failed: the password is checked in "
                               "%n s.",
                     nullptr, seconds)
        .toStdString();
}

platform::Result<SignedIn> sign_in_with_store(const Options& options, const Identity& identity,
                                              const rights::Options& store_options) {
    const std::string user = quoted(identity.user);
    // The first run: no store yet. A file that is there but is no store (or
    // is damaged) is reported when it is opened below, and never replaced.
    std::optional<rights::Password> chosen;
    bool created = false;
    if (first_run(options)) {
        // A file named in the options goes before the identity's. With neither, the password is
        // asked for.
        const std::string& file = options.admin_password_file ? *options.admin_password_file
                                                              : identity.admin_password_file;
        auto admin = file.empty() ? choose_admin_password(identity.user)
                                  : read_admin_password_file(file, identity.user);
        // The password is had before anything is written, so giving up here leaves no store
        // behind.
        if (!admin)
            return Error{ErrorKind::Invalid,
                         translate("SignIn", "there is no rights store at %1 yet: %2")
                             .arg(QString::fromStdString(store_path(options)),
                                  QString::fromStdString(admin.error().message))
                             .toStdString()};
        auto made = make_first_store(options, identity, admin->view(), store_options);
        if (!made)
            return made.error();
        // Only for a store made here is the password kept for the first try, which saves asking
        // twice. If another program was faster, chosen stays empty and the user is asked for the
        // password that store knows.
        if (*made) {
            created = true;
            chosen = std::move(admin).value();
        }
    }
    auto gate = SignInGate::open(options, store_options);
    if (!gate)
        return gate.error();
    // At the terminal a wait is said; a descriptor's reader gets one line at the end.
    if (!options.password_fd)
        gate->on_wait([](std::chrono::milliseconds ms) {
            std::fprintf(stderr, "kesto-host: %s\n", waiting_text(ms).c_str());
        });

    constexpr int kTries = 3;
    // The loop has no end condition of its own: it ends by success, by an error that is not worth
    // repeating, or at the third try.
    for (int attempt = 1;; ++attempt) {
        rights::Password password;
        if (chosen) {
            password = std::move(*chosen);
            // Moving out of an optional does not empty it; without the reset, a second try would
            // use the spent password instead of asking.
            chosen.reset();
        } else {
            auto r = read_session_password(options, identity.user);
            if (!r) {
                bool ended = r.error().kind == ErrorKind::EndOfInput;
                // With a descriptor that holds a single wrong password, the second read finds the
                // end. The honest answer is then the wrong password, while an end before the first
                // try means that none was given.
                if (ended && attempt > 1)
                    return Error{ErrorKind::Denied,
                                 translate("SignIn", "wrong password for user %1")
                                     .arg(QString::fromStdString(user))
                                     .toStdString()};
                // No password to be had is a usage error, whatever kept it away.
                return Error{ended ? ErrorKind::EndOfInput : ErrorKind::Invalid, r.error().message};
            }
            password = std::move(r).value();
        }
        auto signed_in = gate->try_password(identity, std::move(password));
        if (signed_in) {
            signed_in->created = created;
            return signed_in;
        }
        // Only a wrong password is asked again.
        if (!gate->last_was_wrong_password())
            return signed_in.error();
        // Tested before the hint below, which therefore appears only after tries 1 and 2: "try
        // again" after the first, "one try left" after the second, as 2 + 1 == kTries.
        if (attempt == kTries)
            return Error{ErrorKind::Denied,
                         translate("SignIn", "three wrong passwords for user %1: kesto-host ends")
                             .arg(QString::fromStdString(user))
                             .toStdString()};
        if (!options.password_fd)
            std::fprintf(stderr, "kesto-host: %s\n",
                         (attempt + 1 == kTries
                              ? translate("SignIn", "wrong password for user %1; one try left")
                              : translate("SignIn", "wrong password for user %1; try again"))
                             .arg(QString::fromStdString(user))
                             .toUtf8()
                             .constData());
    }
}

} // namespace host
