/*
 * Takes a SQLite file through the checks that make it usable as a rights store and brings its
 * tables, indexes and triggers up to kSchemaVersion. prepare_schema reads version and owner first,
 * then checks a file that is to be migrated for damage, sets WAL mode, migrates in one transaction
 * and at the end looks for the tables. The steps are SQL text run in version order, later ones
 * altering what earlier ones made. schema_differences runs the same steps on an in-memory database
 * and compares the outcome with the file, so the steps themselves are the measure.
 */
#include "suite/rights/schema.h"
#include "suite/rights/wording.h"

#include <sqlite3.h>

#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rights::detail {

using platform::Error;
using platform::ErrorKind;
using platform::Result;
using platform::Status;
namespace {

// Each step takes the schema from version - 1 to version. Steps are never
// changed once released; a change of schema is a new step.
struct Migration {
    // A step runs when this number is above the file's user_version. The numbers in between are
    // not written to the file: migrate sets only the final one.
    int version;
    // One or more statements, run by a single exec inside migrate's transaction. A step must hold
    // no BEGIN or COMMIT of its own: the first would fail there, the second would end the
    // transaction early.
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

// Every change of users, rules, settings and support requests as one row,
// written by these triggers in the transaction of the change, so that no
// program can make a change without its row. The program that made it names
// who did (a temporary trigger of its own connection, database.cpp); a
// change made by any other program stays marked 'outside'. Values are kept
// as data: a user's group and company joined by a tab, a rule's five flags
// (run, add, modify, delete, view only) as 0s and 1s, a setting's text.
constexpr const char* kVersion4 = R"sql(
CREATE TABLE history (
    id            INTEGER PRIMARY KEY,
    changed_at    INTEGER NOT NULL DEFAULT (CAST(strftime('%s', 'now') AS INTEGER)),
    actor         TEXT NOT NULL DEFAULT '',
    actor_key     TEXT NOT NULL DEFAULT '',
    actor_kind    TEXT NOT NULL DEFAULT 'outside', -- user, os or outside
    object        TEXT NOT NULL, -- user, password, unlock, rule, procedure_setting,
                                 -- control_setting, support_request
    action        TEXT NOT NULL, -- added, changed, removed, closed
    application   TEXT,
    app_key       TEXT,
    procedure     TEXT,
    procedure_key TEXT,
    subject_kind  INTEGER,       -- 0 user, 1 group: whom the change concerns
    subject       TEXT,
    subject_key   TEXT,
    group_key     TEXT,          -- the group concerned (a user's group after the change)
    old_group_key TEXT,          -- a user's group before the change
    item          TEXT,          -- the control, or the support request's number
    old_value     TEXT,
    new_value     TEXT
);
CREATE INDEX history_by_time ON history (changed_at);

CREATE TRIGGER history_user_added AFTER INSERT ON users BEGIN
    INSERT INTO history (object, action, subject_kind, subject, subject_key, group_key, new_value)
    VALUES ('user', 'added', 0, NEW.name, NEW.name_key, NEW.group_key,
            NEW.group_name || char(9) || NEW.company);
END;
CREATE TRIGGER history_user_removed AFTER DELETE ON users BEGIN
    INSERT INTO history (object, action, subject_kind, subject, subject_key, old_group_key,
                         old_value)
    VALUES ('user', 'removed', 0, OLD.name, OLD.name_key, OLD.group_key,
            OLD.group_name || char(9) || OLD.company);
END;
CREATE TRIGGER history_user_changed AFTER UPDATE OF group_name, company ON users
    WHEN OLD.group_name IS NOT NEW.group_name OR OLD.company IS NOT NEW.company BEGIN
    INSERT INTO history (object, action, subject_kind, subject, subject_key, group_key,
                         old_group_key, old_value, new_value)
    VALUES ('user', 'changed', 0, NEW.name, NEW.name_key, NEW.group_key, OLD.group_key,
            OLD.group_name || char(9) || OLD.company, NEW.group_name || char(9) || NEW.company);
END;
CREATE TRIGGER history_password AFTER UPDATE OF password_hash ON users
    WHEN OLD.password_hash IS NOT NEW.password_hash BEGIN
    INSERT INTO history (object, action, subject_kind, subject, subject_key, group_key)
    VALUES ('password', 'changed', 0, NEW.name, NEW.name_key, NEW.group_key);
END;
CREATE TRIGGER history_unlock AFTER UPDATE OF failed_sign_ins ON users
    WHEN OLD.failed_sign_ins > 0 AND NEW.failed_sign_ins = 0 BEGIN
    INSERT INTO history (object, action, subject_kind, subject, subject_key, group_key, old_value)
    VALUES ('unlock', 'changed', 0, NEW.name, NEW.name_key, NEW.group_key, OLD.failed_sign_ins);
END;

CREATE TRIGGER history_rule_added AFTER INSERT ON rules BEGIN
    INSERT INTO history (object, action, application, app_key, procedure, procedure_key,
                         subject_kind, subject, subject_key, group_key, new_value)
    VALUES ('rule', 'added', NEW.application, NEW.app_key, NEW.procedure, NEW.procedure_key,
            NEW.subject_kind, NEW.subject, NEW.subject_key,
            CASE WHEN NEW.subject_kind = 1 THEN NEW.subject_key END,
            NEW.may_run || NEW.may_add || NEW.may_modify || NEW.may_delete || NEW.view_only);
END;
CREATE TRIGGER history_rule_changed AFTER UPDATE ON rules
    WHEN OLD.may_run || OLD.may_add || OLD.may_modify || OLD.may_delete || OLD.view_only
         IS NOT NEW.may_run || NEW.may_add || NEW.may_modify || NEW.may_delete || NEW.view_only
    BEGIN
    INSERT INTO history (object, action, application, app_key, procedure, procedure_key,
                         subject_kind, subject, subject_key, group_key, old_value, new_value)
    VALUES ('rule', 'changed', NEW.application, NEW.app_key, NEW.procedure, NEW.procedure_key,
            NEW.subject_kind, NEW.subject, NEW.subject_key,
            CASE WHEN NEW.subject_kind = 1 THEN NEW.subject_key END,
            OLD.may_run || OLD.may_add || OLD.may_modify || OLD.may_delete || OLD.view_only,
            NEW.may_run || NEW.may_add || NEW.may_modify || NEW.may_delete || NEW.view_only);
END;
CREATE TRIGGER history_rule_removed AFTER DELETE ON rules BEGIN
    INSERT INTO history (object, action, application, app_key, procedure, procedure_key,
                         subject_kind, subject, subject_key, group_key, old_value)
    VALUES ('rule', 'removed', OLD.application, OLD.app_key, OLD.procedure, OLD.procedure_key,
            OLD.subject_kind, OLD.subject, OLD.subject_key,
            CASE WHEN OLD.subject_kind = 1 THEN OLD.subject_key END,
            OLD.may_run || OLD.may_add || OLD.may_modify || OLD.may_delete || OLD.view_only);
END;

CREATE TRIGGER history_procedure_setting_added AFTER INSERT ON procedure_settings BEGIN
    INSERT INTO history (object, action, application, app_key, procedure, procedure_key,
                         new_value)
    VALUES ('procedure_setting', 'added', NEW.application, NEW.app_key, NEW.procedure,
            NEW.procedure_key, NEW.value);
END;
CREATE TRIGGER history_procedure_setting_changed AFTER UPDATE ON procedure_settings
    WHEN OLD.value IS NOT NEW.value BEGIN
    INSERT INTO history (object, action, application, app_key, procedure, procedure_key,
                         old_value, new_value)
    VALUES ('procedure_setting', 'changed', NEW.application, NEW.app_key, NEW.procedure,
            NEW.procedure_key, OLD.value, NEW.value);
END;
CREATE TRIGGER history_procedure_setting_removed AFTER DELETE ON procedure_settings BEGIN
    INSERT INTO history (object, action, application, app_key, procedure, procedure_key,
                         old_value)
    VALUES ('procedure_setting', 'removed', OLD.application, OLD.app_key, OLD.procedure,
            OLD.procedure_key, OLD.value);
END;

CREATE TRIGGER history_control_setting_added AFTER INSERT ON control_settings BEGIN
    INSERT INTO history (object, action, application, app_key, procedure, procedure_key,
                         subject_kind, subject, subject_key, group_key, item, new_value)
    VALUES ('control_setting', 'added', NEW.application, NEW.app_key, NEW.procedure,
            NEW.procedure_key, 1, NEW.group_name, NEW.group_key, NEW.group_key, NEW.control,
            NEW.value);
END;
CREATE TRIGGER history_control_setting_changed AFTER UPDATE ON control_settings
    WHEN OLD.value IS NOT NEW.value BEGIN
    INSERT INTO history (object, action, application, app_key, procedure, procedure_key,
                         subject_kind, subject, subject_key, group_key, item, old_value,
                         new_value)
    VALUES ('control_setting', 'changed', NEW.application, NEW.app_key, NEW.procedure,
            NEW.procedure_key, 1, NEW.group_name, NEW.group_key, NEW.group_key, NEW.control,
            OLD.value, NEW.value);
END;
CREATE TRIGGER history_control_setting_removed AFTER DELETE ON control_settings BEGIN
    INSERT INTO history (object, action, application, app_key, procedure, procedure_key,
                         subject_kind, subject, subject_key, group_key, item, old_value)
    VALUES ('control_setting', 'removed', OLD.application, OLD.app_key, OLD.procedure,
            OLD.procedure_key, 1, OLD.group_name, OLD.group_key, OLD.group_key, OLD.control,
            OLD.value);
END;

-- The support requests' table keeps no keys: the user's and the procedure's
-- are made when the history is read.
CREATE TRIGGER history_support_closed AFTER UPDATE OF closed_at ON support_requests
    WHEN OLD.closed_at IS NULL AND NEW.closed_at IS NOT NULL BEGIN
    INSERT INTO history (object, action, application, procedure, subject_kind, subject, item,
                         new_value)
    VALUES ('support_request', 'closed', NEW.application, NEW.procedure, 0, NEW.user_name,
            NEW.id, NEW.comment);
END;
)sql";

// What was done in the window a request was made from, as a scenario script
// (UTF-8), at most kSupportScriptLimit bytes; '' when none was attached.
constexpr const char* kVersion5 = R"sql(
ALTER TABLE support_requests ADD COLUMN script TEXT NOT NULL DEFAULT ''
    CHECK (length(CAST(script AS BLOB)) <= 65536);
)sql";

// The users of a group found by its index, without reading every user.
constexpr const char* kVersion6 = R"sql(
CREATE INDEX users_by_group ON users (group_key, name_key);
)sql";

