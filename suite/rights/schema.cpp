#include "suite/rights/schema.h"
#include "suite/rights/wording.h"

#include <sqlite3.h>

#include <string>

namespace rights::detail {

using platform::Error;
using platform::ErrorKind;
using platform::Result;
using platform::Status;
namespace {

// Each step takes the schema from version - 1 to version. Steps are never
// changed once released; a change of schema is a new step.
struct Migration {
    int version;
    const char* sql;
};

// Names as written are kept for display; the *_key columns hold the
// comparison key of names.h and carry every lookup.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE users (
    name_key      TEXT NOT NULL PRIMARY KEY,
    name          TEXT NOT NULL,
    group_key     TEXT NOT NULL,
    group_name    TEXT NOT NULL,
    company       TEXT NOT NULL,
    password_hash TEXT NOT NULL
) WITHOUT ROWID;

-- A rule of a user (subject_kind 0) or a group (1) on one procedure of one
-- application. may_run 0 is an explicit refusal.
CREATE TABLE rules (
    app_key       TEXT NOT NULL,
    application   TEXT NOT NULL,
    procedure_key TEXT NOT NULL,
    procedure     TEXT NOT NULL,
    subject_kind  INTEGER NOT NULL CHECK (subject_kind IN (0, 1)),
    subject_key   TEXT NOT NULL,
    subject       TEXT NOT NULL,
    may_run       INTEGER NOT NULL CHECK (may_run IN (0, 1)),
    may_add       INTEGER NOT NULL CHECK (may_add IN (0, 1)),
    may_modify    INTEGER NOT NULL CHECK (may_modify IN (0, 1)),
    may_delete    INTEGER NOT NULL CHECK (may_delete IN (0, 1)),
    view_only     INTEGER NOT NULL CHECK (view_only IN (0, 1)),
    PRIMARY KEY (app_key, procedure_key, subject_kind, subject_key)
) WITHOUT ROWID;
CREATE INDEX rules_by_subject ON rules (subject_kind, subject_key, app_key);

-- Whether rights apply to a procedure's entries and controls.
CREATE TABLE procedure_settings (
    app_key       TEXT NOT NULL,
    application   TEXT NOT NULL,
    procedure_key TEXT NOT NULL,
    procedure     TEXT NOT NULL,
    value         TEXT NOT NULL,
    PRIMARY KEY (app_key, procedure_key)
) WITHOUT ROWID;

-- How one control of a procedure is offered to a group.
CREATE TABLE control_settings (
    app_key       TEXT NOT NULL,
    application   TEXT NOT NULL,
    procedure_key TEXT NOT NULL,
    procedure     TEXT NOT NULL,
    group_key     TEXT NOT NULL,
    group_name    TEXT NOT NULL,
    control_key   TEXT NOT NULL,
    control       TEXT NOT NULL,
    value         TEXT NOT NULL,
    PRIMARY KEY (app_key, procedure_key, group_key, control_key)
) WITHOUT ROWID;

CREATE TABLE support_requests (
    id           INTEGER PRIMARY KEY,
    requested_at INTEGER NOT NULL, -- seconds since 1970-01-01 UTC
    procedure    TEXT NOT NULL,
    module       TEXT NOT NULL,
    application  TEXT NOT NULL,
    user_name    TEXT NOT NULL,
    topic        TEXT NOT NULL
);
)sql";

// What the user said is wrong, and when an administrator marked the request done.
constexpr const char* kVersion2 = R"sql(
ALTER TABLE support_requests ADD COLUMN comment TEXT NOT NULL DEFAULT '';
ALTER TABLE support_requests ADD COLUMN closed_at INTEGER; -- seconds since 1970-01-01 UTC; NULL: open
)sql";

// Failed sign-ins in a row of each user, and when the last one was; a
// success sets the count back to 0.
constexpr const char* kVersion3 = R"sql(
ALTER TABLE users ADD COLUMN failed_sign_ins INTEGER NOT NULL DEFAULT 0;
ALTER TABLE users ADD COLUMN last_failed_sign_in INTEGER; -- seconds since 1970-01-01 UTC
)sql";

constexpr Migration kMigrations[] = {{1, kVersion1}, {2, kVersion2}, {3, kVersion3}};
static_assert(sizeof(kMigrations) / sizeof(kMigrations[0]) == kSchemaVersion);

constexpr const char* kTables[] = {"users", "rules", "procedure_settings", "control_settings",
                                   "support_requests"};

Result<std::int64_t> read_integer(Database& db, const char* sql) {
    auto stmt = db.prepare(sql);
    int rc = stmt.step();
    if (rc != SQLITE_ROW)
        return db.error(rc, "reading its header");
    return stmt.integer(0);
}

