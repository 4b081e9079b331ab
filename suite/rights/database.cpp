#include "suite/rights/database.h"
#include "suite/rights/names.h"
#include "suite/rights/wording.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>

#include <unistd.h>
#include <utility>

namespace rights::detail {

using platform::Error;
using platform::ErrorKind;
using platform::Result;
using platform::Status;

Statement::Statement(const Database& owner, sqlite3_stmt* stmt, int prepare_rc)
    : owner_(&owner), stmt_(stmt), rc_(prepare_rc) {}

Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_), stmt_(std::exchange(other.stmt_, nullptr)), rc_(other.rc_) {}

Statement::~Statement() {
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

Statement& Statement::bind(int index, std::string_view text) {
    if (rc_ == SQLITE_OK && stmt_)
        rc_ = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                  SQLITE_UTF8);
    return *this;
}

Statement& Statement::bind_static(int index, std::string_view text) {
    if (rc_ == SQLITE_OK && stmt_)
        rc_ = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC,
                                  SQLITE_UTF8);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (rc_ == SQLITE_OK && stmt_)
        rc_ = sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

int Statement::step() {
    if (rc_ != SQLITE_OK)
        return rc_;
    if (!stmt_)
        return SQLITE_MISUSE;
    int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        rc_ = rc;
    return rc;
}

Status Statement::run(std::string_view doing) {
    if (int rc = step(); rc != SQLITE_DONE)
        return owner_->error(rc, doing);
    return {};
}

Result<bool> Statement::next(std::string_view doing) {
    int rc = step();
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return owner_->error(rc, doing);
}

std::string Statement::text(int column) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

ErrorKind error_kind(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ErrorKind::Locked;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return ErrorKind::Corrupt;
    default:
        return ErrorKind::Io;
    }
}

namespace {

// What SQLite said about RC, in the user's language for the failures a user
// meets (its own English for the rest, whose message names more than the code).
std::string sqlite_detail(sqlite3* db, int rc) {
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
        return tr("database is locked");
    case SQLITE_LOCKED:
        return tr("database table is locked");
    case SQLITE_CORRUPT:
        return tr("database disk image is malformed");
    case SQLITE_NOTADB:
        return tr("file is not a database");
    case SQLITE_IOERR:
        return tr("disk I/O error");
    case SQLITE_FULL:
        return tr("database or disk is full");
    case SQLITE_CANTOPEN:
        return tr("unable to open database file");
    case SQLITE_READONLY:
        return tr("attempt to write a readonly database");
    case SQLITE_PERM:
        return tr("access permission denied");
    case SQLITE_NOMEM:
        return tr("out of memory");
    default: {
        std::string detail = db ? sqlite3_errmsg(db) : "";
        return detail.empty() ? sqlite3_errstr(rc) : detail;
    }
    }
}

} // namespace

namespace {

// A file: URI for PATH with every byte but unreserved ones and '/' escaped,
// so that no '?', '#' or '%' in the path is taken as part of the URI.
std::string file_uri(const std::string& path, bool immutable) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    // readonly_shm: the shared-memory file is read, or the WAL indexed in
    // memory when nobody else has it open; it is never made nor written.
    return uri + (immutable ? "?mode=ro&immutable=1" : "?mode=ro&readonly_shm=1");
}

} // namespace

