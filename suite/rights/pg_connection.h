#pragma once
// A libpq connection for the rights store on a PostgreSQL server: one
// connection, statements prepared on the server the first time they run and
// kept for the connection's life, server errors turned into Errors by their
// SQLSTATE. Internal to the rights store.
//
// A connection that was lost is made again by the next statement that runs
// outside a transaction (the server coming back, or a standby promoted in its
// place, needs no restart), tried at most once a second; until then every
// statement fails at once. A connection the server ended while it was idle is
// found before the next statement is sent, which then runs on a new one. A
// URI naming several servers (host=a,b with target_session_attrs) connects to
// the first that qualifies, each time it connects.
//
// Deadlines of our own hold when the server cannot answer: connect_timeout
// (per server tried) bounds connecting, the statement limit (the server's
// statement_timeout, plus a little) every statement, and TCP keepalives and
// tcp_user_timeout a server that vanished from the network. A statement that
// outlives its limit ends the connection. abandon() ends any wait at once,
// from another thread, for a session that is ending.

#include "platform/result.h"
#include "suite/rights/pg_plugin.h"
#include "suite/rights/pg_uri.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace rights::detail {

// The socket a connection's statement waits on, for abandon() to shut down
// from another thread. Only the waiting thread opens and closes the socket,
// and it names it here only while it waits in poll(), so a socket shut down
// is always that connection's own. One wait at a time.
class InFlight {
  public:
    // Names FD as waited on; false once abandoned (nothing is waited for).
    bool enter(int fd);
    // Ends the wait; false when it was abandoned meanwhile.
    bool leave();
    void abandon();
    bool abandoned() const { return abandoned_.load(); }

  private:
    std::mutex mutex_;
    int fd_ = -1;
    std::atomic<bool> abandoned_{false};
};

struct ConnectOptions {
    int connect_timeout_s = 5;
    int statement_timeout_ms = 5000;
};

// The longest value a row of the store may hold; a longer one is no answer
// of the store's.
inline constexpr int kLongestValue = 1 << 20;

// A statement's result. The accessors stay inside it (a cell past its end
// reads as empty or 0); PgStatement::rows and row check first that the
// cells are what the statement reads.
class PgResult {
  public:
    explicit PgResult(pg_result* result = nullptr) : result_(result) {}
    int rows() const;
    std::string text(int row, int column) const;
    std::int64_t integer(int row, int column) const;
    bool boolean(int row, int column) const;
    bool is_null(int row, int column) const;
    // Rows changed by an INSERT, UPDATE or DELETE.
    int changes() const;
    // Whether every row has exactly the columns COLUMNS names, a letter
    // each: t text, i integer, b boolean (t or f); in upper case the column
    // may be NULL, in lower case not; and no value is longer than
    // kLongestValue.
    bool fits(std::string_view columns) const;

  private:
    struct Clear {
        void operator()(pg_result* r) const;
    };
    std::unique_ptr<pg_result, Clear> result_;
};

class Connection;

// One run of a statement: bind its parameters ($1, $2, ...) as text, run it.
class PgStatement {
  public:
    PgStatement(Connection& connection, const char* sql) : connection_(connection), sql_(sql) {}
    PgStatement& bind(int index, std::string_view text);
    PgStatement& bind(int index, std::int64_t value);
    PgStatement& bind(int index, bool value);
    // Parameters up to INDEX that were not bound are NULL.
    PgStatement& unset(int index);
    // Runs a statement whose rows are not read.
    platform::Result<PgResult> run(std::string_view doing);
    // Runs a query whose rows hold COLUMNS (PgResult::fits); any other
    // answer is the error "unexpected answer". row: exactly one row.
    platform::Result<PgResult> rows(std::string_view doing, std::string_view columns);
    platform::Result<PgResult> row(std::string_view doing, std::string_view columns);

  private:
    friend class Connection;
    Connection& connection_;
    const char* sql_;
    std::vector<std::optional<std::string>> params_; // nullopt: NULL
};

