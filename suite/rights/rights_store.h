#pragma once
// RightsStore: the access-control module's rights, kept in one SQLite file
// or on a PostgreSQL server.
//
// It holds the users (group, company and an Argon2id password hash, never the
// password), the rules that let a user or a group run a procedure of an
// application with the four right flags, the per-procedure setting that says
// whether rights apply to a procedure's entries and controls, the per-group
// setting of each control, and the support requests users have made.
//
// Names of users, groups, applications, procedures and controls are compared
// without regard to case and trailing blanks (names.h); each is kept as it
// was written for display. Text is UTF-8 throughout.
//
// Several programs may use one store at once: the file is in WAL mode, a
// writer waits up to the busy timeout for another, and every query sees all
// changes committed before it started; a server serves many workstations the
// same way. One RightsStore may be used by several threads; its operations
// are serialised.

#include "platform/export.h"
#include "platform/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rights {

// True for the failures of the store itself, as opposed to a refused request.
inline bool is_store_failure(platform::ErrorKind kind) {
    switch (kind) {
    case platform::ErrorKind::NotFound:
    case platform::ErrorKind::Exists:
    case platform::ErrorKind::Invalid:
    case platform::ErrorKind::Denied:
        return false;
    default:
        return true;
    }
}

namespace detail {
class Backend;
}

enum class Mode {
    CreateIfMissing, // create the file (mode 0600) and its schema when absent or empty
    MustExist,       // fail unless the file is already a rights store
};

struct Options {
    // How long an operation waits for another program's write to finish.
    std::chrono::milliseconds busy_timeout{2000};
    // On a server: how long connecting may take, and any one statement.
    std::chrono::seconds connect_timeout{5};
    std::chrono::milliseconds statement_timeout{5000};
};

// On a PostgreSQL server, the users of this group are the administrators:
// they may change users, rules and settings; everybody else may only read
// what applies to them and make support requests.
inline constexpr const char* kAdministratorsGroup = "ADM";

enum class SubjectKind { User, Group };

// What a rule grants. run = false is an explicit refusal, which a user's rule
// uses to override a rule of the group.
struct Rights {
    bool run = false;
    bool add = false;
    bool modify = false;
    bool remove = false;
    bool view_only = false;
    bool operator==(const Rights&) const = default;
};

struct User {
    std::string name;
    std::string group;
    std::string company;
};

// A user's failed sign-ins in a row (a success sets the count back to 0),
// and when the last one was; the user is locked at kLockAfterFailures.
struct SignInRecord {
    int failures = 0;
    std::optional<std::chrono::system_clock::time_point> last_failure;
};

// A try of a user's password, claimed before it is made (claim_sign_in).
struct SignInClaim {
    enum class State {
        Claimed, // the try may be made; it counts as failed until end_sign_in accepts it
        Wait,    // not yet: the last failure was too recent
        Locked,  // kLockAfterFailures failures in a row
    };
    State state = State::Claimed;
    int failures = 0;                  // in a row, a claimed try counted as one
    std::chrono::milliseconds wait{0}; // Wait: until the next try may be made
};

// After this many failed sign-ins in a row a user may not sign in until an
// administrator unlocks the user: high enough that a guesser cannot lock the
// office out with a few tries.
inline constexpr int kLockAfterFailures = 100;

struct Rule {
    std::string application;
    std::string procedure;
    SubjectKind kind = SubjectKind::User;
    std::string subject; // the user's or the group's name
    Rights rights;
};

// Why verify() answered as it did.
enum class Reason {
    UserRule,           // the user's own rule decided
    GroupRule,          // the rule of the user's group decided
    UnknownUser,        // no such user: refused
    UnknownApplication, // no rule at all in that application: refused
    UnknownProcedure,   // no rule for that procedure in the application: refused
    NoRule,             // neither the user nor the group has a rule: refused
    StoreError,         // the store could not be read: refused
};

// The answer of verify(): may the user run the procedure, with which rights.
// When allowed is false the four flags are false too.
struct Verify {
    bool allowed = false;
    bool add = false;
    bool modify = false;
    bool remove = false;
    bool view_only = false;
    Reason reason = Reason::StoreError;

    // One sentence naming the rule used, for people, in the user's language:
    // worded when asked for, not by every check.
    KESTO_EXPORT std::string explanation() const;

