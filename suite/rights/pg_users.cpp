// Users of the server's store: a row for each, and a login role whose
// password the server checks. The client makes the SCRAM verifier, so the
// password itself reaches neither the server nor its log.

#include "suite/rights/pg_store.h"
#include "suite/rights/wording.h"

namespace rights::detail {
namespace {

// Compares keys, not spellings, so every spelling that name_key maps to the same key counts as the
// administrators' group.
bool is_administrators(std::string_view group) {
    return name_key(group) == name_key(kAdministratorsGroup);
}

// Column order matters: user() fills a User by position from name, group and company.
constexpr const char* kFindUser =
    "SELECT name, group_name, company FROM kesto.users WHERE name_key = $1";

// The query of group_rules_on for N procedures: each rule found by its
// primary key, the users' keys by their index by group alone.
std::string rules_on_text(std::size_t n) {
    // $1 is the group, $2 the application and the procedures start at $3, so two procedures take
    // $3 and $4; group_rules_on must bind in that order. The rule's conditions stand in the join
    // and not in WHERE, so a member without a matching rule still yields one row, with nulls for
    // the rule. Sorting by the user's key keeps each member's rows together, which the reading
    // loop relies on.
    return "SELECT u.name_key, r.application, r.procedure, r.subject, r.may_run, r.may_add, "
           "r.may_modify, r.may_delete, r.view_only FROM kesto.users AS u "
           "LEFT JOIN kesto.rules AS r ON r.app_key = $2 AND r.procedure_key IN (" +
           placeholders_from_3('$', n) +
           ") AND r.subject_kind = 0 AND r.subject_key = u.name_key "
           "WHERE u.group_key = $1 ORDER BY u.name_key, r.procedure_key";
}

} // namespace

// The limit is on bytes of the key, not on letters: 63 bytes pass, while a key of 32 two-byte
// letters has 64 and is refused. PostgreSQL cuts longer role names short, so without this check
// two long names could end up as the same role.
Result<std::string> login_role(std::string_view name) {
    auto role = name_key(name);
    if (role.size() > 63)
        return Error{
            ErrorKind::Invalid,
            tr("the user name %1 is longer than a server login may be (63 bytes)", {quoted(name)})};
    return role;
}

// Everything that can fail without writing comes first: the role's length, the password's text and
// the verifier. The row, the login and the administrator's membership are then made in one
// transaction, so a failure at a later step leaves no user without a login.
Status PgStore::add_user(std::string_view name, std::string_view group, std::string_view company,
                         std::string_view password) {
    auto role = login_role(name);
    if (!role)
        return role.error();
    if (auto s = check_password_text(password); !s)
        return s;
    auto verifier = db_->verifier(*role, password);
    if (!verifier)
        return verifier.error();
    return transaction([&]() -> Status {
        auto row = db_->prepare("INSERT INTO kesto.users (name_key, name, group_key, group_name, "
                                "company) VALUES ($1, $2, $3, $4, $5)")
                       .bind(1, *role)
                       .bind(2, display(name))
                       .bind(3, name_key(group))
                       .bind(4, display(group))
                       .bind(5, display(company))
                       .run("adding a user");
        // Exists at this step means the key is already a user of this store. The same kind from
        // create_login below means a role on the server that has no row here, so the two get
        // different messages.
        if (!row)
            return row.error().kind == ErrorKind::Exists ? user_exists(name) : row.error();
        auto login = db_->prepare("SELECT kesto.create_login($1, $2)")
                         .bind(1, *role)
                         .bind(2, *verifier)
                         .run("making the user's login");
        if (!login) {
            // 42710: a role of that name that is no user of this store.
            if (login.error().kind == ErrorKind::Exists)
                return Error{ErrorKind::Exists, tr("the server already has a role %1: %2",
                                                   {quoted(*role), login.error().message})};
            return login.error();
        }
        // The group stored in the row gives no rights on the server by itself; membership of the
        // administrators' role has to be granted separately.
        if (is_administrators(group))
            KESTO_TRY(db_->prepare("SELECT kesto.set_administrator($1, true)")
                          .bind(1, *role)
                          .run("making the user an administrator"));
        return {};
    });
}

// The server needs a SCRAM verifier, which is derived from the password, and a password cannot be
// got back from an Argon2id hash. The arguments are therefore ignored and nothing is written.
Status PgStore::add_user_with_hash(std::string_view, std::string_view, std::string_view,
                                   std::string_view) {
    return Error{ErrorKind::Invalid, tr("a store on a server checks passwords itself: an Argon2id "
                                        "hash cannot be carried over; give the user a password")};
}

Status PgStore::set_password(std::string_view name, std::string_view password) {
    // Looks the user up first, so that an unknown name ends as no_user before any verifier is made
    // or any role is touched.
    KESTO_TRY(user(name));
    if (auto s = check_password_text(password); !s)
        return s;
    auto role = login_role(name);
    if (!role)
        return role.error();
    auto verifier = db_->verifier(*role, password);
    if (!verifier)
        return verifier.error();
    // The login role keeps the password; the mark is what the history sees.
    return transaction([&]() -> Status {
        auto s = db_->prepare("SELECT kesto.set_login_password($1, $2)")
                     .bind(1, *role)
                     .bind(2, *verifier)
                     .run("changing a password");
        if (!s)
            return s.error();
        auto m = db_->prepare("SELECT kesto.mark_password_changed($1)")
                     .bind(1, *role)
                     .run("changing a password");
        if (!m)
            return m.error();
        return {};
    });
}

// The name itself cannot change here: before supplies the key that finds the row, and the old
// group that the new one is compared with.
Status PgStore::update_user(const User& before, std::string_view group, std::string_view company) {
    auto key = name_key(before.name);
    auto s = db_->prepare("UPDATE kesto.users SET group_key = $2, group_name = $3, "
                          "company = $4 WHERE name_key = $1")
                 .bind(1, key)
                 .bind(2, name_key(group))
                 .bind(3, group)
                 .bind(4, company)
                 .run("changing a user");
    if (!s)
        return s.error();
    // The role changes only when the user crosses the border of the administrators' group. A move
    // between two ordinary groups compares false with false and ends here; a move from the
    // administrators to another group compares true with false and goes on to call
    // set_administrator with false.
    if (is_administrators(before.group) == is_administrators(group))
        return {};
    auto a = db_->prepare("SELECT kesto.set_administrator($1, $2)")
                 .bind(1, key)
                 .bind(2, is_administrators(group))
                 .run("changing whether the user is an administrator");
    if (!a)
        return a.error();
    return {};
}

// Row, rules and login go in one transaction, so a failure cannot leave a login whose user is
// gone.
Status PgStore::remove_user(std::string_view name) {
    return transaction([&]() -> Status {
        auto key = name_key(name);
        auto row = db_->prepare("DELETE FROM kesto.users WHERE name_key = $1")
                       .bind(1, key)
                       .run("removing a user");
        if (!row)
            return row.error();
        // Checked before the other steps, so that an unknown name touches neither rules nor roles.
        if (row->changes() == 0)
            return no_user(name);
        // Kind 0 is a user's own rule. Without that condition, the rules of a group whose key
        // equals the user's would be deleted as well.
        auto rules = db_->prepare("DELETE FROM kesto.rules WHERE subject_kind = 0 AND "
                                  "subject_key = $1")
                         .bind(1, key)
                         .run("removing a user's rules");
        if (!rules)
            return rules.error();
        // A role left behind would make add_user fail with Exists if the same name were added
        // again.
        auto login = db_->prepare("SELECT kesto.drop_login($1)")
                         .bind(1, key)
                         .run("removing the user's login");
        if (!login)
            return login.error();
        return {};
    });
}

// Finds the user by key, so the name returned is the stored spelling, which may differ from the
// one asked for. set_password, sign_in_record and unlock_user also call it just to turn an unknown
// name into an error.
Result<User> PgStore::user(std::string_view name) {
    auto r = db_->prepare(kFindUser).bind(1, name_key(name)).rows("reading a user", "ttt");
    if (!r)
        return r.error();
    if (r->rows() == 0)
        return no_user(name);
    return User{r->text(0, 0), r->text(0, 1), r->text(0, 2)};
}

// The "C" collation sorts keys by their bytes, so the order does not depend on the locale of the
// server's database.
Result<std::vector<User>> PgStore::users() {
    auto r =
        db_->prepare(
               "SELECT name, group_name, company FROM kesto.users ORDER BY name_key COLLATE \"C\"")
            .rows("listing users", "ttt");
    if (!r)
        return r.error();
    std::vector<User> list;
    for (int i = 0; i < r->rows(); ++i)
        list.push_back(User{r->text(i, 0), r->text(i, 1), r->text(i, 2)});
    return list;
}

// One query fetches the members and their own rules for the application, one row per rule. The
// capital letters in the column types mark the rule's columns, which the left join leaves null for
// a member without rules.
Result<std::vector<Member>> PgStore::group_members(std::string_view group,
                                                   std::string_view application) {
    auto r = db_->prepare("SELECT u.name_key, u.name, r.application, r.procedure, r.subject, "
                          "r.may_run, r.may_add, r.may_modify, r.may_delete, r.view_only "
                          "FROM kesto.users AS u LEFT JOIN kesto.rules AS r "
                          "ON r.subject_kind = 0 AND r.subject_key = u.name_key AND r.app_key = $2 "
                          "WHERE u.group_key = $1 ORDER BY u.name_key, r.procedure_key")
                 .bind(1, name_key(group))
                 .bind(2, name_key(application))
                 .rows("listing users", "ttTTTBBBBB");
    if (!r)
        return r.error();
    std::vector<Member> list;
    for (int i = 0; i < r->rows(); ++i) {
        // A new key starts a new member, which works because the rows are sorted by key. If A has
        // two rules and B none, three rows come: the first opens A, the second adds to A, and the
        // third opens B and is then skipped by the null test.
        if (i == 0 || r->text(i, 0) != r->text(i - 1, 0))
            list.push_back(Member{r->text(i, 1), {}});
        if (r->is_null(i, 5))
            continue;
        list.back().own_rules.push_back(
            Rule{r->text(i, 2), r->text(i, 3), SubjectKind::User, r->text(i, 4),
                 Rights{r->boolean(i, 5), r->boolean(i, 6), r->boolean(i, 7), r->boolean(i, 8),
                        r->boolean(i, 9)}});
    }
    return list;
}

// Like group_members, but limited to the given procedures and returning each member's key in place
// of the name. A procedure listed twice does no harm, since IN matches a rule only once.
Result<std::vector<MemberRules>>
PgStore::group_rules_on(std::string_view group, std::string_view application,
                        const std::vector<std::string>& procedures) {
    auto st = db_->prepare(kept_text(procedures.size(), rules_on_text));
    st.bind(1, name_key(group)).bind(2, name_key(application));
    // The first two parameters are taken, so procedures[0] goes to $3 and procedures[1] to $4, as
    // rules_on_text lays them out.
    for (std::size_t i = 0; i < procedures.size(); ++i)
        st.bind(static_cast<int>(i + 3), name_key(procedures[i]));
    auto r = st.rows("listing users", "tTTTBBBBB");
    if (!r)
        return r.error();
    std::vector<MemberRules> list;
    for (int i = 0; i < r->rows(); ++i) {
        // The test for the first row must come first: the list is still empty then, and back()
        // would be undefined.
        if (i == 0 || r->text(i, 0) != list.back().key)
            list.push_back(MemberRules{r->text(i, 0), {}});
        // A null may_run marks a member with no rule on these procedures; the member stays in the
        // list with no rules.
        if (r->is_null(i, 4))
            continue;
        list.back().own_rules.push_back(
            Rule{r->text(i, 1), r->text(i, 2), SubjectKind::User, r->text(i, 3),
                 Rights{r->boolean(i, 4), r->boolean(i, 5), r->boolean(i, 6), r->boolean(i, 7),
                        r->boolean(i, 8)}});
    }
    return list;
}

// Gives pairs of key and stored name. A group without users yields an empty list, not an error.
Result<std::vector<std::pair<std::string, std::string>>>
PgStore::group_names(std::string_view group) {
    auto r = db_->prepare("SELECT name_key, name FROM kesto.users WHERE group_key = $1 "
                          "ORDER BY name_key COLLATE \"C\"")
                 .bind(1, name_key(group))
                 .rows("listing users", "tt");
    if (!r)
        return r.error();
    std::vector<std::pair<std::string, std::string>> list;
    for (int i = 0; i < r->rows(); ++i)
        list.emplace_back(r->text(i, 0), r->text(i, 1));
    return list;
}

// The password is tested by connecting to the server as the user; this store's own connection
// stays as it was. UnknownUser is returned only for a name too long to be a login, while a login
// the server refuses is reported as WrongPassword.
Result<PasswordCheck> PgStore::authenticate(std::string_view name, std::string_view password,
                                            std::unique_ptr<Backend>* own) {
    // Text that add_user and set_password would refuse can be nobody's password, so the server is
    // not asked.
    if (!check_password_text(password))
        return PasswordCheck::WrongPassword;
    auto role = login_role(name);
    if (!role)
        return PasswordCheck::UnknownUser;
    // The new connection takes over this one's options, so it keeps to the same timeouts.
    ConnectOptions options = db_->options();
    // Abandoning this store (the sign-in given up) ends the connecting too.
    auto signed_in =
        Connection::connect(db_->uri(), Login{*role, password}, options, &db_->in_flight());
    if (!signed_in) {
        // Only a refusal speaks against the password. Other failures, such as a server out of
        // reach, go back as errors, so that they are not taken for a wrong password.
        if (signed_in.error().kind == ErrorKind::Denied)
            return PasswordCheck::WrongPassword;
        return signed_in.error();
    }
    // The new store is made without the schema check that open_pg performs.
    if (own)
        *own = std::make_unique<PgStore>(std::move(*signed_in));
    return PasswordCheck::Accepted;
}

// Groups are gathered from wherever one is named: users, group rules (kind 1) and control
// settings. Each key gives one entry, and min picks its spelling by bytes: if "Sales" and "sales"
// share a key, "Sales" is shown, because capitals sort first.
Result<std::vector<std::string>> PgStore::groups() {
    auto r = db_->prepare("SELECT min(name COLLATE \"C\") FROM ("
                          "SELECT group_key AS key, group_name AS name FROM kesto.users "
                          "UNION ALL SELECT subject_key, subject FROM kesto.rules "
                          "WHERE subject_kind = 1 "
                          "UNION ALL SELECT group_key, group_name FROM kesto.control_settings) g "
                          "GROUP BY key ORDER BY key COLLATE \"C\"")
                 .rows("listing groups", "t");
    if (!r)
        return r.error();
    std::vector<std::string> list;
    for (int i = 0; i < r->rows(); ++i)
        list.push_back(r->text(i, 0));
    return list;
}

// A refused connection cannot write as the user: tries are claimed and
// refusals told through functions of the server (pg_schema.cpp), which
// keeps the count by its own clock; the client's NOW is not used.
Result<SignInClaim> PgStore::claim_sign_in(std::string_view name,
                                           std::chrono::system_clock::time_point) {
    auto role = login_role(name);
    // add_user refuses such a long name by the same check, so no user can have it, and the answer
    // is no_user instead of the complaint about length.
    if (!role)
        return no_user(name);
    auto r = db_->prepare("SELECT state, failures, wait_ms FROM kesto.sign_in_begin($1)")
                 .bind(1, *role)
                 .row("counting a sign-in", "tii");
    if (!r)
        return r.error();
    const std::string state = r->text(0, 0);
    const auto failures = r->integer(0, 1);
    const auto wait_ms = r->integer(0, 2);
    // The server's answer is checked before it is used: a known state, failures from 0 to
    // kLockAfterFailures and a wait of at most one minute, so 60000 ms pass and 60001 do not. This
    // also makes the narrowing to int below harmless.
    if ((state != "locked" && state != "wait" && state != "claimed") || failures < 0 ||
        failures > kLockAfterFailures || wait_ms < 0 || wait_ms > 60 * 1000)
        return db_->unexpected("counting a sign-in");
    SignInClaim claim;
    claim.failures = static_cast<int>(failures);
    claim.wait = std::chrono::milliseconds(wait_ms);
    // The last branch needs no test of its own, since the check above leaves only "claimed" for
    // it.
    claim.state = state == "locked" ? SignInClaim::State::Locked
                  : state == "wait" ? SignInClaim::State::Wait
                                    : SignInClaim::State::Claimed;
    return claim;
}

// Through the sign-in role's connection that claimed the try; false when
// the server had no claim of this session to withdraw.
Result<bool> PgStore::withdraw_sign_in(std::string_view name) {
    auto role = login_role(name);
    if (!role)
        return no_user(name);
    auto r = db_->prepare("SELECT kesto.sign_in_withdraw($1)")
                 .bind(1, *role)
                 .row("withdrawing a sign-in", "b");
    if (!r)
        return r.error();
    return r->boolean(0, 0);
}

// Accepted: on the user's own connection, whose count of its workstation
// goes back to 0. A refusal was counted when its try was claimed.
Status PgStore::end_sign_in(std::string_view, bool accepted) {
    if (!accepted)
        return {};
    // The function is given no name, so this must run on the store that authenticate handed over
    // in own, not on the sign-in role's connection.
    auto r = db_->prepare("SELECT kesto.sign_in_succeeded()").run("counting a sign-in");
    if (!r)
        return r.error();
    return {};
}

// The user's failures in a row at the workstation that has the most (a
// withdrawn first claim leaves a row with none).
Result<SignInRecord> PgStore::sign_in_record(std::string_view name) {
    // Without this lookup an unknown name would look like a user with no failures.
    KESTO_TRY(user(name));
    // An aggregate without GROUP BY returns one row even when there are no tries; coalesce then
    // gives 0 and the time is null. With 2 failures at one workstation and 5 at another the result
    // is 5, and the time is the latest of both, not necessarily from the one with 5. The floor is
    // needed because a cast to bigint rounds: 10.7 would become 11, a second too late.
    auto r = db_->prepare("SELECT coalesce(max(failures), 0), floor(extract(epoch FROM "
                          "max(last_failure) FILTER (WHERE failures > 0)))::bigint "
                          "FROM kesto.sign_in_tries WHERE name_key = $1")
                 .bind(1, name_key(name))
                 .row("reading a user's sign-ins", "iI");
    if (!r)
        return r.error();
    SignInRecord record;
    record.failures = static_cast<int>(r->integer(0, 0));
    if (!r->is_null(0, 1))
        record.last_failure =
            std::chrono::system_clock::time_point(std::chrono::seconds(r->integer(0, 1)));
    return record;
}

// Maps the user's key, not the shown name, to the highest count at one workstation: counts of 3
// and 1 give 3, not 4. Users whose counts are all 0 are left out, so a missing key means no
// failures.
Result<std::map<std::string, int>> PgStore::sign_in_failures() {
    auto r = db_->prepare("SELECT name_key, max(failures) FROM kesto.sign_in_tries "
                          "GROUP BY name_key HAVING max(failures) > 0")
                 .rows("reading a user's sign-ins", "ti");
    if (!r)
        return r.error();
    std::map<std::string, int> failures;
    for (int i = 0; i < r->rows(); ++i)
        failures.emplace(r->text(i, 0), static_cast<int>(r->integer(i, 1)));
    return failures;
}

// The user's counts at every workstation go, and a login that an older
// version refused at the ceiling may log in again.
Status PgStore::unlock_user(std::string_view name) {
    return transaction([&]() -> Status {
        KESTO_TRY(user(name));
        auto key = name_key(name);
        // Deleting no row is fine here: a user without counted tries still goes on to the login
        // step below.
        auto tries = db_->prepare("DELETE FROM kesto.sign_in_tries WHERE name_key = $1")
                         .bind(1, key)
                         .run("unlocking a user");
        if (!tries)
            return tries.error();
        auto login = db_->prepare("SELECT kesto.allow_login($1)")
                         .bind(1, key)
                         .run("letting the user's login in again");
        if (!login)
            return login.error();
        return {};
    });
}

} // namespace rights::detail