class Connection {
  public:
    // Connects to the server of uri; the errors name it without its password.
    // WATCH, when given, is another connection's: abandoning that one ends
    // this connecting too.
    static platform::Result<std::unique_ptr<Connection>> connect(const std::string& uri,
                                                                 const std::optional<Login>& login,
                                                                 const ConnectOptions& options,
                                                                 InFlight* watch = nullptr);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    std::recursive_mutex& mutex() { return mutex_; }
    const std::string& location() const { return location_; }
    const std::string& uri() const { return uri_; }
    const ConnectOptions& options() const { return options_; }

    // SQL must be a string literal (or otherwise live as long as the
    // connection): its address names the prepared statement.
    PgStatement prepare(const char* sql) { return PgStatement(*this, sql); }
    // Runs statements without parameters (schema, transactions).
    platform::Status exec(const char* sql);

    // Runs the queries in one pipeline: all sent, then one sync, so in one
    // round trip to the server (a statement's first run on this connection
    // prepares it first). Their results in order, each checked against its
    // COLUMNS (PgResult::fits); the first failure fails them all.
    struct Query {
        PgStatement statement;
        const char* columns;
    };
    platform::Result<std::vector<PgResult>> run_together(const std::vector<Query>& queries,
                                                         std::string_view doing);

    // Runs body in one transaction (see RightsStore::transaction). No lost
    // connection is made again inside it, so nothing is half-written.
    platform::Status transaction(const std::function<platform::Status()>& body);

    // The error for an answer that is not what the statement reads.
    platform::Error unexpected(std::string_view doing) const;

    // The SCRAM-SHA-256 verifier of password for role, made here so that the
    // password itself never reaches the server.
    platform::Result<std::string> verifier(std::string_view role, std::string_view password);

    // From any thread: a statement or a connecting that waits on the network
    // fails now, and every later one fails at once without connecting again.
    // Nothing is committed by it that was not already.
    void abandon() { in_flight_.abandon(); }
    InFlight& in_flight() { return in_flight_; }

  private:
    friend class PgStatement;
    Connection(pg_conn* conn, std::string uri, ConnectOptions options)
        : conn_(conn), uri_(std::move(uri)), location_(printable_uri(uri_)), options_(options) {}

    // True when the connection is lost, the server having ended it
    // meanwhile included.
    bool notice_closed();
    static void on_notice(void* self, const pg_result* notice);
    // Makes a lost connection again, outside a transaction.
    platform::Status ensure_connected();
    // Waits until DEADLINE for the answer to what was sent to be ready to
    // take; false when it passed first, the connection then ended.
    bool await(std::chrono::steady_clock::time_point deadline);
    // The error for an answer awaited in vain (or no longer, once abandoned).
    platform::Error no_answer(std::string_view doing) const;
    // Waits, up to the statement limit (of each of STATEMENTS), for the answer
    // to what was sent.
    platform::Result<PgResult> results(std::string_view doing, int statements = 1);
    platform::Result<PgResult> run(const char* sql,
                                   const std::vector<std::optional<std::string>>& params,
                                   std::string_view doing);
    // The name of SQL prepared on the server, preparing it the first time.
    platform::Result<const std::string*> prepared(const char* sql, std::string_view doing);
    platform::Error error(pg_result* result, std::string_view doing) const;

    pg_conn* conn_;
    std::string uri_;
    std::string location_;
    ConnectOptions options_;
    std::map<const char*, std::string> prepared_; // on this connection to the server
    int next_name_ = 1;
    bool transaction_open_ = false;
    bool ended_ = false;    // the server said it ends the connection
    bool was_lost_ = false; // already found lost by an earlier statement
    static constexpr std::chrono::milliseconds kRetryPause{1000};
    // How much longer than the server's statement_timeout an answer is awaited.
    static constexpr std::chrono::milliseconds kAnswerGrace{500};
    std::chrono::steady_clock::time_point retry_after_{};
    InFlight in_flight_;
    std::recursive_mutex mutex_;
};

} // namespace rights::detail