    // What the sentence is worded from: the question, the group, the rule's
    // subject and rights, or the store's failure.
    struct Basis {
        std::string procedure, application, user, group;
        std::string subject; // the deciding rule's user or group
        Rights rights;       // the deciding rule's
        std::string failure; // StoreError: what the store said
    };
    Basis basis;
};

// One question of a set answered together (RightsStore::answer).
struct Question {
    enum class Kind { Verify, ProcedureSetting, ControlSetting };
    Kind kind = Kind::Verify;
    std::string procedure, application;
    std::string user;    // Verify
    std::string group;   // ControlSetting
    std::string control; // ControlSetting
};

struct Answer {
    Verify verify;                      // Kind::Verify
    std::optional<std::string> setting; // the settings; nullopt when there is none
};

// What kind of store a location names: its backend, found by the location's
// URI scheme (postgresql:// and postgres:// name a server; anything else is a
// file's path).
struct StoreKind {
    const char* name; // "file", "PostgreSQL server"
    // A file of this machine, which a program makes on first use (its folder
    // too) and whose leftover temporaries it may remove. Otherwise the store
    // is on a server, made there by kesto-admin init.
    bool file;
};

// The answer of check_password() in detail; a store that cannot answer
// gives its Error instead. UnusableName: the name breaks the rule of names
// (names.h), so the user may never sign in until renamed; the password is
// not checked.
enum class PasswordCheck { Accepted, WrongPassword, UnknownUser, UnusableName };

struct ProcedureSetting {
    std::string application;
    std::string procedure;
    std::string value;
};

struct ControlSetting {
    std::string application;
    std::string procedure;
    std::string group;
    std::string control;
    std::string value;
};

// The largest script a support request keeps, in bytes; both stores refuse more.
inline constexpr std::size_t kSupportScriptLimit = 65536;

struct SupportRequest {
    std::int64_t id = 0; // given by the store, in order of arrival
    std::chrono::system_clock::time_point time;
    std::string procedure;
    std::string module;
    std::string application;
    std::string user;
    std::string topic;   // the help topic asked for, may be empty
    std::string comment; // what the user said is wrong, may be empty
    // When an administrator marked it done; empty while it is open.
    std::optional<std::chrono::system_clock::time_point> closed;
};

// One change of the store, as the store itself recorded it in the change's
// own transaction.
enum class HistoryObject {
    User,     // added, removed, or its group or company changed
    Password, // a user's password changed
    Unlock,   // a user's failed sign-ins set back to 0 by someone else
    Rule,     // added, changed or removed
    ProcedureSetting,
    ControlSetting,
    SupportRequest, // closed
};
enum class HistoryAction { Added, Changed, Removed, Closed };
// Who made a change: a signed-in suite user; on a file, the account that ran
// a program that signed nobody in; on a server, a database role that is no
// suite user; on a file, a program other than ours.
enum class ActorKind { User, OsAccount, DatabaseRole, Outside };

struct HistoryEntry {
    std::int64_t id = 0;                        // in order of recording
    std::chrono::system_clock::time_point time; // by the store's clock
    std::string actor;
    ActorKind actor_kind = ActorKind::Outside;
    HistoryObject object = HistoryObject::User;
    HistoryAction action = HistoryAction::Changed;
    std::string application, procedure;      // "" when the change has none
    std::optional<SubjectKind> subject_kind; // whom the change concerns
    std::string subject;
    std::string item; // the control, or the support request's number
    // As kept: a user's "GROUP\tCOMPANY"; a rule's five flags (run, add,
    // modify, delete, view only) as "1"s and "0"s; a setting's value; a closed
    // request's comment (new_value). Empty when there is none.
    std::optional<std::string> old_value, new_value;
};

// Which entries history() gives, newest first. Every field is optional.
struct HistoryFilter {
    std::optional<std::chrono::system_clock::time_point> since; // at or after
    std::string user;           // made by the user, or concerning the user
    std::string group;          // concerning the group (its rules, settings, members)
    std::string procedure;      // concerning the procedure
    std::int64_t before_id = 0; // only entries older than this one (for paging)
    std::size_t limit = 0;      // at most this many; 0: all
};

// A user of a group with the user's own rules in one application.
struct Member {
    std::string name;
    std::vector<Rule> own_rules; // by procedure
};

// A user of a group by name key (names.h), with the user's own rules on
// some procedures of one application.
struct MemberRules {
    std::string key;
    std::vector<Rule> own_rules; // by procedure
};