Result<std::unique_ptr<Database>> Database::open(const std::string& path, int busy_timeout_ms,
                                                 bool read_only) {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE;
    int rc;
    if (read_only) {
        // A WAL file can be read without write access only while its -wal
        // file exists; without one the main file is the whole store, and as
        // nobody can write beside it, it is read as a file that cannot change.
        bool wal = ::access((path + "-wal").c_str(), F_OK) == 0;
        rc = sqlite3_open_v2(file_uri(path, !wal).c_str(), &db,
                             flags | SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    } else {
        rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_READWRITE, nullptr);
    }
    if (rc != SQLITE_OK) {
        std::string message = sqlite_detail(db, rc);
        sqlite3_close(db);
        return Error{error_kind(rc), tr("cannot open the rights store %1: %2", {path, message})};
    }
    std::unique_ptr<Database> database(new Database(db, path, read_only));
    sqlite3_busy_timeout(db, busy_timeout_ms);
    // Defensive mode keeps SQL from writing to the schema or the file header
    // directly; nothing in the schema may run functions we did not register.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // What the history's temporary trigger and its queries ask of this
    // connection: its actor, and the comparison key of a name (names.h).
    // They read only the connection's own state, so they may run in the
    // schema's triggers.
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_INNOCUOUS;
    auto actor = [](sqlite3_context* context, int, sqlite3_value**) {
        auto* self = static_cast<Database*>(sqlite3_user_data(context));
        sqlite3_result_text(context, self->actor_.c_str(), -1, SQLITE_TRANSIENT);
    };
    auto actor_key = [](sqlite3_context* context, int, sqlite3_value**) {
        auto* self = static_cast<Database*>(sqlite3_user_data(context));
        sqlite3_result_text(context, self->actor_key_.c_str(), -1, SQLITE_TRANSIENT);
    };
    auto actor_kind = [](sqlite3_context* context, int, sqlite3_value**) {
        auto* self = static_cast<Database*>(sqlite3_user_data(context));
        sqlite3_result_text(context, self->actor_kind_.c_str(), -1, SQLITE_TRANSIENT);
    };
    auto key = [](sqlite3_context* context, int, sqlite3_value** argv) {
        auto text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        if (!text) {
            sqlite3_result_null(context);
            return;
        }
        std::string k = name_key(
            std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
        sqlite3_result_text(context, k.c_str(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
    };
    Database* self = database.get();
    sqlite3_create_function_v2(db, "kesto_actor", 0, kFlags, self, actor, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db, "kesto_actor_key", 0, kFlags, self, actor_key, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db, "kesto_actor_kind", 0, kFlags, self, actor_kind, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "kesto_key", 1, kFlags | SQLITE_DETERMINISTIC, nullptr, key,
                               nullptr, nullptr, nullptr);
    // Room for the whole of a large store (10^5 rules take some 10 MB), so
    // that lookups are served from memory; WAL mode keeps this cache valid
    // from one transaction to the next while nobody writes.
    sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    // Pages read through a mapping of the file rather than copied in by a
    // read() each: a store of 10^6 rules no longer fits the cache above.
    sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    return database;
}

Database::~Database() {
    for (auto& [sql, stmt] : statements_)
        sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

Statement Database::prepare(const char* sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end())
        return Statement(*this, it->second, SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return Statement(*this, nullptr, rc);
    }
    statements_.emplace(sql, stmt);
    return Statement(*this, stmt, SQLITE_OK);
}

Status Database::exec(const char* sql) {
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return error(rc, "");
    return {};
}

void Database::set_actor(std::string name, std::string kind) {
    actor_key_ = name_key(name);
    actor_ = std::move(name);
    actor_kind_ = std::move(kind);
}

// A signed-in user's own sign-in (the count of failures back to 0, a hash
// renewed at a higher cost) is no change anybody made: its row goes.
Status Database::record_actor() {
    return exec(R"sql(
CREATE TEMP TRIGGER IF NOT EXISTS history_actor AFTER INSERT ON main.history BEGIN
    DELETE FROM history WHERE id = NEW.id AND NEW.object IN ('password', 'unlock')
        AND kesto_actor_kind() = 'user' AND NEW.subject_key = kesto_actor_key();
    UPDATE history SET actor = kesto_actor(), actor_key = kesto_actor_key(),
                       actor_kind = kesto_actor_kind()
        WHERE id = NEW.id;
END;
)sql");
}

bool Database::out_of_space() const {
    int rc = sqlite3_extended_errcode(db_);
    int e = sqlite3_system_errno(db_);
    return rc == SQLITE_FULL || rc == SQLITE_IOERR_SHMSIZE ||
           ((rc & 0xFF) == SQLITE_IOERR && (e == ENOSPC || e == EFBIG || e == EDQUOT));
}

void Database::limit_wal() {
    sqlite3_exec(db_, "PRAGMA journal_size_limit = 4194304", nullptr, nullptr, nullptr);
}

void Database::checkpoint() {
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

bool Database::in_transaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

Error Database::error(int rc, std::string_view doing) const {
    auto kind = error_kind(rc);
    std::string message;
    switch (kind) {
    case ErrorKind::Locked:
        message = tr("the rights store %1 is locked by another program", {path_});
        break;
    case ErrorKind::Corrupt:
        message = tr("the rights store %1 is damaged or not a database", {path_});
        break;
    default:
        message = tr("the rights store %1 failed", {path_});
        break;
    }
    // DOING is one of the callers' texts in the catalogue ("reading a rule").
    if (!doing.empty())
        message = tr("%1 while %2", {message, tr(std::string(doing).c_str())});
    std::string detail = sqlite_detail(db_, rc);
    // A failed read or write: what the system said (a full disk, a file
    // larger than the limit allows).
    if ((rc & 0xFF) == SQLITE_IOERR || (rc & 0xFF) == SQLITE_FULL)
        if (int e = db_ ? sqlite3_system_errno(db_) : 0)
            detail += ": " + std::string(std::strerror(e));
    message += " (" + detail + ")";
    // The file is not checked when it is opened: a damaged page shows first
    // here, in the statement that read it. The check reads the whole file,
    // so its finding is kept for the connection's later failures.
    if ((rc & 0xFF) == SQLITE_CORRUPT && db_) {
        if (damage_.empty())
            if (auto found = integrity(false); found)
                damage_ = *found;
        if (!damage_.empty())
            message += tr("; its integrity check found: %1", {damage_});
    }
    return Error{kind, message};
}

Result<std::string> Database::integrity(bool thorough) const {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, thorough ? "PRAGMA integrity_check" : "PRAGMA quick_check", -1,
                                &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) {
        std::string detail = sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        return Error{error_kind(rc),
                     tr("the rights store %1 could not be checked (%2)", {path_, detail})};
    }
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    std::string first = p ? p : "";
    sqlite3_finalize(stmt);
    if (first == "ok")
        first.clear();
    // One line for a message: SQLite puts the database's name on a line of its own.
    for (char& c : first)
        if (c == '\n' || c == '\r')
            c = ' ';
    return first;
}

} // namespace rights::detail
