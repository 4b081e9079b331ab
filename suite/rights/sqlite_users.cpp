// Users of the SQLite store, with Argon2id hashes made and checked with
// libsodium, and the groups the store knows.

#include "suite/rights/sign_in.h"
#include "suite/rights/sqlite_store.h"
#include "suite/rights/wording.h"

#include <sodium.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

namespace rights::detail {
namespace {

// Argon2id at libsodium's interactive cost: a sign-in stays well under a
// second while a stolen hash stays expensive to attack.
constexpr auto kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
// In bytes, while a hash states its memory in KiB. Both limits are also the ceiling in
// within_our_cost and the target for renewal in authenticate. Raising them renews older hashes at
// the next sign-in; lowering them would make existing hashes count as damaged.
constexpr auto kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

// Returns libsodium's text form, which carries the salt and cost along with the hash. The salt is
// random, so the same password gives a different string each time and can only be checked by
// verifying, not by comparing strings.
Result<std::string> hash_password(std::string_view password) {
    KESTO_TRY(check_password_text(password));
    // STRBYTES includes the terminating zero, so the buffer can be read as a C string below.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), kOpsLimit, kMemLimit) != 0)
        return Error{ErrorKind::Io, tr("not enough memory to hash the password")};
    std::string hash(out);
    sodium_memzero(out, sizeof out);
    return hash;
}

// A hash of a random password, checked against when the user is unknown so
// that an unknown name takes as long as a wrong password.
const std::string& dummy_hash() {
    // Made on the first call and kept for the life of the process; threads that arrive during the
    // initialisation wait for it.
    static const std::string hash = [] {
        unsigned char random[16];
        randombytes_buf(random, sizeof random);
        char out[crypto_pwhash_STRBYTES] = {};
        if (crypto_pwhash_str(out, reinterpret_cast<const char*>(random), sizeof random, kOpsLimit,
                              kMemLimit) != 0)
            return std::string();
        return std::string(out);
    }();
    return hash;
}

// Whether the hash's Argon2id parameters are at most what we write: memory
// (m, KiB), passes (t) and lanes (p). A hash that asks for more is taken as
// damaged rather than run (one planted hash could cost gigabytes and minutes
// at every sign-in).
bool within_our_cost(const std::string& hash) {
    // For "$argon2id$v=19$m=65536,t=2,p=1$..." the memory is 65536 * 1024 = 67108864 bytes,
    // exactly the interactive limit, and the hash passes; m=131072 is double that and fails. The
    // fifth conversion must read the '$' after the lanes, so "p=1x" is refused. The version is
    // read only to get past it.
    unsigned long long m = 0, t = 0, p = 0;
    int version = 0;
    char end = 0;
    if (std::sscanf(hash.c_str(), "$argon2id$v=%d$m=%llu,t=%llu,p=%llu%c", &version, &m, &t, &p,
                    &end) != 5 ||
        end != '$')
        return false;
    return m * 1024 <= kMemLimit && t <= kOpsLimit && p == 1;
}

// The order of the tests matters: verifying runs at whatever cost the hash itself states, so the
// cost must be checked first.
bool password_matches(const std::string& hash, std::string_view password) {
    return !hash.empty() && within_our_cost(hash) &&
           crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// The columns stand in the order of User's fields, as user() fills them by position.
constexpr const char* kFindUser = "SELECT name, group_name, company FROM users WHERE name_key = ?1";

// The query of group_rules_on for N procedures: each rule found by its
// primary key, the users' keys by their index by group alone.
std::string rules_on_text(std::size_t n) {
    // ?1 is the group, ?2 the application and the procedures start at ?3. The conditions on r
    // belong to the join, not to WHERE, so a user without a matching rule still yields one row,
    // with NULL in the rule columns. SQLite refuses the statement if the index named by INDEXED BY
    // does not exist.
    return "SELECT u.name_key, r.application, r.procedure, r.subject, r.may_run, r.may_add, "
           "r.may_modify, r.may_delete, r.view_only FROM users AS u INDEXED BY users_by_group "
           "LEFT JOIN rules AS r ON r.app_key = ?2 AND r.procedure_key IN (" +
           placeholders_from_3('?', n) +
           ") AND r.subject_kind = 0 AND r.subject_key = u.name_key "
           "WHERE u.group_key = ?1 ORDER BY u.name_key, r.procedure_key";
}

} // namespace

// Stores name and group twice: as a key for lookups and in the spelling to show.
Status SqliteStore::write_user(std::string_view name, std::string_view group,
                               std::string_view company, std::string_view password_hash) {
    Lock lock(db_->mutex());
    auto s = db_->prepare("INSERT INTO users (name_key, name, group_key, group_name, company, "
                          "password_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    s.bind(1, name_key(name))
        .bind(2, display(name))
        .bind(3, name_key(group))
        .bind(4, display(group))
        .bind(5, display(company))
        .bind(6, password_hash);
    // Stepped directly rather than with run(), because a taken name must be told apart from other
    // failures.
    int rc = s.step();
    // The low byte is the primary result code, which also covers the extended ones: a primary key
    // conflict is 1555, and 1555 & 0xFF is 19, SQLITE_CONSTRAINT.
    if ((rc & 0xFF) == SQLITE_CONSTRAINT)
        return user_exists(name);
    if (rc != SQLITE_DONE)
        return db_->error(rc, "adding a user");
    return {};
}

Status SqliteStore::add_user(std::string_view name, std::string_view group,
                             std::string_view company, std::string_view password) {
    {
        // Refuse a taken name before spending the time to hash.
        auto found = user(name);
        // Success here means the user exists, so it is the case to refuse.
        if (found)
            return user_exists(name);
        // NotFound is the answer hoped for; any other error means the store could not be read and
        // is passed on.
        if (found.error().kind != ErrorKind::NotFound)
            return found.error();
    }
    // No lock is held while hashing, so other threads can use the store. If one of them adds the
    // same name meanwhile, the constraint in write_user catches it.
    auto hash = hash_password(password);
    if (!hash)
        return hash.error();
    return write_user(name, group, company, *hash);
}

Status SqliteStore::add_user_with_hash(std::string_view name, std::string_view group,
                                       std::string_view company, std::string_view password_hash) {
    // The libsodium and sscanf calls need a terminated string, which a string_view does not
    // promise.
    std::string hash(password_hash);
    // needs_rehash parses the string: -1 means it is no Argon2id hash at all.
    if (hash.rfind("$argon2id$", 0) != 0 ||
        crypto_pwhash_str_needs_rehash(hash.c_str(), kOpsLimit, kMemLimit) < 0)
        return Error{ErrorKind::Invalid, tr("the password hash is not an Argon2id hash")};
    // A cheaper hash is accepted, and authenticate replaces it at the user's first successful
    // sign-in.
    if (!within_our_cost(hash))
        return Error{ErrorKind::Invalid, tr("the password hash asks for more memory, passes or "
                                            "lanes than the store's own hashes")};
    return write_user(name, group, company, hash);
}

Status SqliteStore::set_password(std::string_view name, std::string_view password) {
    // Turns away an unknown name before the slow hash is made.
    KESTO_TRY(user(name));
    auto hash = hash_password(password);
    if (!hash)
        return hash.error();
    Lock lock(db_->mutex());
    // Leaves the failed sign-ins alone: a locked user stays locked after a new password until
    // unlock_user is called.
    auto s = db_->prepare("UPDATE users SET password_hash = ?2 WHERE name_key = ?1");
    s.bind(1, name_key(name)).bind(2, *hash);
    KESTO_TRY(s.run("changing a password"));
    // The user existed at the check above but may have been removed while the hash was being made.
    if (db_->changes() == 0)
        return no_user(name);
    return {};
}

// Writes the group's key and its spelling in one statement, since members are looked up by
// group_key while group_name is what gets shown.
Status SqliteStore::update_user(const User& before, std::string_view group,
                                std::string_view company) {
    Lock lock(db_->mutex());
    auto s = db_->prepare(
        "UPDATE users SET group_key = ?2, group_name = ?3, company = ?4 WHERE name_key = ?1");
    s.bind(1, name_key(before.name)).bind(2, name_key(group)).bind(3, group).bind(4, company);
    return s.run("changing a user");
}

Status SqliteStore::remove_user(std::string_view name) {
    // Both deletes share one transaction. Rules left behind would pass to a later user added under
    // the same name.
    return transaction([&]() -> Status {
        auto key = name_key(name);
        {
            auto s = db_->prepare("DELETE FROM users WHERE name_key = ?1");
            s.bind(1, key);
            KESTO_TRY(s.run("removing a user"));
            // Must be read before the second delete, which sets the count anew. Removing a user
            // who has no rules is still a success.
            if (db_->changes() == 0)
                return no_user(name);
        }
        // Kind 0 is a user and 1 a group, so rules of a group with the same key stay.
        auto s = db_->prepare("DELETE FROM rules WHERE subject_kind = 0 AND subject_key = ?1");
        s.bind(1, key);
        return s.run("removing a user's rules");
    });
}

// Finds the user by key and returns the name as stored, which may be spelled differently from the
// argument. add_user and set_password use it as their test for existence.
Result<User> SqliteStore::user(std::string_view name) {
    Lock lock(db_->mutex());
    auto s = db_->prepare(kFindUser);
    s.bind(1, name_key(name));
    int rc = s.step();
    if (rc == SQLITE_DONE)
        return no_user(name);
    if (rc != SQLITE_ROW)
        return db_->error(rc, "reading a user");
    return User{s.text(0), s.text(1), s.text(2)};
}

// Sorted by key rather than by displayed name, the same order the group listings use.
Result<std::vector<User>> SqliteStore::users() {
    Lock lock(db_->mutex());
    auto s = db_->prepare("SELECT name, group_name, company FROM users ORDER BY name_key");
    std::vector<User> list;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        list.push_back(User{s.text(0), s.text(1), s.text(2)});
    if (rc != SQLITE_DONE)
        return db_->error(rc, "listing users");
    return list;
}

// The join gives one row for each rule, or a single row for a user without any, and the loop folds
// them into members. This relies on the sort by name_key, which keeps a user's rows together.
Result<std::vector<Member>> SqliteStore::group_members(std::string_view group,
                                                       std::string_view application) {
    Lock lock(db_->mutex());
    // Without the index named the planner, which has no statistics, reads
    // every rule of the application for each user.
    auto s = db_->prepare(
        "SELECT u.name_key, u.name, r.application, r.procedure, r.subject, r.may_run, r.may_add, "
        "r.may_modify, r.may_delete, r.view_only FROM users AS u "
        "LEFT JOIN rules AS r INDEXED BY rules_by_subject ON r.subject_kind = 0 "
        "AND r.subject_key = u.name_key "
        "AND r.app_key = ?2 WHERE u.group_key = ?1 ORDER BY u.name_key, r.procedure_key");
    s.bind(1, name_key(group)).bind(2, name_key(application));
    std::vector<Member> list;
    std::string last;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        auto key = s.text(0);
        // A new key starts a new member. Rows anna/A, anna/B, ben/NULL give anna with two rules
        // and ben with none. The key is kept in last because Member holds only the displayed name.
        if (list.empty() || key != last)
            list.push_back(Member{s.text(1), {}});
        last = std::move(key);
        // NULL in may_run marks a user the join found no rule for: the member is kept, with
        // nothing to add.
        if (s.is_null(5))
            continue;
        list.back().own_rules.push_back(
            Rule{s.text(2), s.text(3), SubjectKind::User, s.text(4),
                 Rights{s.integer(5) != 0, s.integer(6) != 0, s.integer(7) != 0, s.integer(8) != 0,
                        s.integer(9) != 0}});
    }
    if (rc != SQLITE_DONE)
        return db_->error(rc, "listing users");
    return list;
}

// Works like group_members, but asks only about the listed procedures. A procedure listed twice
// does not repeat its rules, since IN only tests membership.
Result<std::vector<MemberRules>>
SqliteStore::group_rules_on(std::string_view group, std::string_view application,
                            const std::vector<std::string>& procedures) {
    Lock lock(db_->mutex());
    auto s = db_->prepare(kept_text(procedures.size(), rules_on_text));
    s.bind(1, name_key(group)).bind(2, name_key(application));
    // Parameters 1 and 2 are taken, so procedures[0] goes to ?3 and procedures[1] to ?4, matching
    // the numbering in rules_on_text.
    for (std::size_t i = 0; i < procedures.size(); ++i)
        s.bind(static_cast<int>(i + 3), name_key(procedures[i]));
    std::vector<MemberRules> list;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        auto key = s.text(0);
        // The key is moved into the list here and compared there on the next row, so no separate
        // copy of the last key is needed.
        if (list.empty() || key != list.back().key)
            list.push_back(MemberRules{std::move(key), {}});
        // Column 4 is may_run here, one place earlier than in group_members, because this query
        // does not select the user's name.
        if (s.is_null(4))
            continue;
        list.back().own_rules.push_back(
            Rule{s.text(1), s.text(2), SubjectKind::User, s.text(3),
                 Rights{s.integer(4) != 0, s.integer(5) != 0, s.integer(6) != 0, s.integer(7) != 0,
                        s.integer(8) != 0}});
    }
    if (rc != SQLITE_DONE)
        return db_->error(rc, "listing users");
    return list;
}

// Pairs of key and displayed name. The keys are those in MemberRules, so the two results can be
// matched.
Result<std::vector<std::pair<std::string, std::string>>>
SqliteStore::group_names(std::string_view group) {
    Lock lock(db_->mutex());
    auto s = db_->prepare("SELECT name_key, name FROM users INDEXED BY users_by_group "
                          "WHERE group_key = ?1 ORDER BY name_key");
    s.bind(1, name_key(group));
    std::vector<std::pair<std::string, std::string>> list;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        list.emplace_back(s.text(0), s.text(1));
    if (rc != SQLITE_DONE)
        return db_->error(rc, "listing users");
    return list;
}

// Counts the try as a failure before the password is known, so that tries running side by side
// cannot all slip through on the same old count. An unknown name comes back as an error from
// sign_in_record.
Result<SignInClaim> SqliteStore::claim_sign_in(std::string_view name,
                                               std::chrono::system_clock::time_point now) {
    using std::chrono::milliseconds;
    Lock lock(db_->mutex());
    // A claim consists of the count it writes, so it is refused outright where nothing can be
    // written.
    if (db_->read_only())
        return Error{ErrorKind::WrongState,
                     tr("the rights store %1 cannot be written here: this sign-in is not counted",
                        {db_->path()})};
    SignInClaim claim;
    std::optional<ClaimMade> made;
    // One write transaction: a try of the same user in another program
    // waits for it, then sees this one's claim.
    auto s = transaction([&]() -> Status {
        auto record = sign_in_record(name);
        if (!record)
            return record.error();
        claim.failures = record->failures;
        // Locked and Wait end the body with success and nothing written; claim.failures then holds
        // the count as it stands, without this try.
        if (record->failures >= kLockAfterFailures) {
            claim.state = SignInClaim::State::Locked;
            return {};
        }
        if (record->last_failure) {
            auto due = *record->last_failure + failure_delay(record->failures);
            // If the last failure was at 12:00:00 and the delay is 8 s, a try at 12:00:03 is told
            // to wait 5000 ms. A remainder under one millisecond is cut to zero and lets the try
            // through.
            auto left = std::chrono::duration_cast<milliseconds>(due - now);
            if (left > milliseconds(0)) {
                claim.state = SignInClaim::State::Wait;
                claim.wait = left;
                return {};
            }
        }
        // The column holds whole seconds, so the fraction is dropped: a failure at 12:00:00.9 is
        // stored as 12:00:00 and its delay is reckoned from there.
        auto seconds = [](std::chrono::system_clock::time_point t) {
            return std::int64_t{
                std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count()};
        };
        auto u = db_->prepare("UPDATE users SET failed_sign_ins = failed_sign_ins + 1, "
                              "last_failed_sign_in = ?2 WHERE name_key = ?1");
        u.bind(1, name_key(name)).bind(2, seconds(now));
        KESTO_TRY(u.run("counting a sign-in"));
        claim.state = SignInClaim::State::Claimed;
        claim.failures = record->failures + 1;
        // Keeps the row's values from both before and after the claim: the first to restore, the
        // second to recognise the row.
        made = ClaimMade{name_key(name), record->failures,
                         record->last_failure ? std::optional(seconds(*record->last_failure))
                                              : std::nullopt,
                         claim.failures, seconds(now)};
        return {};
    });
    if (!s)
        return s.error();
    // Set only once the transaction has succeeded, so a claim that was not stored cannot be
    // withdrawn. A Locked or Wait result leaves the earlier claim in place.
    if (made)
        claim_made_ = std::move(made);
    return claim;
}

// Only while the user's row is as the claim left it: another program's
// claim or success since then keeps this one counted.
Result<bool> SqliteStore::withdraw_sign_in(std::string_view name) {
    Lock lock(db_->mutex());
    // A claim made for another user is not given up by this call.
    if (!claim_made_ || claim_made_->key != name_key(name))
        return false;
    // Taken out before the update, so a claim can be withdrawn once at most, even if the statement
    // fails.
    auto made = std::exchange(claim_made_, std::nullopt);
    // Suppose the claim raised the count from 2 to 3 at second 1000. The row goes back to 2 only
    // while it still reads 3 and 1000; after another claim it reads 4, nothing matches and the
    // result is false.
    auto u = db_->prepare("UPDATE users SET failed_sign_ins = ?2, last_failed_sign_in = ?3 "
                          "WHERE name_key = ?1 AND failed_sign_ins = ?4 "
                          "AND last_failed_sign_in = ?5");
    u.bind(1, made->key).bind(2, std::int64_t{made->failures_before});
    // When there was no earlier failure ?3 stays unbound, which SQLite treats as NULL.
    if (made->failure_before)
        u.bind(3, *made->failure_before);
    u.bind(4, std::int64_t{made->failures}).bind(5, made->at);
    KESTO_TRY(u.run("withdrawing a sign-in"));
    return db_->changes() > 0;
}

// A refused try was counted when it was claimed.
Status SqliteStore::end_sign_in(std::string_view name, bool accepted) {
    // Success wipes the whole count, earlier failures included, not just the try that was claimed.
    return accepted ? unlock_user(name) : Status{};
}

// Clears the time along with the count, so neither the lock nor the delay applies to the next try.
// A claim made before this can no longer be withdrawn, as its count is gone from the row.
Status SqliteStore::unlock_user(std::string_view name) {
    Lock lock(db_->mutex());
    auto s = db_->prepare("UPDATE users SET failed_sign_ins = 0, last_failed_sign_in = NULL "
                          "WHERE name_key = ?1");
    s.bind(1, name_key(name));
    KESTO_TRY(s.run("counting a sign-in"));
    if (db_->changes() == 0)
        return no_user(name);
    return {};
}

Result<SignInRecord> SqliteStore::sign_in_record(std::string_view name) {
    Lock lock(db_->mutex());
    auto s =
        db_->prepare("SELECT failed_sign_ins, last_failed_sign_in FROM users WHERE name_key = ?1");
    s.bind(1, name_key(name));
    int rc = s.step();
    if (rc == SQLITE_DONE)
        return no_user(name);
    if (rc != SQLITE_ROW)
        return db_->error(rc, "reading a user's sign-ins");
    SignInRecord r;
    r.failures = static_cast<int>(s.integer(0));
    // last_failure stays empty for NULL, and claim_sign_in then applies no delay.
    if (!s.is_null(1))
        r.last_failure = std::chrono::system_clock::time_point(std::chrono::seconds(s.integer(1)));
    return r;
}

Result<std::map<std::string, int>> SqliteStore::sign_in_failures() {
    Lock lock(db_->mutex());
    auto s = db_->prepare("SELECT name_key, failed_sign_ins FROM users WHERE failed_sign_ins > 0");
    std::map<std::string, int> failures;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        failures.emplace(s.text(0), static_cast<int>(s.integer(1)));
    if (rc != SQLITE_DONE)
        return db_->error(rc, "reading a user's sign-ins");
    return failures;
}

// Reads the hash under the lock, checks it without, and takes the lock again for what follows a
// success. Failed tries are not counted here.
Result<PasswordCheck> SqliteStore::authenticate(std::string_view name, std::string_view password,
                                                std::unique_ptr<Backend>*) {
    std::string hash, stored_name;
    {
        Lock lock(db_->mutex());
        auto s = db_->prepare("SELECT password_hash, name FROM users WHERE name_key = ?1");
        s.bind(1, name_key(name));
        int rc = s.step();
        if (rc == SQLITE_ROW) {
            hash = s.text(0);
            stored_name = s.text(1);
        } else if (rc == SQLITE_DONE) {
            (void)password_matches(dummy_hash(), password);
            // The outcome of the check above is thrown away; only the time it takes matters.
            return PasswordCheck::UnknownUser;
        } else {
            return db_->error(rc, "reading a user");
        }
    }
    // A hash of a higher cost than ours is damaged: it is never run.
    if (!within_our_cost(hash))
        return Error{ErrorKind::Corrupt,
                     tr("the rights store %1 is damaged: the password of user %2 cannot be checked",
                        {db_->path(), quoted(name)})};
    // Hashing takes tens of milliseconds: the store is not held meanwhile.
    if (password.size() > kMaxPasswordBytes || !password_matches(hash, password))
        return PasswordCheck::WrongPassword;
    // From here on the file serves the user, whose changes the history names.
    {
        Lock lock(db_->mutex());
        // Uses the spelling in the table, not the one typed, so a user's changes appear under a
        // single name.
        db_->set_actor(stored_name, "user");
    }
    // A result of 1 means the cost differs from the current limits. As dearer hashes were refused
    // above, this one is cheaper.
    if (crypto_pwhash_str_needs_rehash(hash.c_str(), kOpsLimit, kMemLimit) == 1) {
        // A hash made at an older cost is renewed while the password is at hand.
        if (auto renewed = hash_password(password)) {
            Lock lock(db_->mutex());
            // Matches the old hash as well as the name: if the password was changed while the new
            // hash was being made, the renewal must not bring the old one back. The step's result
            // is ignored, because the old hash still works and the next sign-in tries again.
            auto s = db_->prepare("UPDATE users SET password_hash = ?3 "
                                  "WHERE name_key = ?1 AND password_hash = ?2");
            s.bind(1, name_key(name)).bind(2, hash).bind(3, *renewed);
            (void)s.step();
        }
    }
    return PasswordCheck::Accepted;
}

// Gathers groups from users, group rules and control settings, so a group without members is still
// listed if a rule or setting names it. Spellings that share a key become one entry, the smallest:
// in SQLite's default byte order Sales comes before sales.
Result<std::vector<std::string>> SqliteStore::groups() {
    Lock lock(db_->mutex());
    auto s = db_->prepare("SELECT min(name) FROM ("
                          "SELECT group_key AS key, group_name AS name FROM users "
                          "UNION ALL SELECT subject_key, subject FROM rules WHERE subject_kind = 1 "
                          "UNION ALL SELECT group_key, group_name FROM control_settings) "
                          "GROUP BY key ORDER BY key");
    std::vector<std::string> list;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        list.push_back(s.text(0));
    if (rc != SQLITE_DONE)
        return db_->error(rc, "listing groups");
    return list;
}

} // namespace rights::detail
