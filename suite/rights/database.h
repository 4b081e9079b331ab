#pragma once
// A SQLite connection for the rights store: one connection, its prepared
// statements cached for the connection's life, SQLite result codes turned
// into Errors. Internal to the rights store; not installed with its API.

#include "platform/result.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace rights::detail {

class Database;

// One use of a cached prepared statement: bind, step, read columns. The
// statement is reset and its bindings cleared when this ends, so no read
// transaction outlives the call and the next query sees every committed change.
class Statement {
  public:
    Statement(const Database& owner, sqlite3_stmt* stmt, int prepare_rc);
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as in "?1".
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    // Binds TEXT without copying it: the text must outlive this Statement
    // (declared before it), which unbinds it when it ends.
    Statement& bind_static(int index, std::string_view text);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Runs a statement that gives no rows to its end; the connection's
    // Error, saying what was being done (DOING), when it fails.
    platform::Status run(std::string_view doing);
    // Steps to the next row: true on a row, false after the last, or the
    // connection's Error as run() gives it.
    platform::Result<bool> next(std::string_view doing);

    std::string text(int column) const;
    std::int64_t integer(int column) const;
    bool is_null(int column) const;

  private:
    const Database* owner_;
    sqlite3_stmt* stmt_;
    int rc_; // first failure of prepare or bind, or SQLITE_OK
};

// The connection is shared by the threads of one process; whoever uses it
// holds mutex() for the whole operation (recursive, so an operation may run
// inside a caller's transaction).
class Database {
  public:
    // Opens an existing file read-write, or read-only; never creates it.
    static platform::Result<std::unique_ptr<Database>>
    open(const std::string& path, int busy_timeout_ms, bool read_only = false);

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    std::recursive_mutex& mutex() { return mutex_; }

    // SQL must be a string literal (or otherwise live as long as the
    // connection): its address is the cache key.
    Statement prepare(const char* sql);

    // Runs statements without parameters (schema, transactions).
    platform::Status exec(const char* sql);

    // The Error for a SQLite result code, with the connection's message. For
    // a damaged file it also runs the quick integrity check and says what it
    // found.
    platform::Error error(int rc, std::string_view doing) const;

    // SQLite's integrity check: quick (every page and record) or thorough
    // (also every index against its table). "" when the file is sound, else
    // the check's first finding; an Error when the check itself cannot run.
    platform::Result<std::string> integrity(bool thorough) const;

    // True when the last failure was for want of space (a full disk or
    // shared-memory file, a quota, a file size limit).
    bool out_of_space() const;
    // For a store that is ours: the WAL is cut back to 4 MiB whenever it
    // is emptied.
    void limit_wal();
    // Copies the WAL into the file and empties it, as far as readers allow.
    void checkpoint();

    bool in_transaction() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }
    bool read_only() const { return read_only_; }

    // Who this connection's changes are recorded as in the history: KIND
    // "user" for a signed-in suite user, "os" for the account that runs the
    // program. Until record_actor() has run, changes stay marked 'outside'.
    void set_actor(std::string name, std::string kind);
    // Makes this connection name its actor in each history row it writes
    // (a temporary trigger, which lives as long as the connection).
    platform::Status record_actor();

  private:
    Database(sqlite3* db, std::string path, bool read_only)
        : db_(db), path_(std::move(path)), read_only_(read_only) {}

    sqlite3* db_ = nullptr;
    std::string path_;
    bool read_only_;
    std::string actor_, actor_key_, actor_kind_;
    std::map<const char*, sqlite3_stmt*> statements_;
    std::recursive_mutex mutex_;
    // What the integrity check found after a statement met a damaged page
    // (under mutex_, as every use of the connection).
    mutable std::string damage_;
};

// Error kind of a SQLite result code.
platform::ErrorKind error_kind(int rc);

} // namespace rights::detail
