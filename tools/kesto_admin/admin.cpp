/*
 * Turns one command line into one call on the rights store and an exit code. run() builds the
 * parser from the command tables, lets it fill a single Values, finds the table row of the chosen
 * subcommand and calls that row's function with a Session and the Values. The command functions
 * check their words and options first and then ask the Session for the store, which opens on that
 * first request. Errors come back as Result values and end in fail(), which writes to standard
 * error and gives the exit code. Grants and explanations also compare the full menu with a preview
 * of the user's tree, to tell which entries move when a branch above them is refused.
 */
#include "tools/kesto_admin/admin.h"
#include "tools/kesto_admin/i18n.h"

#include "platform/charset.h"
#include "platform/command_line.h"
#include "suite/rights/names.h"
#include "suite/rights/password_prompt.h"
#include "suite/rights/password_rule.h"
#include "suite/rights/rights_store.h"
#include "suite/rights/sign_in.h"
#include "suite/rights/store_path.h"
#include "tools/kesto_admin/tree_preview.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <pwd.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace kesto_admin {

using platform::Error;
using platform::ErrorKind;
using platform::Result;
using rights::RightsStore;
using rights::SubjectKind;

namespace {

// N_ only marks the text for the catalogue. A constant cannot hold the translation, because the
// language is set at run time, so run() passes it through tr() after init_language().
constexpr const char* kAbout =
    N_(R"(kesto-admin: the rights store's users, groups, rules and settings.

The store is --store PATH, else $KESTO_RIGHTS_DB, else
$XDG_DATA_HOME/kesto/rights.db (~/.local/share/kesto/rights.db).
A PATH that starts with postgresql:// or postgres:// is a PostgreSQL
server's connection URI; its password comes from ~/.pgpass or $PGPASSFILE,
never from the URI. init there (run by the database's owner) makes the
schema, the clerks' and administrators' roles and their row-level security.)");

// The exit codes listed here are the ones exit_code() and the command functions return; a change
// on one side needs the same change on the other.
constexpr const char* kFooter =
    N_(R"(Flags: adi (add), mod (modify), bor (delete), veronly (view only).
Passwords are asked for at the terminal without echo, or read as one line from
standard input with --password-stdin; never given as an argument.
Exit codes: 0 done, 1 refused or not found, 2 bad usage or input, 3 store failure.
"kesto-admin COMMAND --help" shows a command's options.)");

// The fixed sentences of the rights library that reach the administrator,
// in the catalogue so that they are said in the user's language too.
constexpr const char* kLibraryTexts[] = {
    N_("there is no terminal to ask for the password"),
    N_("the password could not be read from the terminal"),
    N_("reading the password was interrupted"),
    N_("no password was typed"),
    N_("no password on standard input"),
    N_("the password is longer than 4096 bytes"),
    N_("no path was given for the rights store"),
};

// MESSAGE in the user's language when it is one of the library's sentences.
std::string said(const std::string& message) {
    // The comparison is exact and on the untranslated sentence. A library message with anything
    // added to it, such as a path, finds no match and is shown as it came.
    for (const char* text : kLibraryTexts)
        if (message == text)
            return tr(text);
    // Messages already put through tr() normally end here too, so fail() can take both kinds.
    return message;
}

// The single place where errors are written: standard error, with the program's name in front. It
// returns the code it was given so that a command can end with "return fail(...)".
int fail(int code, const std::string& message) {
    std::cerr << "kesto-admin: " << said(message) << '\n';
    return code;
}

// The message is placed inside a longer sentence before fail() sees it, so said() can no longer
// match it. Callers therefore pass text that is already translated.
int usage(const std::string& message) {
    return fail(kUsage, tr("%1 (see kesto-admin help)", {message}));
}

// Groups error kinds by what the administrator can do: a missing, existing or denied thing is a
// refusal, bad input is a usage error, and any other kind counts as a store failure.
int exit_code(const platform::Error& e) {
    switch (e.kind) {
    case platform::ErrorKind::NotFound:
    case platform::ErrorKind::Exists:
    case platform::ErrorKind::Denied:
        return kRefused;
    case platform::ErrorKind::Invalid:
        return kUsage;
    default:
        return kStoreFailure;
    }
}

// For errors whose own message is good enough; the exit code follows from the kind. Use
// store_failed() for a store that did not open, since a NotFound there would come out here as a
// refusal.
int fail(const platform::Error& e) {
    return fail(exit_code(e), e.message);
}

// Input echoed in a message: quoted, control bytes escaped.
std::string in_quotes(std::string_view text) {
    // Trailing blanks are dropped first, so a name padded with blanks is quoted without them.
    return rights::quoted_for_message(rights::trim_trailing_blanks(text));
}

// Opens the store on first use, so that usage errors are reported before
// the store is touched.
class Session {
  public:
    // Keeps the path and options and opens nothing, so a Session can be built before the command
    // has checked its words.
    Session(std::string path, rights::Options options)
        : path_(std::move(path)), options_(options) {}

    // The store's path, or its server's URI without any password.
    std::string path() const { return RightsStore::printable(path_); }
    // Needs no open store: init asks this first to decide whether the path may be treated as a
    // file.
    bool on_server() const { return RightsStore::is_server(path_); }
    // The tree the user sees, through a connection of its own, opened on
    // first use.
    Result<TreePreview> preview(const std::string& user, const std::string& application) {
        // A failed opening leaves answers_ empty, so a later call tries again; after a success the
        // same connection serves the previews of all further users.
        if (!answers_) {
            auto opened = open_answers(path_, options_);
            if (!opened)
                return opened.error();
            answers_ = std::move(opened).value();
        }
        // The preview is built against the cached full menu, so the row numbers in it can be
        // compared with rows of full_menu().
        return preview_tree(answers_, full_menu(), user, application);
    }
    // The full menu, loaded on first use: the same for every user.
    const std::vector<MenuRow>& full_menu() {
        // The namespace is spelled out in the call because this member hides the free function of
        // the same name. The returned reference stays valid as long as the Session, since the menu
        // is filled once and not replaced.
        if (!full_menu_)
            full_menu_ = kesto_admin::full_menu();
        return *full_menu_;
    }

    // The store, opened on first use.
    Result<RightsStore*> store(rights::Mode mode = rights::Mode::MustExist) {
        // The mode counts only for the call that opens the store. Once it is open, later calls get
        // the same store whatever mode they pass; after a failed opening store_ is still empty and
        // another mode can be tried, which init relies on for a server.
        if (!store_) {
            auto opened = RightsStore::open_store(path_, mode, options_);
            if (!opened)
                return opened.error();
            store_.emplace(std::move(opened).value());
        }
        // The pointer leads into store_, so the Session owns the store and must outlive each user
        // of the pointer.
        return &*store_;
    }

  private:
    // As given, so for a server it may be a connection URI; messages use path(), which prints it
    // without a password.
    std::string path_;
    rights::Options options_;
    // Empty until the first successful store().
    std::optional<RightsStore> store_;
    // The connection behind preview(), separate from store_; empty until the first successful
    // preview.
    std::shared_ptr<gua71::StoreProvider> answers_;
    std::optional<std::vector<MenuRow>> full_menu_;
};

// Columns aligned by characters, for listings.
class Table {
  public:
    // Rows may have different lengths; print() copes with that. A heading is simply the first row
    // added.
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    bool empty() const { return rows_.empty(); }
    void print(std::ostream& out) const {
        // Widths need a pass over all rows before the first line can be written, since a later row
        // may hold the widest cell.
        std::vector<std::size_t> width;
        for (const auto& row : rows_)
            for (std::size_t i = 0; i < row.size(); ++i) {
                // Grows the list to the longest row seen so far; new columns start at width 0. It
                // must come before width[i] is used.
                width.resize(std::max(width.size(), row.size()));
                width[i] = std::max(width[i], rights::utf8_length(row[i]));
            }
        for (const auto& row : rows_) {
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i) {
                line += row[i];
                // Pads to the column's width plus two blanks. In a column whose widest cell has 5
                // characters, a cell of 3 gets 5 - 3 + 2 = 4 blanks. The last cell of a row gets
                // none.
                if (i + 1 < row.size())
                    line.append(width[i] - rights::utf8_length(row[i]) + 2, ' ');
            }
            // When the last cells are empty the padding of the cells before them would end the
            // line, so it is cut off here.
            out << rights::trim_trailing_blanks(line) << '\n';
        }
    }

  private:
    std::vector<std::vector<std::string>> rows_;
};

// The short form used in listings. The flag words stay untranslated because they are the words
// parse_flags() accepts.
std::string rights_text(const rights::Rights& r) {
    // Without the right to run, the other flags are not mentioned even if the rule has them.
    if (!r.run)
        return tr("refused");
    std::string text = tr("run");
    if (r.add)
        text += ", adi";
    if (r.modify)
        text += ", mod";
    if (r.remove)
        text += ", bor";
    if (r.view_only)
        text += ", veronly";
    return text;
}

// Chooses between two whole sentences instead of joining a translated word and a name, so that
// each language can order them its own way.
std::string subject_text(const rights::Rule& rule) {
    return tr(rule.kind == SubjectKind::User ? N_("user %1") : N_("group %1"),
              {in_quotes(rule.subject)});
}

// "adi,mod" and the like; also the English words.
Result<rights::Rights> parse_flags(const std::string& list) {
    // Starts with the right to run set; the flags add to it. An empty list is therefore a grant to
    // run and nothing more.
    rights::Rights r{true};
    if (list.empty())
        return r;
    std::size_t start = 0;
    // The test is <= so that an empty piece after a last comma is still looked at: "adi," gives
    // "adi" and then "", which is refused as an unknown flag. For "adi,mod" start goes 0, 4, 8,
    // and 8 is past the length 7, so the loop ends.
    while (start <= list.size()) {
        auto end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string flag = list.substr(start, end - start);
        // The cast to unsigned char is required: std::tolower is undefined for the negative values
        // a plain char can have with non-ASCII bytes.
        for (char& c : flag)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Flags add up in any order and repeating one changes nothing. Blanks are not trimmed, so
        // "adi, mod" fails on " mod". The error quotes the piece as typed, before it was put in
        // lower case.
        if (flag == "adi" || flag == "add")
            r.add = true;
        else if (flag == "mod" || flag == "modify")
            r.modify = true;
        else if (flag == "bor" || flag == "delete")
            r.remove = true;
        else if (flag == "veronly" || flag == "view-only")
            r.view_only = true;
        else
            return Error{ErrorKind::Invalid,
                         tr("unknown flag %1 (the flags are adi, mod, bor, veronly)",
                            {in_quotes(list.substr(start, end - start))})};
        start = end + 1;
    }
    return r;
}

// Reads a password: one line of standard input, or asked at the terminal
// (twice when it is a new one).
Result<rights::Password> ask_password(bool from_stdin, bool is_new) {
    // Standard input is read once even for a new password; the repetition exists for typing
    // without echo at a terminal.
    if (from_stdin)
        return rights::read_password(rights::PasswordSource::Stdin);
    auto first = rights::read_password(rights::PasswordSource::Terminal,
                                       is_new ? tr("New password: ") : tr("Password: "));
    // The library's sentence is translated here with said(), because inside the longer text fail()
    // would not recognise it. The error kind is kept.
    if (!first)
        return Error{first.error().kind,
                     tr("%1 (use --password-stdin to give it on standard input)",
                        {said(first.error().message)})};
    if (is_new) {
        // A failure at the second prompt also ends the command, so a new password from the
        // terminal is accepted only when both entries were read and are equal.
        auto again = rights::read_password(rights::PasswordSource::Terminal,
                                           tr("Repeat the new password: "));
        if (!again)
            return again.error();
        if (!(*again == *first))
            return Error{ErrorKind::Invalid, tr("the two passwords differ; nothing was changed")};
    }
    return first;
}

// The refusal of a new password that breaks the password rule; empty when
// the password may be used.
std::optional<std::string> password_refusal(std::string_view user, std::string_view password) {
    // The rule check gives one result, so one refusal is reported at a time. The user's name is
    // needed because the password is compared with it.
    switch (rights::check_password_rule(user, password)) {
    case rights::PasswordRule::Kept:
        return std::nullopt;
    case rights::PasswordRule::TooShort:
        return tr("the password is too short: it needs at least %1 characters; nothing was changed",
                  {std::to_string(rights::kMinPasswordChars)});
    case rights::PasswordRule::IsUserName:
        return std::string(tr("the password may not be the user's name; nothing was changed"));
    case rights::PasswordRule::OneChar:
        return std::string(
            tr("the password may not be one character repeated; nothing was changed"));
    // Names the position of the character and not the character itself, so no part of the password
    // is printed.
    case rights::PasswordRule::NotCp1252:
        return tr("the password's character %1 is one the suite cannot hold (Windows-1252); "
                  "nothing was changed",
                  {std::to_string(rights::first_unholdable_char(password))});
    }
    return std::nullopt;
}

// --- Commands -----------------------------------------------------------------

// What a command line holds, filled by the parser from the command table.
struct Values {
    std::vector<std::string> words; // the positional words
    // No value means the option was not on the command line, which differs from an empty one: user
    // set with an empty --company passes "" on, while without --company it passes nothing.
    std::optional<std::string> user, group, company, app, flags;
    // Plain flags, false unless given. One Values serves every command, so a command must read
    // only what its table row lets the parser accept.
    bool deny = false, clear = false, password_stdin = false, tree = false, with_branches = false;
};

// A refusal the store gave: MESSAGE when it did not find what was named,
// otherwise its own.
int fail_not_found(const Error& e, const std::string& message) {
    // Both ways give the refusal code for NotFound; what changes is the text, which names the
    // user, rule or setting in the administrator's language.
    return e.kind == ErrorKind::NotFound ? fail(kRefused, message) : fail(e);
}

// One wording for every command that names an unknown user, so that it is translated once.
std::string no_user(const std::string& name) {
    return tr("there is no user %1", {in_quotes(name)});
}

// Where a command's store could not be opened: always a store failure.
int store_failed(const Error& e) {
    // The code is fixed here and not taken from the error's kind: a store file that is not found
    // would otherwise be reported like a user that is not found.
    return fail(kStoreFailure, e.message);
}

// The same for the session's store, saying in the user's language when it
// is not there yet.
int store_failed(const Session& session, const Error& e) {
    // With an error_code the file test reports a problem through its result and does not throw out
    // of the error path.
    std::error_code ec;
    if (!session.on_server() && !std::filesystem::exists(session.path(), ec))
        return fail(kStoreFailure,
                    tr("there is no rights store at %1 (create it with init)", {session.path()}));
    return store_failed(e);
}

// Safe to repeat: an existing store is opened and reported as ready, a missing one is created. The
// question whether it existed must be answered before the opening that may create it.
int cmd_init(Session& session, const Values& v) {
    if (!v.words.empty())
        return usage(tr("init takes no arguments"));
    namespace fs = std::filesystem;
    // Only selects the closing sentence; the opening below is the same in both cases.
    bool existed = false;
    if (session.on_server()) {
        // A server's store is there when it opens as one.
        existed = session.store().ok();
    } else {
        // The folder has to exist before the store's file can be created in it.
        fs::path path(session.path());
        if (auto made = rights::create_store_folder(session.path()); !made)
            return fail(kStoreFailure, made.error().message);
        // An empty file counts as no store yet, so init then says "created". The size is asked for
        // only when the file exists.
        std::error_code ec;
        existed = fs::exists(path, ec) && fs::file_size(path, ec) > 0;
    }
    // For a server store that opened above, this returns the same open store and the mode has no
    // effect; otherwise it is a new try that may create. The error goes to the plain
    // store_failed(), since the advice to run init makes no sense within init.
    if (auto store = session.store(rights::Mode::CreateIfMissing); !store)
        return store_failed(store.error());
    std::cout << tr(existed ? N_("the rights store %1 is ready")
                            : N_("created the rights store %1"),
                    {session.path()})
              << '\n';
    return kOk;
}

int cmd_check(Session& session, const Values& v) {
    if (!v.words.empty())
        return usage(tr("check takes no arguments"));
    // The store is opened as one that must exist, so check does not create one by accident.
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    // A failed check is reported with the store's own message, and its kind decides the exit code.
    if (auto s = (*store)->check_integrity(); !s)
        return fail(s.error());
    std::cout << tr("the rights store %1 is sound", {session.path()}) << '\n';
    return kOk;
}

// --- user ---------------------------------------------------------------------

// The one user name of a user subcommand.
Result<std::string> user_name(const Values& v, const char* sub) {
    // The error holds the bare sentence; callers pass it to usage(), which adds the pointer to the
    // help. An empty name given as a word counts as a word and passes here.
    if (v.words.size() != 1)
        return Error{ErrorKind::Invalid, tr("user %1 takes one user name", {sub})};
    return v.words[0];
}

// One line per user, with the failed sign-ins read by a separate query for each. A count that
// cannot be read does not stop the listing.
int user_list(Session& session, const Values& v) {
    if (!v.words.empty())
        return usage(tr("user list takes no arguments"));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    auto users = (*store)->users();
    if (!users)
        return fail(users.error());
    Table table;
    // The heading is added only when there is a user, so a store without users prints nothing at
    // all.
    if (!users->empty())
        table.add({tr("USER"), tr("GROUP"), tr("COMPANY"), tr("FAILED SIGN-INS")});
    for (const auto& u : *users) {
        // "-" when the count cannot be read (a clerk's own connection to a server).
        auto record = (*store)->sign_in_record(u.name);
        // With a readable count below kLockAfterFailures the number stands alone; from that limit
        // on "(locked)" follows it.
        std::string failures = !record ? "-"
                               : record->failures >= rights::kLockAfterFailures
                                   ? tr("%1 (locked)", {std::to_string(record->failures)})
                                   : std::to_string(record->failures);
        table.add({u.name, u.group, u.company, failures});
    }
    table.print(std::cout);
    return kOk;
}

// The order matters: words and options, then names, then the store and the name already taken, and
// the password last. A password is asked for only once nothing already known would refuse the
// command.
int user_add(Session& session, const Values& v) {
    auto name = user_name(v, "add");
    if (!name)
        return usage(name.error().message);
    if (!v.group)
        return usage(tr("user add needs --group"));
    // Without --company the user gets an empty company, and that empty text goes through the same
    // name check as a given one.
    auto company = v.company.value_or("");
    // Check the names before asking for a password that would be thrown away.
    for (auto [kind, text] :
         {std::pair{rights::NameKind::User, *name}, std::pair{rights::NameKind::Group, *v.group},
          std::pair{rights::NameKind::Company, company}})
        if (auto problem = rights::name_problem(kind, text))
            return fail(kUsage, *problem);
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    // An early answer that spares the prompt. add_user() below still has the last word, for
    // example when another program adds the same name while the password is being typed.
    if ((*store)->user(*name))
        return fail(kRefused, tr("user %1 already exists", {in_quotes(*name)}));
    // A password that cannot be read, or two that differ, ends as a usage error with the store
    // unchanged.
    auto password = ask_password(v.password_stdin, true);
    if (!password)
        return fail(kUsage, password.error().message);
    // Checked here, before the password is handed to the store, so that the refusal can say which
    // part of the rule was broken.
    if (auto refusal = password_refusal(*name, password->view()))
        return fail(kUsage, *refusal);
    if (auto s = (*store)->add_user(*name, *v.group, company, password->view()); !s)
        return fail(s.error());
    std::cout << tr("added user %1 in group %2", {in_quotes(*name), in_quotes(*v.group)}) << '\n';
    return kOk;
}

// The store and the password of an existing user, for passwd and check.
struct UserPassword {
    // Not owned: it points into the Session, which must outlive this value.
    RightsStore* store;
    std::string name;
    // Moved in by existing_user_password(), so this value holds the password until the command
    // ends.
    rights::Password password;
};

// Checks that the user exists before the password is asked for.
Result<UserPassword> existing_user_password(Session& session, const std::string& name,
                                            bool from_stdin, bool is_new) {
    auto store = session.store();
    if (!store)
        return store.error();
    // Only a missing user is reworded; any other error, such as a store that cannot be read, keeps
    // its kind and message and so its exit code.
    if (auto u = (*store)->user(name); !u)
        return u.error().kind == ErrorKind::NotFound ? Error{ErrorKind::NotFound, no_user(name)}
                                                     : u.error();
    auto password = ask_password(from_stdin, is_new);
    if (!password) // for this tool a password it cannot have is a usage error
        return Error{ErrorKind::Invalid, password.error().message};
    return UserPassword{*store, name, std::move(password).value()};
}

// The existence of the user is settled in existing_user_password() before the prompt, and the
// password rule is checked after it, because the rule needs the password itself.
int user_passwd(Session& session, const Values& v) {
    auto name = user_name(v, "passwd");
    if (!name)
        return usage(name.error().message);
    auto u = existing_user_password(session, *name, v.password_stdin, true);
    if (!u)
        return fail(u.error());
    if (auto refusal = password_refusal(u->name, u->password.view()))
        return fail(kUsage, *refusal);
    if (auto s = u->store->set_password(u->name, u->password.view()); !s)
        return fail(s.error());
    std::cout << tr("changed the password of user %1", {in_quotes(u->name)}) << '\n';
    return kOk;
}

int user_check(Session& session, const Values& v) {
    auto name = user_name(v, "check");
    if (!name)
        return usage(name.error().message);
    // The last argument is false: an existing password is typed once, and no password rule is
    // applied, since an old password may not meet it.
    auto u = existing_user_password(session, *name, v.password_stdin, false);
    if (!u)
        return fail(u.error());
    // The same try as a sign-in: it waits after failures and counts this one.
    auto a = rights::sign_in_user(*u->store, u->name, u->password.view());
    // A right password gives 0 and each refusal of the sign-in gives 1, so a script can tell them
    // apart from the store failure below, which gives 3.
    switch (a.result) {
    case rights::SignInResult::Accepted:
        std::cout << tr("the password of user %1 is right", {in_quotes(u->name)}) << '\n';
        return kOk;
    case rights::SignInResult::WrongPassword:
        return fail(kRefused, tr("wrong password for user %1", {in_quotes(u->name)}));
    case rights::SignInResult::UnknownUser:
        return fail(kRefused, no_user(u->name));
    case rights::SignInResult::UnusableName:
        return fail(kRefused, *rights::unusable_name_line(u->name));
    // The message uses %1 twice, for the user and within the command that unlocks, so both places
    // show the same name.
    case rights::SignInResult::Locked:
        return fail(kRefused, tr("user %1 is locked after %2 failed sign-ins in a row; "
                                 "kesto-admin user unlock %1 lets the user sign in again",
                                 {in_quotes(u->name), std::to_string(a.failures)}));
    // Neither is an answer about the password, so both leave the switch and are reported as a
    // store failure.
    case rights::SignInResult::Wait:
    case rights::SignInResult::StoreError:
        break;
    }
    return fail(kStoreFailure,
                tr("the rights store %1 could not be read (locked or damaged)", {session.path()}));
}

int user_unlock(Session& session, const Values& v) {
    auto name = user_name(v, "unlock");
    if (!name)
        return usage(name.error().message);
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    if (auto s = (*store)->unlock_user(*name); !s)
        return fail(s.error());
    std::cout << tr("user %1 may sign in again", {in_quotes(*name)}) << '\n';
    return kOk;
}

int user_set(Session& session, const Values& v) {
    auto name = user_name(v, "set");
    if (!name)
        return usage(name.error().message);
    // At least one of the two is required, since without them there would be nothing to change.
    if (!v.group && !v.company)
        return usage(tr("user set needs --group or --company"));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    // Nothing in g or c tells the store that the option was not given. The views point into v,
    // which outlives the call.
    std::optional<std::string_view> g, c;
    if (v.group)
        g = *v.group;
    if (v.company)
        c = *v.company;
    if (auto s = (*store)->set_user(*name, g, c); !s)
        return fail_not_found(s.error(), no_user(*name));
    // Reads the user back so that the line shows what the store now holds, including the group or
    // company that was not part of the command.
    auto u = (*store)->user(*name);
    if (!u)
        return fail_not_found(u.error(), no_user(*name));
    std::cout << tr("user %1: group %2, company %3",
                    {in_quotes(u->name), in_quotes(u->group), in_quotes(u->company)})
              << '\n';
    return kOk;
}

int user_remove(Session& session, const Values& v) {
    auto name = user_name(v, "remove");
    if (!name)
        return usage(name.error().message);
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    // A missing user is found out by the removal itself; no separate look-up is made before it.
    if (auto s = (*store)->remove_user(*name); !s)
        return fail_not_found(s.error(), no_user(*name));
    std::cout << tr("removed user %1 and the user's own rules", {in_quotes(*name)}) << '\n';
    return kOk;
}

// --- the tree window -------------------------------------------------------------

// Names of procedures, users and groups match as the store matches them.
bool same(const std::string& a, const std::string& b) {
    // Arguments arrive as UTF-8, while same_name() is given Windows-1252 text, so both sides are
    // converted before they are compared.
    return platform::same_name(platform::utf8_to_cp1252(a), platform::utf8_to_cp1252(b));
}

// The command that grants PROCEDURE to the subject.
std::string grant_command(SubjectKind kind, const std::string& subject,
                          const std::string& application, const std::string& procedure) {
    // For a group clerks, application KESTO and procedure P1 this gives "kesto-admin grant --group
    // clerks --app KESTO P1", which is the syntax cmd_grant() reads; a change to the options there
    // must be made here too.
    return std::string("kesto-admin grant ") +
           (kind == SubjectKind::User ? "--user " : "--group ") + subject + " --app " +
           application + " " + procedure;
}

// The grant that lets USER run PROCEDURE: for the user's group, unless the
// user's own rule refuses it (that rule would still decide).
std::string grant_for_user(RightsStore& store, const rights::User& user,
                           const std::string& application, const std::string& procedure) {
    // If the store cannot explain the case, own_refusal is false and the group's grant is
    // suggested.
    auto e = store.explain(procedure, application, user.name);
    // A user's own rule that allows running is no reason to name the user; only one with run off
    // would override a new grant to the group.
    bool own_refusal = e && e->user_rule && !e->user_rule->rights.run;
    return own_refusal ? grant_command(SubjectKind::User, user.name, application, procedure)
                       : grant_command(SubjectKind::Group, user.group, application, procedure);
}

// The warning for an entry shown under another branch than in the full menu.
std::string moved_warning(const Moved& m, const std::string& grant) {
    // An empty shown_under means that the entry has no branch above it in the user's tree. The
    // caller supplies the whole grant command, as it knows whether a user or a group should get
    // it.
    if (m.shown_under.empty())
        return tr("warning: %1 (%2) appears at the top of the tree instead of under %3, because %4 "
                  "is refused; to keep it in place: %5",
                  {in_quotes(m.entry.caption), m.entry.procedure, in_quotes(m.parent.caption),
                   m.parent.procedure, grant});
    return tr("warning: %1 (%2) appears under %3 instead of under %4, because %5 is refused; to "
              "keep it in place: %6",
              {in_quotes(m.entry.caption), m.entry.procedure, in_quotes(m.shown_under),
               in_quotes(m.parent.caption), m.parent.procedure, grant});
}

// The rows of the full menu above ROW, nearest first.
std::vector<MenuRow> branches_above(const std::vector<MenuRow>& full, int row) {
    std::vector<MenuRow> above;
    // Climbs from parent to parent until parent_row() gives a negative number. An entry at level 3
    // yields its level 2 branch first and then the level 1 branch; an entry at the top yields an
    // empty list.
    for (int p = parent_row(full, row); p >= 0; p = parent_row(full, p))
        above.push_back(full[static_cast<std::size_t>(p)]);
    return above;
}

// The first row of the full menu for PROCEDURE, or -1.
int menu_row(const std::vector<MenuRow>& full, const std::string& procedure) {
    // A procedure may stand in several places of the menu; the first one is taken, and the callers
    // work with that row alone.
    for (std::size_t i = 0; i < full.size(); ++i)
        if (same(full[i].procedure, procedure))
            return static_cast<int>(i);
    return -1;
}

void print_tree(const TreePreview& p) {
    // Two blanks per level below the first: level 1 gets 0, level 3 gets 4. The max keeps a level
    // of 0 from becoming a negative number, which would turn into a huge size in the cast.
    for (const auto& row : p.rows)
        std::cout << std::string(2 * static_cast<std::size_t>(std::max(row.level - 1, 0)), ' ')
                  << row.caption << '\n';
}

// --- rules --------------------------------------------------------------------

// The --user/--group, --app and PROCEDURE of grant and revoke.
struct RuleTarget {
    // Says whether subject is a user's or a group's name; the two must travel together.
    SubjectKind kind;
    std::string subject;
    std::string application;
    std::string procedure;
};

// Gathers the checks that grant and revoke have in common. The command's name goes into the
// messages, and callers turn an error into a usage error.
Result<RuleTarget> rule_target(const Values& v, const char* command) {
    if (!v.user && !v.group)
        return Error{ErrorKind::Invalid, tr("%1 needs either --user or --group", {command})};
    if (!v.app)
        return Error{ErrorKind::Invalid, tr("%1 needs --app", {command})};
    if (v.words.size() != 1)
        return Error{ErrorKind::Invalid, tr("%1 takes one procedure name", {command})};
    // The parser already refuses --user together with --group for these commands. If both did
    // arrive, the user would be taken.
    return RuleTarget{v.user ? SubjectKind::User : SubjectKind::Group, v.user ? *v.user : *v.group,
                      *v.app, v.words[0]};
}

// Warns about each user of the rule's subject whose tree, after the grant,
// shows the granted entry under another branch than the full menu's.
int warn_moved(Session& session, RightsStore& store, const RuleTarget& target) {
    // For a user's rule this list has at most that one user; for a group's rule it has the group's
    // members. If the users cannot be read, or there are none, the list stays empty and no warning
    // is printed.
    std::vector<rights::User> users;
    if (target.kind == SubjectKind::User) {
        if (auto u = store.user(target.subject))
            users.push_back(*u);
    } else if (auto all = store.users()) {
        for (const auto& u : *all)
            if (same(u.group, target.subject))
                users.push_back(u);
    }
    std::map<std::string, std::vector<std::string>> warnings; // warning -> users
    // The map sorts by text, so this list keeps the order in which the warnings were first met.
    std::vector<std::string> order;
    for (const auto& u : users) {
        // One preview per user, all through the Session's single preview connection. The grant is
        // already stored by now, so a failure here changes the exit code and not the rule.
        auto p = session.preview(u.name, target.application);
        if (!p)
            return fail(p.error());
        // Other entries may be moved as well, but only the procedure just granted is reported.
        for (const auto& m : p->moved)
            if (same(m.entry.procedure, target.procedure)) {
                // The text does not name the user, so members of a group with the same problem
                // share it: two such users give one warning with both names behind it, not two
                // warnings.
                auto text = moved_warning(m, grant_command(target.kind, target.subject,
                                                           target.application, m.parent.procedure));
                if (!warnings.count(text))
                    order.push_back(text);
                warnings[text].push_back(u.name);
            }
    }
    for (const auto& text : order) {
        std::string who;
        for (const auto& name : warnings[text])
            who += (who.empty() ? "" : ", ") + in_quotes(name);
        std::cout << tr("%1 (for user %2)", {text, who}) << '\n';
    }
    return kOk;
}

// Grants R to the target's subject for PROCEDURE and prints the rule.
int grant_one(RightsStore& store, const RuleTarget& target, const std::string& procedure,
              const rights::Rights& r) {
    // Stores one rule and reports its own failure, so cmd_grant() has only to pass the code on.
    if (auto s = store.grant(target.application, procedure, target.kind, target.subject, r); !s)
        return fail(s.error());
    // Reads the rule back, so the printed names and rights are those the store holds, not those
    // typed.
    auto rule = store.rule(target.application, procedure, target.kind, target.subject);
    if (!rule)
        return fail(rule.error());
    std::cout << tr("%1, %2 in application %3: %4",
                    {subject_text(*rule), in_quotes(rule->procedure), in_quotes(rule->application),
                     rights_text(rule->rights)})
              << '\n';
    return kOk;
}

// Everything that can be refused without the store is settled first: the target, the flags and the
// branches. Then the branches are granted, the entry itself last, and finally the effect on the
// users' trees is checked.
int cmd_grant(Session& session, const Values& v) {
    auto target = rule_target(v, "grant");
    if (!target)
        return usage(target.error().message);
    rights::Rights r{true};
    // A denial is a stored rule with run off, which differs from having no rule: a user's own
    // denial overrides a rule of the group that allows.
    if (v.deny) {
        r.run = false;
    } else {
        // Without --flags the empty list leaves just the right to run.
        auto flags = parse_flags(v.flags.value_or(""));
        if (!flags)
            return usage(tr("grant: %1", {flags.error().message}));
        r = *flags;
    }
    // The branches above the entry in the module's menu, outermost first.
    std::vector<std::string> branches;
    if (v.with_branches) {
        // Holding this reference across the later calls is fine, because the Session does not
        // replace the menu once it is loaded.
        const auto& full = session.full_menu();
        int row = menu_row(full, target->procedure);
        // Without a place in the menu there are no branches to find, so the command stops before
        // any rule is written.
        if (row < 0)
            return fail(kRefused, tr("%1 is not an entry of the tree window's menu",
                                     {in_quotes(target->procedure)}));
        // branches_above() gives the nearest branch first, and inserting at the front turns that
        // round: B, then A above it, become A, B. A branch with the entry's own procedure is left
        // out, because the grant with the chosen flags below covers it, and so is a repeated one.
        for (const auto& b : branches_above(full, row))
            if (!same(b.procedure, full[static_cast<std::size_t>(row)].procedure) &&
                std::find(branches.begin(), branches.end(), b.procedure) == branches.end())
                branches.insert(branches.begin(), b.procedure);
    }
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    for (const auto& branch : branches) {
        // A branch the subject may already run keeps its rule and flags.
        auto rule = (*store)->rule(target->application, branch, target->kind, target->subject);
        // Only a branch without a readable rule that allows running gets past this test. It
        // receives the plain right to run, without the flags meant for the entry.
        if (rule && rule->rights.run)
            continue;
        // Stops at the first failure. Branches granted before it are not taken back here.
        if (int code = grant_one(**store, *target, branch, rights::Rights{true}); code != kOk)
            return code;
    }
    if (int code = grant_one(**store, *target, target->procedure, r); code != kOk)
        return code;
    // Only a grant can make the entry show up in the wrong place, so a denial skips the previews.
    return r.run ? warn_moved(session, **store, *target) : kOk;
}

int cmd_revoke(Session& session, const Values& v) {
    auto target = rule_target(v, "revoke");
    if (!target)
        return usage(target.error().message);
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    // Removing a rule is not a denial: afterwards the other rules decide. A rule that does not
    // exist is a refusal, with a message that names the subject, procedure and application.
    if (auto s =
            (*store)->revoke(target->application, target->procedure, target->kind, target->subject);
        !s)
        return fail_not_found(s.error(),
                              tr(target->kind == SubjectKind::User
                                     ? N_("user %1 has no rule for %2 in application %3")
                                     : N_("group %1 has no rule for %2 in application %3"),
                                 {in_quotes(target->subject), in_quotes(target->procedure),
                                  in_quotes(target->application)}));
    std::cout << tr(target->kind == SubjectKind::User
                        ? N_("removed the rule of user %1 for %2 in application %3")
                        : N_("removed the rule of group %1 for %2 in application %3"),
                    {in_quotes(target->subject), in_quotes(target->procedure),
                     in_quotes(target->application)})
              << '\n';
    return kOk;
}

int cmd_rules(Session& session, const Values& v) {
    if (!v.words.empty())
        return usage(tr("rules takes no arguments"));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    // Without --app an empty application is passed, which asks for the rules of all applications.
    auto rules = (*store)->rules(v.app.value_or(""));
    if (!rules)
        return fail(rules.error());
    Table table;
    // As in the other listings, no rows means no heading and no output, and the exit code is still
    // 0.
    if (!rules->empty())
        table.add({tr("APPLICATION"), tr("PROCEDURE"), tr("RULE OF"), tr("RIGHTS")});
    for (const auto& r : *rules)
        table.add({r.application, r.procedure, subject_text(r), rights_text(r.rights)});
    table.print(std::cout);
    return kOk;
}

// --- settings -----------------------------------------------------------------

int cmd_spr(Session& session, const Values& v) {
    if (!v.app)
        return usage(tr("spr needs --app"));
    const auto& pos = v.words;
    // Three forms pass: one word shows the setting, two set it, and one with --clear removes it. A
    // value together with --clear is refused.
    if (pos.empty() || pos.size() > 2 || (v.clear && pos.size() != 1))
        return usage(tr("spr takes a procedure name and, to set it, a value (or --clear)"));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    const std::string& procedure = pos[0];
    // The phrase for "this procedure in this application", built once and placed into each message
    // below.
    std::string where = tr("%1 in application %2", {in_quotes(procedure), in_quotes(*v.app)});
    if (v.clear) {
        if (auto s = (*store)->clear_procedure_setting(procedure, *v.app); !s)
            return fail_not_found(s.error(), tr("%1 has no procedure setting", {where}));
        std::cout << tr("removed the procedure setting of %1", {where}) << '\n';
        return kOk;
    }
    if (pos.size() == 2) {
        if (auto s = (*store)->set_procedure_setting(procedure, *v.app, pos[1]); !s)
            return fail(s.error());
        std::cout << tr("procedure setting of %1: %2", {where, in_quotes(pos[1])}) << '\n';
        return kOk;
    }
    // Two questions in one value: the Result says whether the store answered, the optional inside
    // it whether there is a setting.
    auto value = (*store)->procedure_setting(procedure, *v.app);
    if (!value)
        return fail(value.error());
    if (!*value)
        return fail(kRefused, tr("%1 has no procedure setting", {where}));
    // The bare value without quotes or label, unlike the confirmation after setting it.
    std::cout << **value << '\n';
    return kOk;
}

// Relies on cmd_scc() having checked that there is one word and an application; it does not test
// them again.
int list_control_settings(RightsStore& store, const Values& v) {
    std::optional<std::string_view> g;
    if (v.group)
        g = *v.group;
    // Without --group nothing is passed for the group, so the list is not limited to one; the
    // table has a group column for that reason.
    auto list = store.control_settings(v.words[0], *v.app, g);
    if (!list)
        return fail(list.error());
    Table table;
    if (!list->empty())
        table.add({tr("GROUP"), tr("CONTROL"), tr("SETTING")});
    for (const auto& c : *list)
        table.add({c.group, c.control, in_quotes(c.value)});
    table.print(std::cout);
    return kOk;
}

// The number of words selects the action: one lists, two show a control's setting, three set it,
// and two with --clear remove it.
int cmd_scc(Session& session, const Values& v) {
    const auto& pos = v.words;
    if (!v.app)
        return usage(tr("scc needs --app"));
    if (pos.empty() || pos.size() > 3 || (v.clear && pos.size() != 2))
        return usage(tr("scc takes a procedure name, then a control name and, to set it, a value "
                        "(or --clear)"));
    // A control's setting belongs to a group, so --group may be left out only for the list.
    if (pos.size() >= 2 && !v.group)
        return usage(tr("scc needs --group for a control"));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    // This must come before the references below: from here on there are at least two words and,
    // by the check above, a group.
    if (pos.size() == 1)
        return list_control_settings(**store, v);
    const std::string& procedure = pos[0];
    const std::string& control = pos[1];
    const std::string& group = *v.group;
    const std::string& app = *v.app;
    std::string where =
        tr("control %1 of %2 for group %3 in application %4",
           {in_quotes(control), in_quotes(procedure), in_quotes(group), in_quotes(app)});
    if (v.clear) {
        if (auto s = (*store)->clear_control_setting(group, control, procedure, app); !s)
            return fail_not_found(s.error(), tr("%1 has no setting", {where}));
        std::cout << tr("removed the setting of %1", {where}) << '\n';
        return kOk;
    }
    // Setting does not ask whether a value was there before; the confirmation shows the new value
    // in quotes.
    if (pos.size() == 3) {
        if (auto s = (*store)->set_control_setting(group, control, procedure, app, pos[2]); !s)
            return fail(s.error());
        std::cout << tr("%1: %2", {where, in_quotes(pos[2])}) << '\n';
        return kOk;
    }
    auto value = (*store)->control_setting(group, control, procedure, app);
    if (!value)
        return fail(value.error());
    if (!*value)
        return fail(kRefused, tr("%1 has no setting", {where}));
    std::cout << **value << '\n';
    return kOk;
}

// --- questions ----------------------------------------------------------------

// The tree window as USER will see it, with a warning for each entry shown
// under another branch than in the full menu.
int can_tree(Session& session, RightsStore& store, const std::string& name,
             const std::string& application) {
    // The look-up gives the name as stored, which is used from here on, and the group, which
    // grant_for_user() needs.
    auto user = store.user(name);
    if (!user)
        return fail_not_found(user.error(), no_user(name));
    auto p = session.preview(user->name, application);
    if (!p)
        return fail(p.error());
    // Without the right to the window itself there is no tree to draw. The answer goes to standard
    // output together with the grant that would help, and the exit code says refused.
    if (!p->window) {
        std::cout << tr("user %1 may not open the tree window (%2) in application %3; to open "
                        "it: %4",
                        {in_quotes(user->name), kTreeProcedure, in_quotes(application),
                         grant_for_user(store, *user, application, kTreeProcedure)})
                  << '\n';
        return kRefused;
    }
    std::cout << tr("the tree window of user %1 in application %2:",
                    {in_quotes(user->name), in_quotes(application)})
              << '\n';
    if (p->rows.empty())
        std::cout << tr("(no entries)") << '\n';
    print_tree(*p);
    // In this case the rights on single entries play no part in what is shown, so the
    // administrator is told why refused entries are still there.
    if (!p->entries_asked)
        std::cout << tr("every entry is shown: the procedure setting of %1 does not start with "
                        "\"1\"",
                        {kTreeProcedure})
                  << '\n';
    // Warnings leave the exit code at 0, since the window does open.
    for (const auto& m : p->moved)
        std::cout << moved_warning(m, grant_for_user(store, *user, application, m.parent.procedure))
                  << '\n';
    return kOk;
}

int cmd_can(Session& session, const Values& v) {
    if (!v.app)
        return usage(tr("can needs --app"));
    if (v.words.size() != 1)
        return usage(tr("can takes one user name"));
    const std::string& user = v.words[0];
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    // With --tree the answer is what the window shows; without it, it is the plain list of rules.
    if (v.tree)
        return can_tree(session, **store, user, *v.app);
    auto rules = (*store)->effective_rules(user, *v.app);
    if (!rules)
        return fail_not_found(rules.error(), no_user(user));
    Table table;
    // Rules that refuse are skipped, so the list holds what may run, each with the user's or
    // group's rule it comes from.
    for (const auto& r : *rules)
        if (r.rights.run)
            table.add({r.procedure, rights_text(r.rights), tr("(rule of %1)", {subject_text(r)})});
    // The table has no heading here, so empty means that no rule allows anything. The following
    // print() then writes nothing, and the exit code stays 0.
    if (table.empty())
        std::cout << tr("user %1 may run nothing in application %2",
                        {in_quotes(user), in_quotes(*v.app)})
                  << '\n';
    table.print(std::cout);
    return kOk;
}

// How the tree window applies a control setting of the user's group.
std::string control_effect(const std::string& procedure_setting, const std::string& setting) {
    // The procedure setting is the switch for all control settings: unless it starts with "1", the
    // control's own setting has no effect, whatever it says.
    if (procedure_setting.empty() || procedure_setting[0] != '1')
        return tr("not applied, because the procedure setting does not start with \"1\"");
    // A missing character counts as a blank. So "1D" means disabled, "1" alone means hidden, "2X"
    // means disabled with request 2, and "2" alone or an empty setting leaves the control as it
    // is.
    char refusal = setting.size() > 0 ? setting[0] : ' ';
    char how = setting.size() > 1 ? setting[1] : ' ';
    if (refusal == '1')
        return tr((how == 'D' || how == 'd') ? N_("the control is disabled")
                                             : N_("the control is hidden"));
    if (refusal == '2' && how != ' ')
        return tr("the control is disabled when the window is opened with request 2");
    return tr("the control is left as it is");
}

// For the tree window or one of its entries: whether the user sees it, and
// the grants that would be needed (the window, the entry, the branches above).
void explain_tree(Session& session, RightsStore& store, const rights::User& user,
                  const std::string& procedure, const std::string& application) {
    const auto& full = session.full_menu();
    int row = menu_row(full, procedure);
    bool is_window = same(procedure, kTreeProcedure);
    // Any other procedure has nothing to do with the tree, so nothing is added to the explanation.
    if (row < 0 && !is_window)
        return;
    // The verdict is already printed and decides the exit code, so a failed preview just leaves
    // out this extra part.
    auto p = session.preview(user.name, application);
    if (!p)
        return;
    std::vector<std::string> needed;
    // Collects whole commands without repeats: two places that lead to the same grant are printed
    // as one line.
    auto need = [&](const std::string& proc) {
        std::string grant = grant_for_user(store, user, application, proc);
        if (std::find(needed.begin(), needed.end(), grant) == needed.end())
            needed.push_back(grant);
    };
    auto& out = std::cout;
    if (!p->window) {
        out << tr("the tree window %1 is refused: the user gets no window", {kTreeProcedure})
            << '\n';
        need(kTreeProcedure);
    }
    if (row >= 0) {
        const MenuRow& entry = full[static_cast<std::size_t>(row)];
        // Asks the store for this user's verdict, whichever rule it comes from. An error counts as
        // not allowed.
        auto allowed = [&](const std::string& proc) {
            auto e = store.explain(proc, application, user.name);
            return e && e->verdict.allowed;
        };
        // Compares row numbers of the full menu and not names, so another entry with the same
        // procedure elsewhere does not count as this one.
        bool shown = false;
        for (const auto& r : p->rows)
            shown = shown || r.full_row == row;
        if (p->window)
            out << tr(shown ? N_("in the tree window: shown") : N_("in the tree window: not shown"))
                << '\n';
        // A refused entry needs a grant, except when it is shown anyway because the window does
        // not ask for the rights of entries.
        if (!allowed(entry.procedure) && (p->entries_asked || !shown))
            need(entry.procedure);
        // Every refused branch up to the top is named, nearest first. When entries are not asked
        // about, refused branches do not matter and are passed over.
        for (const auto& b : branches_above(full, row))
            if (!allowed(b.procedure) && p->entries_asked) {
                out << tr("the branch %1 (%2) above it is refused",
                          {in_quotes(b.caption), b.procedure})
                    << '\n';
                need(b.procedure);
            }
        for (const auto& m : p->moved)
            if (m.entry.full_row == row)
                out << moved_warning(m,
                                     grant_for_user(store, user, application, m.parent.procedure))
                    << '\n';
    }
    // Printed at the end in the order of finding: the window, the entry, then the branches above
    // it.
    for (const auto& grant : needed)
        out << tr("needed: %1", {grant}) << '\n';
}

// The rights a rule gives besides running, in words.
std::string further_rights(const rights::Rights& r) {
    // A rule with add and view_only gives "add, view only"; one with just the right to run gives
    // "no further rights".
    std::string text;
    for (auto [on, word] :
         {std::pair{r.add, N_("add")}, std::pair{r.modify, N_("modify")},
          std::pair{r.remove, N_("delete")}, std::pair{r.view_only, N_("view only")}})
        if (on)
            text += (text.empty() ? "" : ", ") + std::string(tr(word));
    return text.empty() ? std::string(tr("no further rights")) : text;
}

// The store's verdict in words: the rule that decided, or what it does not know.
std::string verdict_text(const rights::Explanation& e, const std::string& procedure,
                         const std::string& application) {
    const std::string where =
        tr("for %1 in application %2", {in_quotes(procedure), in_quotes(application)});
    const rights::Verify& v = e.verdict;
    // The user's own rule comes first because it overrides the group's, so the sentence names the
    // rule that decided.
    const std::optional<rights::Rule>& rule = e.user_rule ? e.user_rule : e.group_rule;
    switch (v.reason) {
    case rights::Reason::UserRule:
    case rights::Reason::GroupRule:
        // With a reason that names a rule but no rule at hand, the switch is left for the general
        // sentence at the end.
        if (!rule)
            break;
        if (v.allowed)
            return tr("allowed by the rule of %1 %2 (%3)",
                      {subject_text(*rule), where, further_rights(rule->rights)});
        return tr("refused by the rule of %1 %2", {subject_text(*rule), where});
    // The explanation may come without a user, so the name falls back to empty text; the same
    // guard is used for NoRule below.
    case rights::Reason::UnknownUser:
        return tr("refused: %1", {no_user(e.user ? e.user->name : std::string())});
    case rights::Reason::UnknownApplication:
        return tr("refused: application %1 has no rules", {in_quotes(application)});
    case rights::Reason::UnknownProcedure:
        return tr("refused: procedure %1 has no rules in application %2",
                  {in_quotes(procedure), in_quotes(application)});
    case rights::Reason::NoRule:
        return tr("refused: neither user %1 nor group %2 has a rule %3",
                  {in_quotes(e.user ? e.user->name : std::string()),
                   in_quotes(e.user ? e.user->group : std::string()), where});
    case rights::Reason::StoreError:
        break;
    }
    return tr("refused: the store could not answer (%1)", {v.explanation});
}

// Prints from the general to the particular: the group, both rules, the verdict, the procedure
// setting, and then either the control or the place in the tree. The verdict alone sets the exit
// code.
int cmd_explain(Session& session, const Values& v) {
    if (!v.app)
        return usage(tr("explain needs --app"));
    const auto& pos = v.words;
    if (pos.size() < 2 || pos.size() > 3)
        return usage(tr("explain takes a user name, a procedure name and maybe a control name"));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    std::optional<std::string_view> control;
    if (pos.size() == 3)
        control = pos[2];
    // The order differs from the command line: there the user comes first, here the procedure, so
    // pos[1] stands before pos[0].
    auto e = (*store)->explain(pos[1], *v.app, pos[0], control);
    if (!e)
        return fail(e.error());
    // An unknown user is not an error for explain(), which answers without a user. This test must
    // come before e->user is used below.
    if (!e->user)
        return fail(kRefused, no_user(pos[0]));

    auto& out = std::cout;
    const std::string group = in_quotes(e->user->group);
    out << tr("user %1 is in group %2", {in_quotes(e->user->name), group}) << '\n';
    out << tr("rule of the user: %1",
              {e->user_rule ? rights_text(e->user_rule->rights) : std::string(tr("none"))})
        << '\n';
    // No line end yet, because the remark that the user's own rule overrides it may follow on the
    // same line.
    out << tr("rule of group %1: %2", {group, e->group_rule ? rights_text(e->group_rule->rights)
                                                            : std::string(tr("none"))});
    if (e->user_rule && e->group_rule)
        out << tr(" (the user's own rule overrides it)");
    out << '\n';
    out << verdict_text(*e, pos[1], *v.app) << '\n';
    // The empty setting is handled first, so the look at its first character in the other branch
    // is within the text.
    if (e->procedure_setting.empty())
        out << tr("procedure setting: none (rights do not apply to its entries and controls)");
    else
        out << tr(e->procedure_setting[0] == '1'
                      ? N_("procedure setting: %1 (rights apply to its entries and controls)")
                      : N_("procedure setting: %1 (rights do not apply to its entries and "
                           "controls)"),
                  {in_quotes(e->procedure_setting)});
    out << '\n';
    if (e->control) {
        // No setting and a setting without effect are told apart: the first says so directly, the
        // second goes through control_effect().
        if (e->control_setting.empty())
            out << tr("control %1: no setting for group %2; the control is left as it is",
                      {in_quotes(*e->control), group});
        else
            out << tr("control %1: setting %2 for group %3; %4",
                      {in_quotes(*e->control), in_quotes(e->control_setting), group,
                       control_effect(e->procedure_setting, e->control_setting)});
        out << '\n';
    }
    // The tree window and its entries are explained only when the question was about the procedure
    // as a whole.
    if (!e->control)
        explain_tree(session, **store, *e->user, pos[1], *v.app);
    // 0 when the procedure may run and 1 when it may not, also when a control was asked about: the
    // control's setting does not change the code.
    return e->verdict.allowed ? kOk : kRefused;
}

std::string utc_time(std::chrono::system_clock::time_point t) {
    // to_time_t drops to whole seconds, which is all the format shows.
    std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // gmtime_r fills the caller's own struct, where gmtime would return shared static storage.
    gmtime_r(&seconds, &tm);
    // A time with a four-digit year takes 19 characters and the closing null, so 32 leaves room.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

int support_list(Session& session, const Values& v) {
    if (!v.words.empty())
        return usage(tr("support list takes no arguments"));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    auto list = (*store)->support_requests();
    if (!list)
        return fail(list.error());
    Table table;
    if (!list->empty())
        table.add({tr("ID"), tr("TIME (UTC)"), tr("USER"), tr("APPLICATION"), tr("MODULE"),
                   tr("PROCEDURE"), tr("TOPIC"), tr("DONE (UTC)"), tr("COMMENT")});
    // A request that is still open has no closing time and shows "-". The comment is the last
    // column, so its length does not widen the others.
    for (const auto& r : *list)
        table.add({std::to_string(r.id), utc_time(r.time), r.user, r.application, r.module,
                   r.procedure, r.topic, r.closed ? utc_time(*r.closed) : std::string("-"),
                   r.comment});
    table.print(std::cout);
    return kOk;
}

int support_close(Session& session, const Values& v) {
    if (v.words.size() != 1)
        return usage(tr("support close takes one request number"));
    const std::string& word = v.words[0];
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value has to be
    // removed first.
    errno = 0;
    long long id = std::strtoll(word.c_str(), &end, 10);
    // Each test catches something else: "" would otherwise pass with end at its null, "12x" stops
    // at the x, too many digits set errno, and "0" or "-3" are not request numbers.
    if (word.empty() || *end != '\0' || errno != 0 || id <= 0)
        return usage(tr("support close: %1 is not a request number", {in_quotes(word)}));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    if (auto s = (*store)->close_support_request(id); !s)
        return fail_not_found(s.error(),
                              tr("there is no support request %1", {std::to_string(id)}));
    std::cout << tr("support request %1 is done", {std::to_string(id)}) << '\n';
    return kOk;
}

// --- The command table ----------------------------------------------------------

// The options a command may take, declared once with their help.
enum Takes : unsigned {
    // One bit each, so that a table row can join them with |. A new option needs the next free
    // bit, its declaration in declare() and a field in Values.
    kUser = 1u << 0,
    kGroup = 1u << 1,
    kCompany = 1u << 2,
    kApp = 1u << 3,
    kFlags = 1u << 4,
    kDeny = 1u << 5,
    kClear = 1u << 6,
    kPasswordStdin = 1u << 7,
    kTree = 1u << 8,
    kWithBranches = 1u << 9,
};

struct Command {
    // What the user types, the same in every language; the words and the summary are translated
    // when the parser is built.
    const char* name;
    const char* words; // the positional words, as the help shows them; "" for none
    const char* summary;
    // Takes bits joined with |. An option whose bit is missing is not declared for the command, so
    // the parser refuses it as unknown.
    unsigned takes;
    // Called by run() after parsing; its result is the exit code. declare() also compares this
    // pointer to choose help texts.
    int (*run)(Session&, const Values&);
};

// A command with subcommands of its own.
struct Group {
    const char* name;
    const char* summary;
    // Shown by run() when the group's name is the last word chosen, so it should list the group's
    // subcommands.
    const char* missing; // what to say when no subcommand is given
    // Refers to one of the tables below without copying it; they are constants, so they outlive
    // the Group.
    std::span<const Command> subcommands;
};

// A row is all that is needed to add a subcommand: run() builds the parser from it, and the rows
// appear in the order given here.
constexpr Command kUserCommands[] = {
    {"add", N_("NAME"), N_("add a user"), kGroup | kCompany | kPasswordStdin, user_add},
    {"passwd", N_("NAME"), N_("change a user's password"), kPasswordStdin, user_passwd},
    {"set", N_("NAME"), N_("change a user's group or company"), kGroup | kCompany, user_set},
    {"remove", N_("NAME"), N_("remove a user and the user's own rules"), 0, user_remove},
    {"check", N_("NAME"), N_("is the password right?"), kPasswordStdin, user_check},
    {"unlock", N_("NAME"), N_("let a user locked by failed sign-ins sign in again"), 0,
     user_unlock},
    {"list", "", N_("list the users"), 0, user_list},
};

constexpr Command kSupportCommands[] = {
    {"list", "", N_("the support requests users made"), 0, support_list},
    {"close", "N", N_("mark support request N done"), 0, support_close},
};

constexpr Group kGroups[] = {
    {"user", N_("add, change, check, remove and list users"),
     N_("user needs a subcommand: add, passwd, set, remove, check or list"), kUserCommands},
    {"support", N_("the support requests"), N_("support needs a subcommand: list or close"),
     kSupportCommands},
};

constexpr Command kCommands[] = {
    {"init", "", N_("create the store (or check it)"), 0, cmd_init},
    {"check", "", N_("read the whole store and check that it is not damaged"), 0, cmd_check},
    {"grant", N_("PROCEDURE"),
     N_("let a user or group run a procedure (with --flags), or refuse it (--deny)"),
     kUser | kGroup | kApp | kFlags | kDeny | kWithBranches, cmd_grant},
    {"revoke", N_("PROCEDURE"), N_("remove the rule of a user or group for a procedure"),
     kUser | kGroup | kApp, cmd_revoke},
    {"rules", "", N_("list every rule"), kApp, cmd_rules},
    {"spr", N_("PROCEDURE [VALUE]"),
     N_("show or set whether rights apply to the procedure's entries and controls (--clear "
        "removes it)"),
     kApp | kClear, cmd_spr},
    {"scc", N_("PROCEDURE [CONTROL [VALUE]]"),
     N_("list control settings, or show or set a control's setting for a group (--clear "
        "removes it)"),
     kApp | kGroup | kClear, cmd_scc},
    {"can", N_("USER"), N_("what the user may run (--tree: the tree window as the user sees it)"),
     kApp | kTree, cmd_can},
    {"explain", N_("USER PROCEDURE [CONTROL]"), N_("which rule allows or refuses it, and why"),
     kApp, cmd_explain},
};

// Declares COMMAND's options and words on SUB, filling V.
void declare(CLI::App& sub, const Command& command, Values& v) {
    // Declares one option that takes a value, or returns null when the command's row does not have
    // its bit. The null results are tested further down before two options are tied together.
    auto option = [&](unsigned bit, const char* name, std::optional<std::string>& into,
                      const char* type, const char* help) -> CLI::Option* {
        if (!(command.takes & bit))
            return nullptr;
        // The callback runs only when the option is on the command line, so the optional stays
        // empty otherwise. It keeps a reference into v, which must therefore outlive the parsing.
        return sub
            .add_option_function<std::string>(
                name, [&into](const std::string& s) { into = s; }, tr(help))
            ->type_name(type);
    };
    auto* user = option(kUser, "--user", v.user, "U", N_("the user the rule is for"));
    // The option has the same name in three roles: the group of a control's setting for scc, the
    // subject of a rule where --user exists too, and the user's group for user add and user set.
    auto* group = option(kGroup, "--group", v.group, "G",
                         command.run == cmd_scc    ? N_("the group of the control's setting")
                         : (command.takes & kUser) ? N_("the group the rule is for")
                                                   : N_("the user's group"));
    option(kCompany, "--company", v.company, "C", N_("the user's company"));
    option(kApp, "--app", v.app, "A",
           command.run == cmd_rules ? N_("only the rules of this application")
                                    : N_("the application"));
    auto* flags = option(kFlags, "--flags", v.flags, "adi,mod,bor,veronly",
                         N_("the rights besides running it (default none)"));
    // Tied together only where the command has both; user add, for example, has --group alone.
    if (user && group)
        user->excludes(group);
    // The flag is added in either case; the condition after the semicolon only decides whether it
    // excludes --flags, as a refusal has no further rights.
    if (command.takes & kDeny)
        if (auto* deny = sub.add_flag("--deny", v.deny, tr("refuse the procedure")); flags)
            deny->excludes(flags);
    if (command.takes & kWithBranches) {
        auto* branches = sub.add_flag("--with-branches", v.with_branches,
                                      tr("also the branches above it in the tree window's menu"));
        // Refers to --deny by name, because the pointer to it is gone by now. The option must
        // already be declared, so this block has to stay below the one for kDeny.
        if (command.takes & kDeny)
            branches->excludes("--deny");
    }
    if (command.takes & kTree)
        sub.add_flag("--tree", v.tree, tr("draw the tree window as the user will see it"));
    if (command.takes & kClear)
        sub.add_flag("--clear", v.clear, tr("remove the setting"));
    if (command.takes & kPasswordStdin)
        sub.add_flag("--password-stdin", v.password_stdin,
                     tr("read the password as one line of standard input"));
    // All positional words land in one list without a check of their number; each command function
    // counts them and gives its own message. Commands without words get no such list, so a stray
    // word is the parser's error.
    if (*command.words)
        sub.add_option(tr("WORDS"), v.words, tr(command.words))->type_name("");
}

// Creates the subcommand from its table row and returns the parser's object, which run() uses as
// the key to find the row again. The parent owns the object.
CLI::App* add(CLI::App& parent, const Command& command, Values& v) {
    auto* sub = parent.add_subcommand(command.name, tr(command.summary));
    sub->group(tr("Subcommands"));
    // The help flag is copied from the parent before its option group is.
    sub->get_help_ptr()->group(tr("Options"));
    declare(*sub, command, v);
    return sub;
}

} // namespace

// The parser's own words in the help, in the user's language. Subcommands
// take the help flag, the option group and the formatter from their parent.
void localize_parser(CLI::App& app) {
    // Must run before the subcommands are added, or their help would keep the parser's own English
    // words.
    auto formatter = app.get_formatter();
    for (const char* label : {N_("Usage"), N_("OPTIONS"), N_("SUBCOMMAND"), N_("SUBCOMMANDS"),
                              N_("Positionals"), N_("REQUIRED"), N_("Excludes"), N_("Needs")})
        formatter->label(label, tr(label));
    // Affects options added afterwards, so it stands before the help flag, which is set anew on
    // the next line.
    app.option_defaults()->group(tr("Options"));
    app.set_help_flag("-h,--help", tr("Print this help message and exit"));
}

int run(const std::vector<std::string>& words) {
    // First of all, since every tr() below, including those that build the parser, needs the
    // language.
    init_language();
    CLI::App app(tr(kAbout), "kesto-admin");
    localize_parser(app);
    app.footer(tr(kFooter));
    // None is allowed too, so a missing command reaches the code below and gets its own message
    // instead of the parser's.
    app.require_subcommand(0, 1);
    std::string store_path;
    // Starts with the library's defaults; --wait changes the time limit only when it is given.
    rights::Options options;
    app.add_option("--store", store_path, tr("the rights store"))->type_name(tr("PATH"));
    app.add_option_function<long>(
           "--wait", [&options](long ms) { options.busy_timeout = std::chrono::milliseconds(ms); },
           tr("how long to wait for a store that another program is changing (default 2000)"))
        ->type_name("MS")
        ->check(platform::in_range(0L, 600000L));
    app.add_subcommand("help", tr("this text"))->group(tr("Subcommands"));
    app.set_version_flag("--version", "kesto-admin " KESTO_VERSION, tr("the program's version"));

    // Shared by all subcommands, whose options write into it during parsing. Since at most one
    // subcommand is chosen at each level, their values do not mix.
    Values values;
    // Lead from the parser's object back to the table row. The pointers stay valid because the
    // tables are constants and the parser owns its subcommands until run() ends.
    std::map<const CLI::App*, const Command*> commands;
    std::map<const CLI::App*, const Group*> groups;
    for (const Command& c : kCommands)
        commands[add(app, c, values)] = &c;
    for (const Group& g : kGroups) {
        auto* group = app.add_subcommand(g.name, tr(g.summary));
        group->group(tr("Subcommands"));
        group->get_help_ptr()->group(tr("Options"));
        // As above, none is allowed, so that "kesto-admin user" ends with the group's own list of
        // subcommands.
        group->require_subcommand(0, 1);
        groups[group] = &g;
        for (const Command& c : g.subcommands)
            commands[add(*group, c, values)] = &c;
    }

    // The parser's error sentences, translated here with numbered places for the parts, so a
    // translation may put them in another order.
    platform::ParseWording wording;
    wording.unknown_option = tr("unknown option %1");
    wording.unknown_command = tr("unknown command \"%1\"");
    // The places are in reverse order: %2 is the group and %1 the unknown word.
    wording.unknown_subcommand = tr("unknown %2 subcommand \"%1\"");
    wording.unexpected_argument = tr("unexpected argument \"%1\"");
    wording.excludes = tr("%1 excludes %2");
    wording.requires_option = tr("%1 requires %2");
    wording.required = tr("%1 is required");
    wording.out_of_range = tr("%1: Value %2 not in range %3 to %4");
    wording.invalid_value = tr("%1: %2 is not accepted");
    wording.conversion = tr("Could not convert: %1 = %2");
    wording.too_many_values = tr("%1: At Most %2 required but received %3");
    wording.too_few_values = tr("%1: At Least %2 required but received %3");
    auto parsed = platform::parse_command_line(app, words, wording);
    if (!parsed)
        return usage(parsed.error().message);
    // Comes before the check for a command, so --help and --version work on their own and end with
    // 0.
    if (*parsed != platform::Parsed::Run)
        return kOk; // the help or the version is printed
    // Outermost first: "user add ana" gives user and then add. So front() is tested for help and
    // back() is the command to run.
    auto chosen = platform::chosen_subcommands(app);
    if (chosen.empty())
        return usage(tr("no command given"));
    if (chosen.front()->get_name() == "help") {
        // The program's own help, not that of the chosen "help".
        std::cout << app.get_formatter()->make_help(&app, "kesto-admin",
                                                    CLI::AppFormatMode::Normal);
        return kOk;
    }
    // A group as the last one chosen means that no subcommand followed it.
    if (auto g = groups.find(chosen.back()); g != groups.end())
        return usage(tr(g->second->missing));
    // What is left has a row in one of the tables: help and the groups have been dealt with above,
    // so at() finds it.
    const Command& command = *commands.at(chosen.back());

    // --store wins; the default is worked out only without it, and it may be empty as well, which
    // the next test reports.
    if (store_path.empty())
        store_path = rights::default_store_path();
    if (store_path.empty())
        return usage(tr("no store path: give --store PATH or set KESTO_RIGHTS_DB"));
    // Opens nothing yet. It lives until the command returns, which keeps the store pointers the
    // command holds valid.
    Session session(store_path, options);
    return command.run(session, values);
}

} // namespace kesto_admin
