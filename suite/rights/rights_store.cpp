#include "suite/rights/rights_store.h"

#include "suite/rights/database.h"
#include "suite/rights/names.h"
#include "suite/rights/schema.h"

#include <sodium.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rights {

using platform::Error;
using platform::ErrorKind;
using platform::Result;
using platform::Status;

using detail::Database;
using detail::Statement;

namespace {

// Argon2id at libsodium's interactive cost: a sign-in stays well under a
// second while a stolen hash stays expensive to attack.
constexpr auto kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr auto kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
constexpr std::size_t kMaxPasswordBytes = 4096;

using Lock = std::lock_guard<std::recursive_mutex>;

std::string quoted(std::string_view text) {
    text = trim_trailing_blanks(text);
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

std::string display(std::string_view name) {
    return std::string(trim_trailing_blanks(name));
}

Status check(NameKind kind, std::string_view name) {
    if (auto problem = name_problem(kind, name))
        return Error{ErrorKind::Invalid, *problem};
    return {};
}

Status check_password_text(std::string_view password) {
    if (password.empty())
        return Error{ErrorKind::Invalid, "the password is empty"};
    if (password.size() > kMaxPasswordBytes)
        return Error{ErrorKind::Invalid, "the password is longer than 4096 bytes"};
    return {};
}

Result<std::string> hash_password(std::string_view password) {
    if (auto s = check_password_text(password); !s)
        return s.error();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), kOpsLimit, kMemLimit) != 0)
        return Error{ErrorKind::Io, "not enough memory to hash the password"};
    std::string hash(out);
    sodium_memzero(out, sizeof out);
    return hash;
}