// migrate runs these in array order, so they must stand by ascending version: step 3 adds
// failed_sign_ins, which the history_unlock trigger of step 4 watches. Step 4 records only what
// changes after it; rows already in an older store get no 'added' entry in history.
constexpr Migration kMigrations[] = {{1, kVersion1}, {2, kVersion2}, {3, kVersion3},
                                     {4, kVersion4}, {5, kVersion5}, {6, kVersion6}};
// Ties the number of steps to kSchemaVersion, now 6: a step added without raising the constant, or
// the reverse, does not compile. Only entries are counted; their version numbers and order are not
// checked here.
static_assert(sizeof(kMigrations) / sizeof(kMigrations[0]) == kSchemaVersion);

// Five of these come from step 1, history from step 4. check_tables asks for each by name, so a
// step that adds a table needs its name here too if the check is to cover it.
constexpr const char* kTables[] = {
    "users", "rules", "procedure_settings", "control_settings", "support_requests", "history"};

Result<std::int64_t> read_integer(Database& db, const char* sql) {
    auto stmt = db.prepare(sql);
    int rc = stmt.step();
    if (rc != SQLITE_ROW)
        return db.error(rc, "reading its header");
    return stmt.integer(0);
}

// SQLite reports a file that is not a database only when it first reads it.
Error describe_open_failure(Database& db, const Error& error) {
    // Only Corrupt gets new words, which name the path, and it keeps its kind so that callers can
    // still tell damage apart. An error of another kind is handed on unchanged.
    if (error.kind == ErrorKind::Corrupt)
        return Error{
            ErrorKind::Corrupt,
            tr("%1 is not a SQLite database or is damaged; it was left as it is", {db.path()})};
    return error;
}

