#include "suite/rights/pg_connection.h"
#include "suite/rights/wording.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstring>

namespace rights::detail {

using platform::Error;
using platform::ErrorKind;
using platform::Result;
using platform::Status;

void PgResult::Clear::operator()(pg_result* r) const {
    PQclear(r);
}

int PgResult::rows() const {
    return PQntuples(result_.get());
}

std::string PgResult::text(int row, int column) const {
    return std::string(PQgetvalue(result_.get(), row, column),
                       static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

std::int64_t PgResult::integer(int row, int column) const {
    const char* p = PQgetvalue(result_.get(), row, column);
    std::int64_t value = 0;
    std::from_chars(p, p + std::strlen(p), value);
    return value;
}

bool PgResult::boolean(int row, int column) const {
    return PQgetvalue(result_.get(), row, column)[0] == 't';
}

bool PgResult::is_null(int row, int column) const {
    return PQgetisnull(result_.get(), row, column) != 0;
}

int PgResult::changes() const {
    const char* n = PQcmdTuples(result_.get());
    int value = 0;
    std::from_chars(n, n + std::strlen(n), value);
    return value;
}

PgStatement& PgStatement::bind(int index, std::string_view text) {
    if (params_.size() < static_cast<std::size_t>(index))
        params_.resize(static_cast<std::size_t>(index));
    params_[static_cast<std::size_t>(index - 1)] = std::string(text);
    return *this;
}

PgStatement& PgStatement::bind(int index, std::int64_t value) {
    return bind(index, std::string_view(std::to_string(value)));
}

PgStatement& PgStatement::bind(int index, bool value) {
    return bind(index, std::string_view(value ? "t" : "f"));
}

Result<PgResult> PgStatement::run(std::string_view doing) {
    return connection_.run(sql_, params_, doing);
}

namespace {

// Server messages are for the server's log; the store reports its own.
void ignore_notice(void*, const char*) {}

// The first line of libpq's message.
std::string first_line(const char* message) {
    std::string text = message ? message : "";
    if (auto nl = text.find('\n'); nl != std::string::npos)
        text.resize(nl);
    return text;
}

ErrorKind kind_of_sqlstate(std::string_view state) {
    if (state == "42501") // insufficient_privilege, row-level security included
        return ErrorKind::Denied;
    if (state == "23505" || state == "42710") // unique_violation, duplicate_object
        return ErrorKind::Exists;
    if (state == "42704") // undefined_object
        return ErrorKind::NotFound;
    if (state == "57014") // query_canceled: the statement timeout
        return ErrorKind::TimedOut;
    if (state == "55P03" || state == "40P01" || state == "40001") // lock, deadlock, serialization
        return ErrorKind::Locked;
    if (state == "42P01" || state == "3F000") // no such table or schema
        return ErrorKind::NotAStore;
    return ErrorKind::Io;
}

} // namespace

Result<std::unique_ptr<Connection>> Connection::connect(const std::string& uri,
                                                        const std::optional<Login>& login,
                                                        const ConnectOptions& options) {
    const std::string timeout = std::to_string(options.connect_timeout_s);
    const std::string server_options =
        "-c statement_timeout=" + std::to_string(options.statement_timeout_ms) +
        " -c plan_cache_mode=force_generic_plan";
    // Keywords are taken in order and a later one wins: the URI may change
    // the defaults before it, never the settings after it.
    std::vector<const char*> keys{"connect_timeout",     "application_name", "keepalives_idle",
                                  "keepalives_interval", "keepalives_count", "dbname",
                                  "client_encoding",     "options"};
    std::vector<const char*> values{
        timeout.c_str(), "kesto", "10", "5", "3", uri.c_str(), "UTF8", server_options.c_str()};
    std::string password;
    if (login) {
        password.assign(login->password);
        keys.push_back("user");
        values.push_back(login->role.c_str());
        keys.push_back("password");
        values.push_back(password.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    std::fill(password.begin(), password.end(), '\0');
    if (!conn)
        return Error{ErrorKind::Io, tr("not enough memory to connect to %1", {redact_uri(uri)})};
    if (PQstatus(conn) != CONNECTION_OK) {
        // A password the server asked for and refused: a wrong password, an
        // expired one or an unknown user, which the server does not tell apart.
        bool refused = PQconnectionUsedPassword(conn) != 0 || PQconnectionNeedsPassword(conn);
        std::string message = first_line(PQerrorMessage(conn));
        PQfinish(conn);
        if (refused)
            return Error{ErrorKind::Denied,
                         login ? tr("the rights store %1 refused the sign-in of %2 (%3)",
                                    {redact_uri(uri), login->role, message})
                               : tr("the rights store %1 refused the sign-in (%2)",
                                    {redact_uri(uri), message})};
        return Error{ErrorKind::Io,
                     tr("cannot reach the rights store %1 (%2)", {redact_uri(uri), message})};
    }
    PQsetNoticeProcessor(conn, ignore_notice, nullptr);
    return std::unique_ptr<Connection>(new Connection(conn, uri, options));
}

Connection::~Connection() {
    PQfinish(conn_);
}

Status Connection::ensure_connected() {
    if (PQstatus(conn_) == CONNECTION_OK)
        return {};
    auto unreachable = [&] {
        return Error{ErrorKind::Io, tr("cannot reach the rights store %1 (%2)",
                                       {location_, first_line(PQerrorMessage(conn_))})};
    };
    // A server that did not answer is tried again only after a pause, so
    // that the checks of one opening do not each wait out connect_timeout.
    auto now = std::chrono::steady_clock::now();
    if (now < retry_after_)
        return unreachable();
    PQreset(conn_);
    prepared_.clear(); // they went with the old connection
    if (PQstatus(conn_) != CONNECTION_OK) {
        retry_after_ = std::chrono::steady_clock::now() + kRetryPause;
        return unreachable();
    }
    PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
    return {};
}

Error Connection::error(pg_result* result, std::string_view doing) const {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // A lost connection is Io whatever the statement's state says.
    ErrorKind kind = ErrorKind::Io;
    if (PQstatus(conn_) == CONNECTION_OK && state)
        kind = kind_of_sqlstate(state);
    std::string detail = first_line(result ? PQresultErrorMessage(result) : nullptr);
    if (detail.empty())
        detail = first_line(PQerrorMessage(conn_));
    std::string message;
    switch (kind) {
    case ErrorKind::Denied:
        message = tr("the rights store %1 refused it: this user may not do that", {location_});
        break;
    case ErrorKind::TimedOut:
        message = tr("the rights store %1 did not answer in time", {location_});
        break;
    case ErrorKind::NotAStore:
        message = tr("%1 holds no rights store: its owner makes it with kesto-admin init", {location_});
        break;
    default:
        message = PQstatus(conn_) != CONNECTION_OK
                      ? tr("the connection to the rights store %1 was lost", {location_})
                      : tr("the rights store %1 failed", {location_});
        break;
    }
    if (!doing.empty())
        message = tr("%1 while %2", {message, tr(std::string(doing).c_str())});
    return Error{kind, message + " (" + detail + ")"};
}

Result<PgResult> Connection::run(const char* sql, const std::vector<std::string>& params,
                                 std::string_view doing) {
    std::lock_guard lock(mutex_);
    if (!transaction_open_)
        if (auto s = ensure_connected(); !s)
            return s.error();
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
        std::string name = "k" + std::to_string(next_name_++);
        pg_result* made = PQprepare(conn_, name.c_str(), sql, 0, nullptr);
        if (PQresultStatus(made) != PGRES_COMMAND_OK) {
            auto e = error(made, doing);
            PQclear(made);
            return e;
        }
        PQclear(made);
        it = prepared_.emplace(sql, std::move(name)).first;
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params)
        values.push_back(p.c_str());
    pg_result* r = PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(values.size()),
                                  values.data(), nullptr, nullptr, 0);
    auto status = PQresultStatus(r);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return PgResult(r);
    auto e = error(r, doing);
    PQclear(r);
    return e;
}

Status Connection::exec(const char* sql) {
    std::lock_guard lock(mutex_);
    if (!transaction_open_)
        if (auto s = ensure_connected(); !s)
            return s;
    pg_result* r = PQexec(conn_, sql);
    auto status = PQresultStatus(r);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        PQclear(r);
        return {};
    }
    auto e = error(r, "");
    PQclear(r);
    return e;
}

Status Connection::transaction(const std::function<Status()>& body) {
    std::lock_guard lock(mutex_);
    if (transaction_open_)
        return body();
    if (auto s = exec("BEGIN"); !s)
        return s;
    transaction_open_ = true;
    auto result = body();
    if (result)
        result = exec("COMMIT");
    else
        (void)exec("ROLLBACK");
    // A connection lost meanwhile took the transaction with it: nothing of it was kept.
    transaction_open_ = false;
    return result;
}

Result<std::string> Connection::verifier(std::string_view role, std::string_view password) {
    std::lock_guard lock(mutex_);
    std::string user(role), clear(password);
    char* made = PQencryptPasswordConn(conn_, clear.c_str(), user.c_str(), "scram-sha-256");
    std::fill(clear.begin(), clear.end(), '\0');
    if (!made)
        return Error{ErrorKind::Io, tr("cannot make the password's verifier (%1)",
                                       {first_line(PQerrorMessage(conn_))})};
    std::string out(made);
    PQfreemem(made);
    return out;
}

} // namespace rights::detail