// A hash of a random password, checked against when the user is unknown so
// that an unknown name takes as long as a wrong password.
const std::string& dummy_hash() {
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

bool password_matches(const std::string& hash, std::string_view password) {
    return !hash.empty() &&
           crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string rights_text(const Rights& r) {
    std::string text;
    auto add = [&](bool on, const char* name) {
        if (!on)
            return;
        if (!text.empty())
            text += ", ";
        text += name;
    };
    add(r.add, "add");
    add(r.modify, "modify");
    add(r.remove, "delete");
    add(r.view_only, "view only");
    return text.empty() ? "no further rights" : text;
}

std::string subject_text(SubjectKind kind, std::string_view subject) {
    return (kind == SubjectKind::User ? "user " : "group ") + quoted(subject);
}

int kind_code(SubjectKind kind) {
    return kind == SubjectKind::User ? 0 : 1;
}

Rights rights_of(const Statement& s, int first) {
    return Rights{s.integer(first) != 0, s.integer(first + 1) != 0, s.integer(first + 2) != 0,
                  s.integer(first + 3) != 0, s.integer(first + 4) != 0};
}

// Rule columns as selected by the rule queries below.
Rule rule_of(const Statement& s) {
    Rule rule;
    rule.application = s.text(0);
    rule.procedure = s.text(1);
    rule.kind = s.integer(2) == 0 ? SubjectKind::User : SubjectKind::Group;
    rule.subject = s.text(3);
    rule.rights = rights_of(s, 4);
    return rule;
}

#define RULE_COLUMNS                                                                               \
    "application, procedure, subject_kind, subject, may_run, may_add, may_modify, may_delete, "    \
    "view_only"

constexpr const char* kFindUser =
    "SELECT name, group_name, company, group_key FROM users WHERE name_key = ?1";
constexpr const char* kFindRule = "SELECT " RULE_COLUMNS " FROM rules WHERE app_key = ?1 AND "
                                  "procedure_key = ?2 AND subject_kind = ?3 AND subject_key = ?4";

// A printable setting value of 1..max characters.
Status check_value(std::string_view value, std::size_t max, bool ascii_only, const char* what) {
    if (value.empty())
        return Error{ErrorKind::Invalid, std::string(what) + " is empty"};
    if (!ascii_only) {
        if (!is_printable_text(value))
            return Error{ErrorKind::Invalid, std::string(what) + " is not printable text"};
    } else {
        for (char c : value)
            if (c < 0x20 || c > 0x7E)
                return Error{ErrorKind::Invalid,
                             std::string(what) + " may hold only printable ASCII characters"};
    }
    if (utf8_length(value) > max)
        return Error{ErrorKind::Invalid,
                     std::string(what) + " is longer than " + std::to_string(max) + " characters"};
    return {};
}

Status check_free_text(std::string_view text, const char* what) {
    if (!is_printable_text(text))
        return Error{ErrorKind::Invalid, std::string(what) + " is not printable text"};
    if (utf8_length(text) > 255)
        return Error{ErrorKind::Invalid, std::string(what) + " is longer than 255 characters"};
    return {};
}

std::int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Error no_support_request(std::int64_t id) {
    return Error{ErrorKind::NotFound, "there is no support request " + std::to_string(id)};
}

} // namespace

// --- Opening -----------------------------------------------------------------

RightsStore::RightsStore(std::unique_ptr<Database> db) : db_(std::move(db)) {}
RightsStore::RightsStore(RightsStore&&) noexcept = default;
RightsStore& RightsStore::operator=(RightsStore&&) noexcept = default;
RightsStore::~RightsStore() = default;

const std::string& RightsStore::path() const {
    return db_->path();
}

Result<RightsStore> RightsStore::open_store(const std::string& path, Mode mode,
                                            const Options& options) {
    if (sodium_init() < 0)
        return Error{ErrorKind::Io, "libsodium could not be initialised"};
    if (path.empty())
        return Error{ErrorKind::Invalid, "no path was given for the rights store"};
    if (mode == Mode::CreateIfMissing) {
        // Created here rather than by SQLite so that it is 0600 from the first
        // moment; SQLite gives its WAL and shared-memory files the same mode.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        else if (errno != EEXIST)
            return Error{ErrorKind::Io,
                         "cannot create the rights store " + path + ": " + std::strerror(errno)};
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return Error{ErrorKind::Io,
                         "there is no rights store at " + path + " (create it with init)"};
        return Error{ErrorKind::Io,
                     "cannot open the rights store " + path + ": " + std::strerror(errno)};
    }
    if (!S_ISREG(st.st_mode))
        return Error{ErrorKind::Io, path + " is not a regular file"};

    auto busy = options.busy_timeout.count();
    auto db = Database::open(path, busy < 0 ? 0 : busy > INT32_MAX ? INT32_MAX : int(busy));
    if (!db)
        return db.error();
    if (auto s = detail::prepare_schema(**db, mode == Mode::CreateIfMissing); !s)
        return s.error();
    return RightsStore(std::move(*db));
}

std::optional<RightsStore> RightsStore::open(const std::string& path, Mode mode,
                                             std::string* error) {
    auto store = open_store(path, mode);
    if (!store) {
        if (error)
            *error = store.error().message;
        return std::nullopt;
    }
    return std::move(store).value();
}

Status RightsStore::transaction(const std::function<Status()>& body) {
    Lock lock(db_->mutex());
    if (db_->in_transaction())
        return body();
    if (auto s = db_->exec("BEGIN IMMEDIATE"); !s)
        return s;
    auto result = body();
    if (result) {
        if (auto s = db_->exec("COMMIT"); !s)
            result = s;
    }
    if (!result && db_->in_transaction())
        (void)db_->exec("ROLLBACK");
    return result;
}

// --- Users -------------------------------------------------------------------

Status RightsStore::write_user(std::string_view name, std::string_view group,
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
    int rc = s.step();
    if ((rc & 0xFF) == SQLITE_CONSTRAINT)
        return Error{ErrorKind::Exists, "user " + quoted(name) + " already exists"};
    if (rc != SQLITE_DONE)
        return db_->error(rc, "adding a user");
    return {};
}

Status RightsStore::add_user(std::string_view name, std::string_view group,
                             std::string_view company, std::string_view password) {
    for (auto s : {check(NameKind::User, name), check(NameKind::Group, group),
                   check(NameKind::Company, company)})
        if (!s)
            return s;
    {
        // Refuse a taken name before spending the time to hash.
        auto found = user(name);
        if (found)
            return Error{ErrorKind::Exists, "user " + quoted(name) + " already exists"};
        if (found.error().kind != ErrorKind::NotFound)
            return found.error();
    }
    auto hash = hash_password(password);
    if (!hash)
        return hash.error();
    return write_user(name, group, company, *hash);
}

Status RightsStore::add_user_with_hash(std::string_view name, std::string_view group,
                                       std::string_view company, std::string_view password_hash) {
    for (auto s : {check(NameKind::User, name), check(NameKind::Group, group),
                   check(NameKind::Company, company)})
        if (!s)
            return s;
    std::string hash(password_hash);
    // needs_rehash parses the string: -1 means it is no Argon2id hash at all.
    if (hash.rfind("$argon2id$", 0) != 0 ||
        crypto_pwhash_str_needs_rehash(hash.c_str(), kOpsLimit, kMemLimit) < 0)
        return Error{ErrorKind::Invalid, "the password hash is not an Argon2id hash"};
    return write_user(name, group, company, hash);
}

Status RightsStore::set_password(std::string_view name, std::string_view password) {
    if (auto found = user(name); !found)
        return found.error();
    auto hash = hash_password(password);
    if (!hash)
        return hash.error();
    Lock lock(db_->mutex());
    auto s = db_->prepare("UPDATE users SET password_hash = ?2 WHERE name_key = ?1");
    s.bind(1, name_key(name)).bind(2, *hash);
    if (int rc = s.step(); rc != SQLITE_DONE)
        return db_->error(rc, "changing a password");
    if (db_->changes() == 0)
        return Error{ErrorKind::NotFound, "there is no user " + quoted(name)};
    return {};
}

Status RightsStore::set_user(std::string_view name, std::optional<std::string_view> group,
                             std::optional<std::string_view> company) {
    if (group)
        if (auto s = check(NameKind::Group, *group); !s)
            return s;
    if (company)
        if (auto s = check(NameKind::Company, *company); !s)
            return s;
    return transaction([&]() -> Status {
        auto found = user(name);
        if (!found)
            return found.error();
        std::string new_group = group ? display(*group) : found->group;
        std::string new_company = company ? display(*company) : found->company;
        auto s = db_->prepare(
            "UPDATE users SET group_key = ?2, group_name = ?3, company = ?4 WHERE name_key = ?1");
        s.bind(1, name_key(name))
            .bind(2, name_key(new_group))
            .bind(3, new_group)
            .bind(4, new_company);
        if (int rc = s.step(); rc != SQLITE_DONE)
            return db_->error(rc, "changing a user");
        return {};
    });
}

Status RightsStore::remove_user(std::string_view name) {
    return transaction([&]() -> Status {
        auto key = name_key(name);
        {
            auto s = db_->prepare("DELETE FROM users WHERE name_key = ?1");
            s.bind(1, key);
            if (int rc = s.step(); rc != SQLITE_DONE)
                return db_->error(rc, "removing a user");
            if (db_->changes() == 0)
                return Error{ErrorKind::NotFound, "there is no user " + quoted(name)};
        }
        auto s = db_->prepare("DELETE FROM rules WHERE subject_kind = 0 AND subject_key = ?1");
        s.bind(1, key);
        if (int rc = s.step(); rc != SQLITE_DONE)
            return db_->error(rc, "removing a user's rules");
        return {};
    });
}

Result<User> RightsStore::user(std::string_view name) {
    Lock lock(db_->mutex());
    auto s = db_->prepare(kFindUser);
    s.bind(1, name_key(name));
    int rc = s.step();
    if (rc == SQLITE_DONE)
        return Error{ErrorKind::NotFound, "there is no user " + quoted(name)};
    if (rc != SQLITE_ROW)
        return db_->error(rc, "reading a user");
    return User{s.text(0), s.text(1), s.text(2)};
}

Result<std::vector<User>> RightsStore::users() {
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

PasswordCheck RightsStore::authenticate(std::string_view name, std::string_view password) {
    std::string hash;
    {
        Lock lock(db_->mutex());
        auto s = db_->prepare("SELECT password_hash FROM users WHERE name_key = ?1");
        s.bind(1, name_key(name));
        int rc = s.step();
        if (rc == SQLITE_ROW) {
            hash = s.text(0);
        } else if (rc == SQLITE_DONE) {
            (void)password_matches(dummy_hash(), password);
            return PasswordCheck::UnknownUser;
        } else {
            return PasswordCheck::StoreError;
        }
    }
    // Hashing takes tens of milliseconds: the store is not held meanwhile.
    if (password.size() > kMaxPasswordBytes || !password_matches(hash, password))
        return PasswordCheck::WrongPassword;
    if (crypto_pwhash_str_needs_rehash(hash.c_str(), kOpsLimit, kMemLimit) == 1) {
        // A hash made at an older cost is renewed while the password is at hand.
        if (auto renewed = hash_password(password)) {
            Lock lock(db_->mutex());
            auto s = db_->prepare("UPDATE users SET password_hash = ?3 "
                                  "WHERE name_key = ?1 AND password_hash = ?2");
            s.bind(1, name_key(name)).bind(2, hash).bind(3, *renewed);
            (void)s.step();
        }
    }
    return PasswordCheck::Accepted;
}

bool RightsStore::check_password(std::string_view name, std::string_view password) {
    return authenticate(name, password) == PasswordCheck::Accepted;
}

// --- Rules -------------------------------------------------------------------

Result<std::optional<Rule>> RightsStore::find_rule(std::string_view app_key,
                                                   std::string_view procedure_key, SubjectKind kind,
                                                   std::string_view subject_key) {
    auto s = db_->prepare(kFindRule);
    s.bind(1, app_key).bind(2, procedure_key).bind(3, kind_code(kind)).bind(4, subject_key);
    int rc = s.step();
    if (rc == SQLITE_DONE)
        return std::optional<Rule>();
    if (rc != SQLITE_ROW)
        return db_->error(rc, "reading a rule");
    return std::optional<Rule>(rule_of(s));
}

Status RightsStore::grant(std::string_view application, std::string_view procedure,
                          SubjectKind kind, std::string_view subject, const Rights& rights) {
    for (auto s : {check(NameKind::Application, application), check(NameKind::Procedure, procedure),
                   check(kind == SubjectKind::User ? NameKind::User : NameKind::Group, subject)})
        if (!s)
            return s;
    if (!rights.run && (rights.add || rights.modify || rights.remove || rights.view_only))
        return Error{ErrorKind::Invalid, "a refusal to run cannot carry add, modify, delete or "
                                         "view-only rights"};
    return transaction([&]() -> Status {
        // A user's rule shows the user's name as the user was added.
        std::string shown = display(subject);
        if (kind == SubjectKind::User) {
            auto found = user(subject);
            if (!found)
                return found.error();
            shown = found->name;
        }
        auto s = db_->prepare(
            "INSERT INTO rules (app_key, application, procedure_key, procedure, subject_kind, "
            "subject_key, subject, may_run, may_add, may_modify, may_delete, view_only) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
            "ON CONFLICT (app_key, procedure_key, subject_kind, subject_key) DO UPDATE SET "
            "application = excluded.application, procedure = excluded.procedure, "
            "subject = excluded.subject, may_run = excluded.may_run, may_add = excluded.may_add, "
            "may_modify = excluded.may_modify, may_delete = excluded.may_delete, "
            "view_only = excluded.view_only");
        s.bind(1, name_key(application))
            .bind(2, display(application))
            .bind(3, name_key(procedure))
            .bind(4, display(procedure))
            .bind(5, kind_code(kind))
            .bind(6, name_key(subject))
            .bind(7, shown)
            .bind(8, std::int64_t{rights.run})
            .bind(9, std::int64_t{rights.add})
            .bind(10, std::int64_t{rights.modify})
            .bind(11, std::int64_t{rights.remove})
            .bind(12, std::int64_t{rights.view_only});
        if (int rc = s.step(); rc != SQLITE_DONE)
            return db_->error(rc, "storing a rule");
        return {};
    });
}

Status RightsStore::revoke(std::string_view application, std::string_view procedure,
                           SubjectKind kind, std::string_view subject) {
    Lock lock(db_->mutex());
    auto s = db_->prepare("DELETE FROM rules WHERE app_key = ?1 AND procedure_key = ?2 AND "
                          "subject_kind = ?3 AND subject_key = ?4");
    s.bind(1, name_key(application))
        .bind(2, name_key(procedure))
        .bind(3, kind_code(kind))
        .bind(4, name_key(subject));
    if (int rc = s.step(); rc != SQLITE_DONE)
        return db_->error(rc, "removing a rule");
    if (db_->changes() == 0)
        return Error{ErrorKind::NotFound, subject_text(kind, subject) + " has no rule for " +
                                              quoted(procedure) + " in application " +
                                              quoted(application)};
    return {};
}

Result<Rule> RightsStore::rule(std::string_view application, std::string_view procedure,
                               SubjectKind kind, std::string_view subject) {
    Lock lock(db_->mutex());
    auto found = find_rule(name_key(application), name_key(procedure), kind, name_key(subject));
    if (!found)
        return found.error();
    if (!found->has_value())
        return Error{ErrorKind::NotFound, subject_text(kind, subject) + " has no rule for " +
                                              quoted(procedure) + " in application " +
                                              quoted(application)};
    return std::move(**found);
}

Result<std::vector<Rule>> RightsStore::rules(std::string_view application) {
    Lock lock(db_->mutex());
    auto s = db_->prepare("SELECT " RULE_COLUMNS " FROM rules WHERE ?1 = '' OR app_key = ?1 "
                          "ORDER BY app_key, procedure_key, subject_kind, subject_key");
    s.bind(1, name_key(application));
    std::vector<Rule> list;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        list.push_back(rule_of(s));
    if (rc != SQLITE_DONE)
        return db_->error(rc, "listing rules");
    return list;
}

Verify RightsStore::verify(std::string_view procedure, std::string_view application,
                           std::string_view user) {
    Lock lock(db_->mutex());
    return verify_locked(procedure, application, user);
}

// The whole answer in one statement, so one read transaction (one round of
// file locks) serves it and it sees one state of the store. Both rules are
// primary-key lookups; whether the application and the procedure have any
// rule is asked only when neither rule exists.
constexpr const char* kVerify = R"sql(
SELECT u.group_name,
       ur.subject, ur.may_run, ur.may_add, ur.may_modify, ur.may_delete, ur.view_only,
       gr.subject, gr.may_run, gr.may_add, gr.may_modify, gr.may_delete, gr.view_only,
       CASE WHEN ur.may_run IS NULL AND gr.may_run IS NULL
            THEN EXISTS (SELECT 1 FROM rules WHERE app_key = ?2) END,
       CASE WHEN ur.may_run IS NULL AND gr.may_run IS NULL
            THEN EXISTS (SELECT 1 FROM rules WHERE app_key = ?2 AND procedure_key = ?3) END
FROM users AS u
LEFT JOIN rules AS ur ON ur.app_key = ?2 AND ur.procedure_key = ?3
     AND ur.subject_kind = 0 AND ur.subject_key = u.name_key
LEFT JOIN rules AS gr ON gr.app_key = ?2 AND gr.procedure_key = ?3
     AND gr.subject_kind = 1 AND gr.subject_key = u.group_key
WHERE u.name_key = ?1
)sql";

Verify RightsStore::verify_locked(std::string_view procedure, std::string_view application,
                                  std::string_view user) {
    Verify answer;
    auto where = [&] {
        return " for " + quoted(procedure) + " in application " + quoted(application);
    };

    auto s = db_->prepare(kVerify);
    s.bind(1, name_key(user)).bind(2, name_key(application)).bind(3, name_key(procedure));
    int rc = s.step();
    if (rc == SQLITE_DONE) {
        answer.reason = Reason::UnknownUser;
        answer.explanation = "refused: there is no user " + quoted(user);
        return answer;
    }
    if (rc != SQLITE_ROW) {
        answer.reason = Reason::StoreError;
        answer.explanation = "refused: " + db_->error(rc, "checking rights").message;
        return answer;
    }

    // Columns 1..6 hold the user's rule, 7..12 the group's.
    int first = !s.is_null(2) ? 1 : !s.is_null(8) ? 7 : 0;
    if (first != 0) {
        auto kind = first == 1 ? SubjectKind::User : SubjectKind::Group;
        Rights rights = rights_of(s, first + 1);
        answer.reason = kind == SubjectKind::User ? Reason::UserRule : Reason::GroupRule;
        answer.allowed = rights.run;
        if (answer.allowed) {
            answer.add = rights.add;
            answer.modify = rights.modify;
            answer.remove = rights.remove;
            answer.view_only = rights.view_only;
            answer.explanation = "allowed by the rule of " + subject_text(kind, s.text(first)) +
                                 where() + " (" + rights_text(rights) + ")";
        } else {
            answer.explanation =
                "refused by the rule of " + subject_text(kind, s.text(first)) + where();
        }
        return answer;
    }

    // No rule: say which part of the question the store does not know.
    if (s.integer(13) == 0) {
        answer.reason = Reason::UnknownApplication;
        answer.explanation = "refused: application " + quoted(application) + " has no rules";
    } else if (s.integer(14) == 0) {
        answer.reason = Reason::UnknownProcedure;
        answer.explanation = "refused: procedure " + quoted(procedure) +
                             " has no rules in application " + quoted(application);
    } else {
        answer.reason = Reason::NoRule;
        answer.explanation = "refused: neither user " + quoted(user) + " nor group " +
                             quoted(s.text(0)) + " has a rule" + where();
    }
    return answer;
}

Result<std::vector<Rule>> RightsStore::effective_rules(std::string_view user_name,
                                                       std::string_view application) {
    Lock lock(db_->mutex());
    auto s = db_->prepare(kFindUser);
    s.bind(1, name_key(user_name));
    int rc = s.step();
    if (rc == SQLITE_DONE)
        return Error{ErrorKind::NotFound, "there is no user " + quoted(user_name)};
    if (rc != SQLITE_ROW)
        return db_->error(rc, "reading a user");
    auto group_key = s.text(3);

    auto q = db_->prepare("SELECT " RULE_COLUMNS ", procedure_key FROM rules WHERE app_key = ?1 "
                          "AND ((subject_kind = 0 AND subject_key = ?2) OR "
                          "(subject_kind = 1 AND subject_key = ?3)) "
                          "ORDER BY procedure_key, subject_kind");
    q.bind(1, name_key(application)).bind(2, name_key(user_name)).bind(3, group_key);
    std::vector<Rule> list;
    std::string last_key;
    while ((rc = q.step()) == SQLITE_ROW) {
        auto key = q.text(9);
        // Users sort before groups: the first rule of a procedure is the one that applies.
        if (!list.empty() && key == last_key)
            continue;
        list.push_back(rule_of(q));
        last_key = std::move(key);
    }
    if (rc != SQLITE_DONE)
        return db_->error(rc, "listing rules");
    return list;
}

Result<Explanation> RightsStore::explain(std::string_view procedure, std::string_view application,
                                         std::string_view user_name,
                                         std::optional<std::string_view> control) {
    Lock lock(db_->mutex());
    Explanation e;
    auto found = user(user_name);
    if (found) {
        e.user = std::move(*found);
    } else if (found.error().kind != ErrorKind::NotFound) {
        return found.error();
    }
    auto app_key = name_key(application);
    auto procedure_key = name_key(procedure);
    if (e.user) {
        auto own = find_rule(app_key, procedure_key, SubjectKind::User, name_key(user_name));
        if (!own)
            return own.error();
        e.user_rule = std::move(*own);
        if (!e.user->group.empty()) {
            auto group =
                find_rule(app_key, procedure_key, SubjectKind::Group, name_key(e.user->group));
            if (!group)
                return group.error();
            e.group_rule = std::move(*group);
        }
    }
    e.verdict = verify_locked(procedure, application, user_name);
    if (e.verdict.reason == Reason::StoreError)
        return Error{ErrorKind::Io, e.verdict.explanation};
    e.procedure_setting = procedure_setting(procedure, application);
    if (control) {
        e.control = display(*control);
        if (e.user)
            e.control_setting = control_setting(e.user->group, *control, procedure, application);
    }
    return e;
}

// --- Procedure settings --------------------------------------------------------

std::string RightsStore::procedure_setting(std::string_view procedure,
                                           std::string_view application) {
    Lock lock(db_->mutex());
    auto s = db_->prepare(
        "SELECT value FROM procedure_settings WHERE app_key = ?1 AND procedure_key = ?2");
    s.bind(1, name_key(application)).bind(2, name_key(procedure));
    return s.step() == SQLITE_ROW ? s.text(0) : std::string();
}

Status RightsStore::set_procedure_setting(std::string_view procedure, std::string_view application,
                                          std::string_view value) {
    for (auto s : {check(NameKind::Procedure, procedure), check(NameKind::Application, application),
                   check_value(value, 20, false, "the procedure setting")})
        if (!s)
            return s;
    Lock lock(db_->mutex());
    auto s = db_->prepare(
        "INSERT INTO procedure_settings (app_key, application, procedure_key, procedure, value) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (app_key, procedure_key) DO UPDATE SET "
        "application = excluded.application, procedure = excluded.procedure, "
        "value = excluded.value");
    s.bind(1, name_key(application))
        .bind(2, display(application))
        .bind(3, name_key(procedure))
        .bind(4, display(procedure))
        .bind(5, value);
    if (int rc = s.step(); rc != SQLITE_DONE)
        return db_->error(rc, "storing a procedure setting");
    return {};
}

Status RightsStore::clear_procedure_setting(std::string_view procedure,
                                            std::string_view application) {
    Lock lock(db_->mutex());
    auto s =
        db_->prepare("DELETE FROM procedure_settings WHERE app_key = ?1 AND procedure_key = ?2");
    s.bind(1, name_key(application)).bind(2, name_key(procedure));
    if (int rc = s.step(); rc != SQLITE_DONE)
        return db_->error(rc, "removing a procedure setting");
    if (db_->changes() == 0)
        return Error{ErrorKind::NotFound, "procedure " + quoted(procedure) +
                                              " has no setting in application " +
                                              quoted(application)};
    return {};
}

Result<std::vector<ProcedureSetting>>
RightsStore::procedure_settings(std::string_view application) {
    Lock lock(db_->mutex());
    auto s = db_->prepare("SELECT application, procedure, value FROM procedure_settings "
                          "WHERE ?1 = '' OR app_key = ?1 ORDER BY app_key, procedure_key");
    s.bind(1, name_key(application));
    std::vector<ProcedureSetting> list;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        list.push_back(ProcedureSetting{s.text(0), s.text(1), s.text(2)});
    if (rc != SQLITE_DONE)
        return db_->error(rc, "listing procedure settings");
    return list;
}

// --- Control settings ------------------------------------------------------------

std::string RightsStore::control_setting(std::string_view group, std::string_view control,
                                         std::string_view procedure, std::string_view application) {
    Lock lock(db_->mutex());
    auto s = db_->prepare("SELECT value FROM control_settings WHERE app_key = ?1 AND "
                          "procedure_key = ?2 AND group_key = ?3 AND control_key = ?4");
    s.bind(1, name_key(application))
        .bind(2, name_key(procedure))
        .bind(3, name_key(group))
        .bind(4, name_key(control));
    return s.step() == SQLITE_ROW ? s.text(0) : std::string();
}

Status RightsStore::set_control_setting(std::string_view group, std::string_view control,
                                        std::string_view procedure, std::string_view application,
                                        std::string_view value) {
    for (auto s : {check(NameKind::Group, group), check(NameKind::Control, control),
                   check(NameKind::Procedure, procedure), check(NameKind::Application, application),
                   check_value(value, 2, true, "the control setting")})
        if (!s)
            return s;
    Lock lock(db_->mutex());
    auto s = db_->prepare(
        "INSERT INTO control_settings (app_key, application, procedure_key, procedure, "
        "group_key, group_name, control_key, control, value) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT (app_key, procedure_key, group_key, control_key) DO UPDATE SET "
        "application = excluded.application, procedure = excluded.procedure, "
        "group_name = excluded.group_name, control = excluded.control, value = excluded.value");
    s.bind(1, name_key(application))
        .bind(2, display(application))
        .bind(3, name_key(procedure))
        .bind(4, display(procedure))
        .bind(5, name_key(group))
        .bind(6, display(group))
        .bind(7, name_key(control))
        .bind(8, display(control))
        .bind(9, value);
    if (int rc = s.step(); rc != SQLITE_DONE)
        return db_->error(rc, "storing a control setting");
    return {};
}

Status RightsStore::clear_control_setting(std::string_view group, std::string_view control,
                                          std::string_view procedure,
                                          std::string_view application) {
    Lock lock(db_->mutex());
    auto s = db_->prepare("DELETE FROM control_settings WHERE app_key = ?1 AND "
                          "procedure_key = ?2 AND group_key = ?3 AND control_key = ?4");
    s.bind(1, name_key(application))
        .bind(2, name_key(procedure))
        .bind(3, name_key(group))
        .bind(4, name_key(control));
    if (int rc = s.step(); rc != SQLITE_DONE)
        return db_->error(rc, "removing a control setting");
    if (db_->changes() == 0)
        return Error{ErrorKind::NotFound, "control " + quoted(control) + " of " +
                                              quoted(procedure) + " has no setting for group " +
                                              quoted(group) + " in application " +
                                              quoted(application)};
    return {};
}

Result<std::vector<ControlSetting>>
RightsStore::control_settings(std::string_view procedure, std::string_view application,
                              std::optional<std::string_view> group) {
    Lock lock(db_->mutex());
    auto s = db_->prepare(
        "SELECT application, procedure, group_name, control, value FROM control_settings "
        "WHERE app_key = ?1 AND procedure_key = ?2 AND (?3 = 0 OR group_key = ?4) "
        "ORDER BY group_key, control_key");
    s.bind(1, name_key(application))
        .bind(2, name_key(procedure))
        .bind(3, std::int64_t{group.has_value()})
        .bind(4, name_key(group.value_or("")));
    std::vector<ControlSetting> list;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        list.push_back(ControlSetting{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)});
    if (rc != SQLITE_DONE)
        return db_->error(rc, "listing control settings");
    return list;
}