// Everything that bears on one user and one procedure (and control), for
// an administrator who asks why a user may or may not do something.
struct Explanation {
    std::optional<User> user;           // empty: unknown user
    std::optional<Rule> user_rule;      // the user's own rule, if any
    std::optional<Rule> group_rule;     // the rule of the user's group, if any
    Verify verdict;                     // what verify() answers
    std::string procedure_setting;      // "" when none
    std::optional<std::string> control; // the control asked about
    std::string control_setting;        // for the user's group; "" when none
};

class KESTO_EXPORT RightsStore {
  public:
    // Opens the store at path. With CreateIfMissing a missing or empty file
    // is created with mode 0600 and the current schema; an older schema is
    // migrated in place. A file that is not a SQLite database, belongs to
    // another program or has a newer schema is reported and left untouched,
    // and so is one that fails its integrity check before it is created into
    // or migrated. Opening a file of the current schema does not read the
    // whole file: a damaged page fails (Corrupt) the operation that reads it,
    // which then runs the check and reports what it found.
    //
    // A path that starts with postgresql:// or postgres:// is a libpq
    // connection URI: the store is on that server, reached as the URI's user
    // (with libpq's password file), and CreateIfMissing makes its schema,
    // roles and row-level security when the database has none (run by the
    // database's owner). Errors name the URI without any password.
    static platform::Result<RightsStore> open_store(const std::string& path, Mode mode,
                                                    const Options& options = {});

    // Signs the user in and opens the store for the session. On a server the
    // server checks the password and the store is used through the user's
    // own connection, with the user's own rights; Denied when it refuses the
    // sign-in (a wrong or expired password, or no such user: the server does
    // not tell them apart). On a file the store is opened and the password
    // checked against the stored hash: Denied for a wrong password, NotFound
    // for an unknown user. A name that breaks the rule of names (names.h),
    // as one stored before the rule was, is Denied with unusable_name_line.
    // The try is not counted: programs sign users in through rights/sign_in.h.
    static platform::Result<RightsStore> sign_in(const std::string& path, std::string_view user,
                                                 std::string_view password,
                                                 const Options& options = {});
    // The store through which users sign in (rights/sign_in.h), whose
    // tries are counted: a file's store as open_store opens it; on a server
    // a connection as the sign-in role kesto_sign_in, which may only claim
    // and end tries. That role's password comes from libpq's password file
    // (~/.pgpass or $PGPASSFILE), or pg_hba.conf lets it in.
    static platform::Result<RightsStore> open_for_sign_in(const std::string& path,
                                                          const Options& options = {});
    // The kind of store a location names, by its URI scheme.
    static const StoreKind& kind_of(std::string_view path);
    // The location as it may be printed: a URI without any password.
    static std::string printable(std::string_view path);

    RightsStore(RightsStore&&) noexcept;
    RightsStore& operator=(RightsStore&&) noexcept;
    ~RightsStore();

    // The file's path, or the server's URI without any password.
    const std::string& path() const;

    // Reads the whole store and checks it: every page, record and index of a
    // file (Corrupt with the first finding when it is damaged); every table
    // of a server read through.
    platform::Status check_integrity();

    // For a session that is ending, from any thread, also while another
    // thread's call waits on the server: that call fails now (a check
    // refuses, a change is not made unless the server had already committed
    // it, a sign-in through it is refused as a failure of the store), and
    // every later call fails at once without connecting again. A store in a
    // file waits on no network and carries on.
    void abandon();

    // Runs body in one transaction: all its changes are kept when it returns
    // success and none when it fails. Inside a transaction of the same store
    // it simply runs body.
    platform::Status transaction(const std::function<platform::Status()>& body);