// SQLite reports a file that is not a database only when it first reads it.
Error describe_open_failure(Database& db, const Error& error) {
    if (error.kind == ErrorKind::Corrupt)
        return Error{
            ErrorKind::Corrupt,
            tr("%1 is not a SQLite database or is damaged; it was left as it is", {db.path()})};
    return error;
}

Error not_a_store(const Database& db) {
    return Error{ErrorKind::NotAStore,
                 tr("%1 is a database of another program, not a rights store; it was left as it "
                    "is",
                    {db.path()})};
}

// A file of version 0 becomes a rights store only if it holds nothing yet.
Status check_empty(Database& db, bool may_create) {
    auto objects = read_integer(db, "SELECT count(*) FROM sqlite_schema");
    if (!objects)
        return objects.error();
    if (*objects > 0)
        return not_a_store(db);
    if (!may_create)
        return Error{ErrorKind::NotAStore,
                     tr("%1 is empty, not a rights store: kesto-admin init makes one", {db.path()})};
    return {};
}

Status migrate(Database& db, bool may_create) {
    // Another program may be creating or migrating the same file: take the
    // write lock first, then look at the version again.
    if (auto s = db.exec("BEGIN IMMEDIATE"); !s)
        return s;
    auto rollback = [&](Error e) -> Status {
        (void)db.exec("ROLLBACK");
        return e;
    };
    auto version = read_integer(db, "PRAGMA user_version");
    if (!version)
        return rollback(version.error());
    if (*version == 0)
        if (auto s = check_empty(db, may_create); !s)
            return rollback(s.error());
    for (const auto& step : kMigrations) {
        if (step.version <= *version)
            continue;
        if (auto s = db.exec(step.sql); !s)
            return rollback(s.error());
    }
    // PRAGMA takes no bound parameters; both values are our own constants.
    std::string header = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                         "; PRAGMA user_version = " + std::to_string(kSchemaVersion);
    if (auto s = db.exec(header.c_str()); !s)
        return rollback(s.error());
    return db.exec("COMMIT");
}

Status check_tables(Database& db) {
    for (const char* table : kTables) {
        auto stmt = db.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
        stmt.bind(1, table);
        int rc = stmt.step();
        if (rc == SQLITE_DONE)
            return Error{ErrorKind::NotAStore,
                         tr("%1 lacks the table %2; it is not a rights store", {db.path(), table})};
        if (rc != SQLITE_ROW)
            return db.error(rc, "reading its schema");
    }
    return {};
}

} // namespace

Status check_file_integrity(Database& db, bool thorough) {
    auto found = db.integrity(thorough);
    if (!found)
        return describe_open_failure(db, found.error());
    if (!found->empty())
        return Error{ErrorKind::Corrupt,
                     tr("%1 is damaged (%2); it was left as it is", {db.path(), *found})};
    return {};
}

Status prepare_schema(Database& db, bool may_create) {
    auto version = read_integer(db, "PRAGMA user_version");
    if (!version)
        return describe_open_failure(db, version.error());
    if (*version > kSchemaVersion)
        return Error{ErrorKind::TooNew,
                     tr("%1 has schema version %2, newer than this program knows (%3); use a "
                        "newer program",
                        {db.path(), std::to_string(*version), std::to_string(kSchemaVersion)})};
    if (*version > 0) {
        auto id = read_integer(db, "PRAGMA application_id");
        if (!id)
            return id.error();
        if (*id != kApplicationId)
            return not_a_store(db);
    } else if (auto s = check_empty(db, may_create); !s) {
        return s;
    }
    if (db.read_only()) {
        if (*version < kSchemaVersion)
            return Error{ErrorKind::WrongState,
                         tr("%1 has schema version %2 and must be upgraded, but it cannot be "
                            "written here",
                            {db.path(), std::to_string(*version)})};
        return check_tables(db);
    }
    // Reading the whole file takes long in a large store: it is checked
    // before it is created into or migrated, not each time it is opened.
    if (*version < kSchemaVersion)
        if (auto s = check_file_integrity(db, false); !s)
            return s;

    // Readers and one writer at a time, across processes, without blocking
    // each other; the setting stays with the file.
    {
        auto stmt = db.prepare("PRAGMA journal_mode = WAL");
        int rc = stmt.step();
        if (rc != SQLITE_ROW)
            return db.error(rc, "switching it to WAL mode");
    }

    if (*version < kSchemaVersion)
        if (auto s = migrate(db, may_create); !s)
            return s;
    return check_tables(db);
}

} // namespace rights::detail