// Shared by two refusals: a file of version 0 that already holds objects, and a file whose
// application_id is not kApplicationId.
Error not_a_store(const Database& db) {
    return Error{ErrorKind::NotAStore,
                 tr("%1 is a database of another program, not a rights store; it was left as it "
                    "is",
                    {db.path()})};
}

// A file of version 0 becomes a rights store only if it holds nothing yet.
Status check_empty(Database& db, bool may_create) {
    // sqlite_schema has a row for each table, index, view and trigger, so 0 means that nothing was
    // created yet. Whether the tables hold data does not matter: one empty table is enough to
    // refuse the file.
    auto objects = read_integer(db, "SELECT count(*) FROM sqlite_schema");
    if (!objects)
        return objects.error();
    if (*objects > 0)
        return not_a_store(db);
    // Tested after the count, so a filled file is refused as another program's even when
    // may_create is true. This refusal is for a file that is empty but was opened for use, not for
    // creation.
    if (!may_create)
        return Error{
            ErrorKind::NotAStore,
            tr("%1 is empty, not a rights store: kesto-admin init makes one", {db.path()})};
    return {};
}

// Runs each step above the file's version and writes the header, all in one transaction.
// user_version lies in the database header and rolls back with the tables, so a failed step leaves
// the file at its old version, not between two. A file at 3 runs steps 4, 5 and 6 and is then
// marked 6.
Status migrate(Database& db, bool may_create) {
    // Another program may be creating or migrating the same file: take the
    // write lock first, then look at the version again.
    if (auto s = db.exec("BEGIN IMMEDIATE"); !s)
        return s;
    // Ends the transaction and hands the error back, so that a failure can be left in one return.
    // The result of ROLLBACK is dropped because the first error is the one that tells what went
    // wrong.
    auto rollback = [&](Error e) -> Status {
        (void)db.exec("ROLLBACK");
        return e;
    };
    // This reading decides which steps run, not the one prepare_schema took before the lock. If
    // another program finished the same upgrade in between, it gives 6, no step runs and the
    // header gets the values it already has.
    auto version = read_integer(db, "PRAGMA user_version");
    if (!version)
        return rollback(version.error());
    // prepare_schema has asked this already, but without the lock: tables made since then would
    // otherwise be mixed with ours.
    if (*version == 0)
        if (auto s = check_empty(db, may_create); !s)
            return rollback(s.error());
    for (const auto& step : kMigrations) {
        // The steps create tables without IF NOT EXISTS, so running one again on a file that has
        // it would fail.
        if (step.version <= *version)
            continue;
        if (auto s = db.exec(step.sql); !s)
            return rollback(s.error());
    }
    // PRAGMA takes no bound parameters; both values are our own constants.
    std::string header = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                         "; PRAGMA user_version = " + std::to_string(kSchemaVersion);
    // Written after the steps and before COMMIT, so a file that carries the version also has what
    // the version stands for. The application_id set here is what lets prepare_schema accept the
    // file the next time.
    if (auto s = db.exec(header.c_str()); !s)
        return rollback(s.error());
    return db.exec("COMMIT");
}