    // --- Users -----------------------------------------------------------
    // The password is hashed with crypto_pwhash_str (Argon2id); only the hash
    // is stored. Fails with Exists when the name is taken.
    platform::Status add_user(std::string_view name, std::string_view group,
                              std::string_view company, std::string_view password);
    // Adds a user whose Argon2id hash (a crypto_pwhash_str string) is already
    // known, as when users are carried over from another store.
    platform::Status add_user_with_hash(std::string_view name, std::string_view group,
                                        std::string_view company, std::string_view password_hash);
    platform::Status set_password(std::string_view name, std::string_view password);
    // Changes what is given; nullopt leaves a field as it is.
    platform::Status set_user(std::string_view name, std::optional<std::string_view> group,
                              std::optional<std::string_view> company);
    // Removes the user and the user's own rules.
    platform::Status remove_user(std::string_view name);
    platform::Result<User> user(std::string_view name);
    platform::Result<std::vector<User>> users();
    // The users of GROUP by name, each with its own rules in APPLICATION:
    // read through the index of users by group and the rules by subject, so
    // the cost grows with the group's users and their rules, not the store's.
    platform::Result<std::vector<Member>> group_members(std::string_view group,
                                                        std::string_view application);
    // The users of GROUP by name key, each with its own rules in APPLICATION
    // on PROCEDURES only, in one query: the keys from the index of users by
    // group, each rule by its primary key. Neither the users' names nor
    // their other rules are read.
    platform::Result<std::vector<MemberRules>>
    group_rules_on(std::string_view group, std::string_view application,
                   const std::vector<std::string>& procedures);
    // The names of GROUP's users by name key, in that order.
    platform::Result<std::vector<std::pair<std::string, std::string>>>
    group_names(std::string_view group);

    // True only for a known user and the right password. It takes about as
    // long for an unknown user as for a wrong password.
    bool check_password(std::string_view name, std::string_view password);
    // The check in detail, or the store's own error (in the user's words)
    // when it could not check.
    platform::Result<PasswordCheck> authenticate(std::string_view name, std::string_view password);

    // As authenticate; on a server the connection that was accepted is
    // kept as the user's own store in OWN (on a file OWN stays empty: this
    // store serves the user).
    platform::Result<PasswordCheck> authenticate(std::string_view name, std::string_view password,
                                                 std::optional<RightsStore>& own);

    // Failed sign-ins (rights/sign_in.h uses these). A try of a known user's
    // password is claimed before it is made, in one step through which the
    // tries of that user in every program pass one at a time: Locked at
    // kLockAfterFailures failures in a row; Wait while the last failure is
    // less than failure_delay(failures) before NOW; else Claimed, and the
    // try counts as a failure at NOW until end_sign_in accepts it or
    // withdraw_sign_in withdraws it. NotFound
    // for an unknown user; WrongState when the store cannot be written here
    // (the try is not counted). On a server the server keeps the count and
    // its own clock, and a store opened for sign-in may claim tries even
    // though it may read nothing else.
    platform::Result<SignInClaim> claim_sign_in(std::string_view name,
                                                std::chrono::system_clock::time_point now);
    // Ends a claimed try: an accepted one sets the count back to 0 (on a
    // server, through the user's own store); a refused one stays counted, and
    // on a server a login at the ceiling is refused by the server itself.
    platform::Status end_sign_in(std::string_view name, bool accepted);
    // Withdraws the try this store claimed last for NAME, when it was never
    // made (the password could not be tried: the store or server refused
    // for another reason): the count and the last failure are as before the
    // claim. Once per claim, and only while nothing else changed the count;
    // on a server only by the session that claimed it, within a minute.
    // False when there was no such claim (the try stays counted).
    platform::Result<bool> withdraw_sign_in(std::string_view name);
    platform::Result<SignInRecord> sign_in_record(std::string_view name);
    // The failed sign-ins in a row of every user who has any, by the
    // user's name key (names.h), read at once for a list of users; a user
    // who is not there has none.
    platform::Result<std::map<std::string, int>> sign_in_failures();
    // Lets a locked user sign in again (the count goes back to 0).
    platform::Status unlock_user(std::string_view name);

    // --- Rules -----------------------------------------------------------
    // Sets the rule of a user (who must exist) or a group on a procedure,
    // replacing the one it had. A procedure that the application's rules
    // already name (without regard to case) keeps the spelling they use.
    platform::Status grant(std::string_view application, std::string_view procedure,
                           SubjectKind kind, std::string_view subject, const Rights& rights);
    // Removes that rule; NotFound when there was none.
    platform::Status revoke(std::string_view application, std::string_view procedure,
                            SubjectKind kind, std::string_view subject);
    // The rule, NotFound when there is none.
    platform::Result<Rule> rule(std::string_view application, std::string_view procedure,
                                SubjectKind kind, std::string_view subject);
    // Every rule of an application (all applications when empty), by
    // application, procedure, then users before groups.
    platform::Result<std::vector<Rule>> rules(std::string_view application = {});