// --- Support requests ----------------------------------------------------------

Result<std::int64_t> RightsStore::add_support_request(std::string_view procedure,
                                                      std::string_view module,
                                                      std::string_view application,
                                                      std::string_view user,
                                                      std::string_view topic) {
    for (auto s :
         {check_free_text(procedure, "the procedure"), check_free_text(module, "the module"),
          check_free_text(application, "the application"), check_free_text(user, "the user"),
          check_free_text(topic, "the topic")})
        if (!s)
            return s.error();
    auto now = seconds_now();
    Lock lock(db_->mutex());
    auto s = db_->prepare("INSERT INTO support_requests (requested_at, procedure, module, "
                          "application, user_name, topic) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    s.bind(1, std::int64_t{now})
        .bind(2, display(procedure))
        .bind(3, display(module))
        .bind(4, display(application))
        .bind(5, display(user))
        .bind(6, display(topic));
    if (int rc = s.step(); rc != SQLITE_DONE)
        return db_->error(rc, "recording a support request");
    return std::int64_t{sqlite3_last_insert_rowid(db_->handle())};
}

Result<std::vector<SupportRequest>> RightsStore::support_requests() {
    Lock lock(db_->mutex());
    auto s = db_->prepare("SELECT id, requested_at, procedure, module, application, user_name, "
                          "topic, comment, closed_at FROM support_requests ORDER BY id");
    std::vector<SupportRequest> list;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        SupportRequest r;
        r.id = s.integer(0);
        r.time = std::chrono::system_clock::time_point(std::chrono::seconds(s.integer(1)));
        r.procedure = s.text(2);
        r.module = s.text(3);
        r.application = s.text(4);
        r.user = s.text(5);
        r.topic = s.text(6);
        r.comment = s.text(7);
        if (!s.is_null(8))
            r.closed = std::chrono::system_clock::time_point(std::chrono::seconds(s.integer(8)));
        list.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE)
        return db_->error(rc, "listing support requests");
    return list;
}

Status RightsStore::set_support_comment(std::int64_t id, std::string_view comment) {
    if (auto st = check_free_text(comment, "the comment"); !st)
        return st;
    Lock lock(db_->mutex());
    auto s = db_->prepare("UPDATE support_requests SET comment = ?2 WHERE id = ?1");
    s.bind(1, id).bind(2, display(comment));
    if (int rc = s.step(); rc != SQLITE_DONE)
        return db_->error(rc, "storing a support request's comment");
    if (db_->changes() == 0)
        return no_support_request(id);
    return {};
}

Status RightsStore::close_support_request(std::int64_t id) {
    Lock lock(db_->mutex());
    auto s = db_->prepare("UPDATE support_requests SET closed_at = coalesce(closed_at, ?2) "
                          "WHERE id = ?1");
    s.bind(1, id).bind(2, seconds_now());
    if (int rc = s.step(); rc != SQLITE_DONE)
        return db_->error(rc, "closing a support request");
    if (db_->changes() == 0)
        return no_support_request(id);
    return {};
}

// --- Groups --------------------------------------------------------------------

Result<std::vector<std::string>> RightsStore::groups() {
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

} // namespace rights