// Looks for table names only; columns, indexes and triggers are compared by schema_differences.
// prepare_schema calls it last, on the read-only and the writable path alike, once the file is at
// kSchemaVersion.
Status check_tables(Database& db) {
    for (const char* table : kTables) {
        auto stmt = db.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
        stmt.bind(1, table);
        int rc = stmt.step();
        // SQLITE_DONE without a row means that the query worked and the table is not there, a
        // verdict on the file. Any other code but SQLITE_ROW is a failed read and says nothing
        // about the table.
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
    // The answer has two levels: an error when the check could not be carried out, or a text of
    // findings when it was, empty for a sound file.
    auto found = db.integrity(thorough);
    if (!found)
        return describe_open_failure(db, found.error());
    if (!found->empty())
        return Error{ErrorKind::Corrupt,
                     tr("%1 is damaged (%2); it was left as it is", {db.path(), *found})};
    return {};
}

// What happens depends on the version found. A writable store at 6 has its header and table names
// read and WAL mode set; one at 3 is also checked for damage and migrated; a file at 0 must hold
// nothing, and may_create must be true.
Status prepare_schema(Database& db, bool may_create) {
    // The first read of the file, so one that is no database at all shows up here and gets its
    // wording from describe_open_failure.
    auto version = read_integer(db, "PRAGMA user_version");
    if (!version)
        return describe_open_failure(db, version.error());
    if (*version > kSchemaVersion)
        return Error{ErrorKind::TooNew,
                     tr("%1 has schema version %2, newer than this program knows (%3); use a "
                        "newer program",
                        {db.path(), std::to_string(*version), std::to_string(kSchemaVersion)})};
    // Other programs may use user_version too, so a number above 0 proves nothing by itself and
    // application_id has to match. migrate sets both together; a file still at 0 is judged by
    // being empty instead.
    if (*version > 0) {
        auto id = read_integer(db, "PRAGMA application_id");
        if (!id)
            return id.error();
        if (*id != kApplicationId)
            return not_a_store(db);
    } else if (auto s = check_empty(db, may_create); !s) {
        return s;
    }
    // This block must return before the code below, since setting WAL mode and migrating both
    // write. An empty file that may_create let through is at version 0 and so ends here with
    // WrongState.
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

namespace {

// Every table's columns, every index's columns and every trigger's and
// view's text, each under a name that says what it is, as the file holds
// them. Structure rather than the CREATE texts: a store brought up to date
// step by step has other texts than a new one for the same schema.
Result<std::map<std::string, std::string>> schema_shape(Database& db) {
    // A key is the kind, a tab and the name, such as column, tab, users.company; the value is what
    // gets compared. The map is sorted, which gives schema_differences a fixed order for its
    // findings.
    std::map<std::string, std::string> shape;
    std::vector<std::pair<std::string, std::string>> objects; // type, name
    {
        // Names beginning with sqlite_ belong to SQLite itself, such as the sqlite_stat1 table
        // that ANALYZE makes, and would otherwise be reported as extra. The underscore is escaped
        // because LIKE takes a bare one for any character.
        auto s = db.prepare("SELECT type, name, ifnull(sql, '') FROM sqlite_schema "
                            "WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY type, name");
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) {
            objects.emplace_back(s.text(0), s.text(1));
            if (s.text(0) == "trigger" || s.text(0) == "view") {
                std::string text;
                // A run of white space becomes one space and leading white space is dropped, so
                // line breaks and indentation do not count as a difference while wording and
                // letter case do. The cast is needed because isspace is undefined for negative
                // values, which bytes beyond ASCII can be as plain char.
                for (char c : s.text(2))
                    if (!std::isspace(static_cast<unsigned char>(c)) ||
                        (!text.empty() && text.back() != ' '))
                        text += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
                shape[s.text(0) + '\t' + s.text(1)] = text;
            }
        }
        // The loop also ends when a step fails. Without this test a half-read schema would pass
        // for a whole one, and the rest would be reported as missing.
        if (rc != SQLITE_DONE)
            return db.error(rc, "reading its schema");
    }
    for (const auto& [type, name] : objects) {
        if (type == "table") {
            // The value stays empty because this entry tells only that the table exists. A missing
            // table is therefore reported once for itself and once for each of its columns.
            shape["table\t" + name] = "";
            // pk is the column's place in the primary key, counted from 1, or 0 outside it:
            // rules.procedure_key becomes "TEXT NOT NULL PRIMARY KEY 2", users.failed_sign_ins
            // "INTEGER NOT NULL DEFAULT 0". Entries go by name, so a column's position in the
            // table is not compared.
            auto c = db.prepare("SELECT name, type, \"notnull\", ifnull(dflt_value, ''), pk "
                                "FROM pragma_table_xinfo(?1) ORDER BY cid");
            c.bind(1, name);
            int rc;
            while ((rc = c.step()) == SQLITE_ROW)
                shape["column\t" + name + "." + c.text(0)] =
                    c.text(1) + (c.integer(2) ? " NOT NULL" : "") +
                    (c.text(3).empty() ? "" : " DEFAULT " + c.text(3)) +
                    (c.integer(4) ? " PRIMARY KEY " + std::to_string(c.integer(4)) : "");
            if (rc != SQLITE_DONE)
                return db.error(rc, "reading its schema");
        } else if (type == "index") {
            std::string columns;
            // WHERE key keeps the columns the index was declared on and drops those SQLite appends
            // to find the table's row. An indexed expression has no column name and gets a
            // placeholder. users_by_group comes out as "ON users (group_key, name_key)".
            auto c = db.prepare("SELECT ifnull(name, '(expression)'), \"desc\", coll "
                                "FROM pragma_index_xinfo(?1) WHERE key ORDER BY seqno");
            c.bind(1, name);
            int rc;
            while ((rc = c.step()) == SQLITE_ROW)
                columns += (columns.empty() ? "" : ", ") + c.text(0) +
                           (c.integer(1) ? " DESC" : "") +
                           (c.text(2) == "BINARY" ? "" : " COLLATE " + c.text(2));
            if (rc != SQLITE_DONE)
                return db.error(rc, "reading its schema");
            auto t = db.prepare("SELECT tbl_name FROM sqlite_schema WHERE name = ?1");
            t.bind(1, name);
            std::string table = t.step() == SQLITE_ROW ? t.text(0) : "";
            shape["index\t" + name] = "ON " + table + " (" + columns + ")";
        }
    }
    return shape;
}

// "table users", "column users.company", in the user's words.
std::string named(const std::string& key) {
    // Expects a key made by schema_shape, with a tab behind the kind. Whatever is none of the four
    // kinds tested below is a trigger, the only other kind that gets a key.
    auto tab = key.find('\t');
    std::string kind = key.substr(0, tab), name = key.substr(tab + 1);
    if (kind == "table")
        return tr("table %1", {name});
    if (kind == "column")
        return tr("column %1", {name});
    if (kind == "index")
        return tr("index %1", {name});
    if (kind == "view")
        return tr("view %1", {name});
    return tr("trigger %1", {name});
}

} // namespace

Result<std::vector<std::string>> schema_differences(Database& db) {
    // An empty in-memory database taken through all six steps gives the expected schema, so no
    // second description has to be kept in line with them. The file in db is only read.
    auto fresh = Database::open(":memory:", 0, false);
    if (!fresh)
        return fresh.error();
    if (auto s = prepare_schema(**fresh, true); !s)
        return s.error();
    auto expected = schema_shape(**fresh);
    if (!expected)
        return expected.error();
    auto found = schema_shape(db);
    if (!found)
        return found.error();
    std::vector<std::string> differences;
    // A store left at version 5 yields two findings: its version against 6, and the missing index
    // users_by_group, which is all that step 6 adds.
    auto version = read_integer(db, "PRAGMA user_version");
    if (version && *version != kSchemaVersion)
        differences.push_back(tr("schema version %1 where this program writes %2",
                                 {std::to_string(*version), std::to_string(kSchemaVersion)}));
    // Covers what should be there and is missing or has another value. For a trigger or view the
    // value is its whole text, so the finding gives only the name; a column or index shows both
    // values, such as "TEXT" against "TEXT NOT NULL".
    for (const auto& [what, shape] : *expected) {
        auto it = found->find(what);
        if (it == found->end())
            differences.push_back(tr("%1 is missing", {named(what)}));
        else if (it->second != shape &&
                 (what.rfind("trigger\t", 0) == 0 || what.rfind("view\t", 0) == 0))
            differences.push_back(tr("%1 differs from the one this program makes", {named(what)}));
        else if (it->second != shape)
            differences.push_back(tr("%1 is \"%2\" where this program expects \"%3\"",
                                     {named(what), it->second, shape}));
    }
    // The other direction, names that only the file has. Those in both maps were compared above,
    // so none is reported twice.
    for (const auto& [what, shape] : *found)
        if (!expected->count(what))
            differences.push_back(
                tr("%1 is there, which this program does not make", {named(what)}));
    return differences;
}

} // namespace rights::detail