    // May the user run the procedure of the application, and with which
    // rights? The user's own rule overrides the group's; anything unknown, no
    // rule, or a store failure is a refusal.
    Verify verify(std::string_view procedure, std::string_view application, std::string_view user);
    // For each procedure of the application on which the user or the group
    // has a rule, the rule that applies (the user's over the group's),
    // refusals included; ordered by procedure.
    platform::Result<std::vector<Rule>> effective_rules(std::string_view user,
                                                        std::string_view application);
    // Answers the questions together, from one state of the store: in one
    // read transaction of the file, in one round trip to a server. Each
    // answer is what verify(), procedure_setting() or control_setting() gives
    // for its question; a store failure fails them all.
    platform::Result<std::vector<Answer>> answer(const std::vector<Question>& questions);
    platform::Result<Explanation> explain(std::string_view procedure, std::string_view application,
                                          std::string_view user,
                                          std::optional<std::string_view> control = std::nullopt);

    // --- Procedure settings: do rights apply to the procedure's entries and
    // controls (first character "1")? ---------------------------------------
    // nullopt when there is none.
    platform::Result<std::optional<std::string>> procedure_setting(std::string_view procedure,
                                                                   std::string_view application);
    // VALUE: 1 to 20 printable characters.
    platform::Status set_procedure_setting(std::string_view procedure, std::string_view application,
                                           std::string_view value);
    platform::Status clear_procedure_setting(std::string_view procedure,
                                             std::string_view application);
    platform::Result<std::vector<ProcedureSetting>>
    procedure_settings(std::string_view application = {});

    // --- Control settings: how a control of a procedure is offered to a group,
    // two characters (how it is refused, and "D" to disable rather than hide).
    // nullopt when there is none.
    platform::Result<std::optional<std::string>> control_setting(std::string_view group,
                                                                 std::string_view control,
                                                                 std::string_view procedure,
                                                                 std::string_view application);
    // VALUE: one or two printable ASCII characters, such as "1D".
    platform::Status set_control_setting(std::string_view group, std::string_view control,
                                         std::string_view procedure, std::string_view application,
                                         std::string_view value);
    platform::Status clear_control_setting(std::string_view group, std::string_view control,
                                           std::string_view procedure,
                                           std::string_view application);
    // The settings of a procedure's controls (an empty PROCEDURE: of every
    // procedure), of one group or (group nullopt) of all, by procedure, group
    // and control.
    platform::Result<std::vector<ControlSetting>>
    control_settings(std::string_view procedure, std::string_view application,
                     std::optional<std::string_view> group = std::nullopt);

    // --- Support requests ------------------------------------------------
    // Records a request made now; returns its id.
    platform::Result<std::int64_t> add_support_request(std::string_view procedure,
                                                       std::string_view module,
                                                       std::string_view application,
                                                       std::string_view user,
                                                       std::string_view topic = {});
    // All requests, oldest first.
    platform::Result<std::vector<SupportRequest>> support_requests();
    // Replaces the request's comment (printable text, up to 255 characters;
    // "" removes it). NotFound when there is no such request.
    platform::Status set_support_comment(std::int64_t id, std::string_view comment);
    // Marks the request done now. NotFound when there is no such request; a
    // request already closed keeps the time it was first closed.
    platform::Status close_support_request(std::int64_t id);
    // What was done in the window the request came from, as a scenario
    // script (UTF-8, at most kSupportScriptLimit bytes; "" takes it off).
    // NotFound when there is no such request (or it is not the caller's).
    platform::Status set_support_script(std::int64_t id, std::string_view script);
    platform::Result<std::string> support_script(std::int64_t id);

    // --- History ---------------------------------------------------------
    // The store's record of changes (HistoryEntry), newest first. On a
    // server only an administrator may read it and nobody but the
    // database's owner may change or remove a row.
    platform::Result<std::vector<HistoryEntry>> history(const HistoryFilter& filter = {});
    // Removes the entries recorded before BEFORE; returns how many. On a
    // server only the database's owner may (Denied for anyone else).
    platform::Result<std::int64_t> purge_history(std::chrono::system_clock::time_point before);

    // --- Groups ----------------------------------------------------------
    // Every group the store knows (of a user, a rule or a control setting),
    // ordered by name key, each written as one of them writes it. A group
    // comes into being with the first of these that names it.
    platform::Result<std::vector<std::string>> groups();

  private:
    explicit RightsStore(std::unique_ptr<detail::Backend> backend);

    std::unique_ptr<detail::Backend> backend_;
};

} // namespace rights
