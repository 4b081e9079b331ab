#include "suite/rights/pg_connection.h"

#include "platform/wipe.h"
#include "suite/rights/wording.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <libintl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>

namespace rights::detail {

using platform::Error;
using platform::ErrorKind;
using platform::Result;
using platform::Status;

bool InFlight::enter(int fd) {
    std::lock_guard lock(mutex_);
    if (abandoned_.load())
        return false;
    fd_ = fd;
    return true;
}

bool InFlight::leave() {
    std::lock_guard lock(mutex_);
    fd_ = -1;
    return !abandoned_.load();
}

void InFlight::abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    // The waiting poll() returns at once; the waiting thread ends the
    // connection itself (Connection::await).
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

void PgResult::Clear::operator()(pg_result* r) const {
    PQclear(r);
}

int PgResult::rows() const {
    return PQntuples(result_.get());
}

namespace {

bool inside(const pg_result* r, int row, int column) {
    return row >= 0 && column >= 0 && row < PQntuples(r) && column < PQnfields(r);
}

std::optional<std::int64_t> parsed_integer(const char* p, int length) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(p, p + length, value);
    if (ec != std::errc() || end != p + length || length == 0)
        return std::nullopt;
    return value;
}

} // namespace

std::string PgResult::text(int row, int column) const {
    if (!inside(result_.get(), row, column))
        return {};
    return std::string(PQgetvalue(result_.get(), row, column),
                       static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

std::int64_t PgResult::integer(int row, int column) const {
    if (!inside(result_.get(), row, column))
        return 0;
    return parsed_integer(PQgetvalue(result_.get(), row, column),
                          PQgetlength(result_.get(), row, column))
        .value_or(0);
}

bool PgResult::boolean(int row, int column) const {
    return inside(result_.get(), row, column) && PQgetvalue(result_.get(), row, column)[0] == 't';
}

bool PgResult::is_null(int row, int column) const {
    return !inside(result_.get(), row, column) || PQgetisnull(result_.get(), row, column) != 0;
}

// libpq gives the count as text, and an empty string for a command that has none, which yields 0.
int PgResult::changes() const {
    const char* n = PQcmdTuples(result_.get());
    int value = 0;
    std::from_chars(n, n + std::strlen(n), value);
    return value;
}

bool PgResult::fits(std::string_view columns) const {
    const pg_result* r = result_.get();
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQnfields(r) != static_cast<int>(columns.size()))
        return false;
    for (int row = 0; row < PQntuples(r); ++row)
        for (int c = 0; c < PQnfields(r); ++c) {
            const char kind = columns[static_cast<std::size_t>(c)];
            if (PQgetisnull(r, row, c)) {
                if (!std::isupper(static_cast<unsigned char>(kind)))
                    return false;
                continue;
            }
            const char* value = PQgetvalue(r, row, c);
            const int length = PQgetlength(r, row, c);
            if (length > kLongestValue)
                return false;
            switch (std::tolower(static_cast<unsigned char>(kind))) {
            case 'i':
                if (!parsed_integer(value, length))
                    return false;
                break;
            case 'b':
                if (length != 1 || (value[0] != 't' && value[0] != 'f'))
                    return false;
                break;
            case 't':
                break;
            default:
                return false;
            }
        }
    return true;
}

// Indexes start at 1, like $1. Binding 3 first grows params_ to three entries, and 1 and 2 stay
// empty strings, not NULL, until they are bound. The text is copied, so the caller's buffer may go
// before run.
PgStatement& PgStatement::bind(int index, std::string_view text) {
    if (params_.size() < static_cast<std::size_t>(index))
        params_.resize(static_cast<std::size_t>(index));
    params_[static_cast<std::size_t>(index - 1)] = std::string(text);
    return *this;
}

PgStatement& PgStatement::unset(int index) {
    if (params_.size() < static_cast<std::size_t>(index))
        params_.resize(static_cast<std::size_t>(index));
    return *this;
}

PgStatement& PgStatement::bind(int index, std::int64_t value) {
    return bind(index, std::string_view(std::to_string(value)));
}

PgStatement& PgStatement::bind(int index, bool value) {
    // The explicit string_view matters: a bare "t" is a pointer, which C++ converts to bool in
    // preference to string_view, so this overload would call itself without end.
    return bind(index, std::string_view(value ? "t" : "f"));
}

Result<PgResult> PgStatement::run(std::string_view doing) {
    return connection_.run(sql_, params_, doing);
}

Result<PgResult> PgStatement::rows(std::string_view doing, std::string_view columns) {
    auto r = connection_.run(sql_, params_, doing);
    if (r && !r->fits(columns))
        return connection_.unexpected(doing);
    return r;
}

Result<PgResult> PgStatement::row(std::string_view doing, std::string_view columns) {
    auto r = rows(doing, columns);
    if (r && r->rows() != 1)
        return connection_.unexpected(doing);
    return r;
}

namespace {

// The first line of libpq's message.
std::string first_line(const char* message) {
    std::string text = message ? message : "";
    if (auto nl = text.find('\n'); nl != std::string::npos)
        text.resize(nl);
    return text;
}

using Clock = std::chrono::steady_clock;

// Waits until the connection's socket is ready for EVENTS; false when
// DEADLINE passed first or the wait was abandoned. A socket libpq has closed
// is reported at once: the call that follows says what happened.
bool wait_socket(PGconn* conn, short events, Clock::time_point deadline, InFlight& in_flight) {
    int fd = PQsocket(conn);
    if (fd < 0)
        return true;
    if (!in_flight.enter(fd))
        return false;
    bool ready = false;
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (n > 0 || (n < 0 && errno != EINTR)) {
            ready = true;
            break;
        }
        if (n == 0)
            break;
    }
    return in_flight.leave() && ready;
}

// How many servers the connection may try in turn (host=a,b,c).
int host_count(PGconn* conn) {
    int count = 1;
    PQconninfoOption* info = PQconninfo(conn);
    for (auto* o = info; o && o->keyword; ++o)
        if (o->val &&
            (std::strcmp(o->keyword, "host") == 0 || std::strcmp(o->keyword, "hostaddr") == 0))
            count = std::max(
                count, 1 + static_cast<int>(std::count(o->val, o->val + std::strlen(o->val), ',')));
    PQconninfoFree(info);
    return count;
}

// The connect_timeout in force (ours, or the URI's or $PGCONNECT_TIMEOUT
// that overrode it), in seconds: libpq enforces it only when it connects
// blocking, so the deadline of connecting here is made from it.
int connect_timeout_of(PGconn* conn, int fallback) {
    int seconds = fallback;
    PQconninfoOption* info = PQconninfo(conn);
    for (auto* o = info; o && o->keyword; ++o)
        if (o->val && std::strcmp(o->keyword, "connect_timeout") == 0) {
            int value = 0;
            auto [end, ec] = std::from_chars(o->val, o->val + std::strlen(o->val), value);
            if (ec == std::errc() && *end == '\0' && value > 0)
                seconds = std::min(value, 3600);
        }
    PQconninfoFree(info);
    return seconds;
}

// Drives a connection started by PQconnectStartParams or PQresetStart to its
// end; false when DEADLINE passed first (or the wait was abandoned). libpq
// moves on to the next server of the list by itself when one refuses or its
// TCP timeout gives up on it.
bool finish_connecting(PGconn* conn, bool reset, Clock::time_point deadline, InFlight& in_flight) {
    auto polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
        if (!wait_socket(conn, polling == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline,
                         in_flight))
            return false;
        polling = reset ? PQresetPoll(conn) : PQconnectPoll(conn);
    }
    return true;
}

// The server's refusal of a connection: the SQLSTATE of the last server
// tried ("" when libpq itself gave up, as on a refused TCP connection) and
// its message without the code and the source location that verbose
// messages carry.
struct Refusal {
    std::string state;
    std::string message;
};

Refusal refusal(const char* verbose) {
    Refusal r;
    std::string text = verbose ? verbose : "";
    std::string last;
    bool continued = false;
    for (std::size_t start = 0; start < text.size();) {
        auto end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line.rfind("LOCATION:", 0) == 0)
            continue;
        // An indented line goes on the sentence above it, as libpq's
        // explanations do ("server closed the connection unexpectedly" and
        // "This probably means ...", split over two lines).
        if (line[0] != '\t' && line[0] != ' ') {
            last = line;
            continued = false;
            continue;
        }
        line.erase(0, line.find_first_not_of("\t "));
        if (!continued && !last.empty() && last.back() != '.' && last.back() != '?')
            last += '.';
        last += " " + line;
        continued = true;
    }
    // "...failed: FATAL:  53300: sorry, too many clients already"
    for (auto at = last.find(":  "); at != std::string::npos; at = last.find(":  ", at + 1)) {
        auto code = at + 3;
        if (code + 6 <= last.size() && last[code + 5] == ':' &&
            std::all_of(last.begin() + long(code), last.begin() + long(code + 5), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c)) ||
                       std::isupper(static_cast<unsigned char>(c));
            })) {
            r.state = last.substr(code, 5);
            last.erase(code, 7);
            break;
        }
    }
    r.message = last;
    return r;
}

// Callers tell failures apart by this kind, not by the message. A state not listed here becomes
// Io.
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

namespace {

Error connect_error(const std::string& uri, const std::optional<Login>& login, bool in_time,
                    const Refusal& why, bool asked_password, const ConnectOptions& options) {
    const std::string where = printable_uri(uri);
    if (!in_time)
        return Error{ErrorKind::TimedOut,
                     tr("the rights store %1 did not answer within %2 s; check the network and "
                        "that the server is running",
                        {where, std::to_string(options.connect_timeout_s)})};
    // Class 28: the password or the login itself refused (a wrong or expired
    // password, no such user, a locked user); the server does not tell them
    // apart. Without a code, a password the server asked for and did not get.
    if (why.state.rfind("28", 0) == 0 || (why.state.empty() && asked_password))
        return Error{
            ErrorKind::Denied,
            login ? tr("the rights store %1 refused the sign-in of %2 (%3)",
                       {where, login->role, why.message})
                  : tr("the rights store %1 refused the sign-in (%2)", {where, why.message})};
    // The server is full or a role's connection limit reached: the password
    // may well be right, and waiting helps.
    if (why.state == "53300")
        return Error{ErrorKind::Io,
                     tr("the rights store %1 has no free connection now (%2); try again in a "
                        "moment, and if it happens often, ask the administrator to raise the "
                        "server's max_connections",
                        {where, why.message})};
    // Starting, shutting down, in recovery or being stopped by its administrator.
    if (why.state == "57P03" || why.state == "57P01" || why.state == "57P02")
        return Error{ErrorKind::Io,
                     tr("the rights store %1 is starting up or shutting down (%2); try again in a "
                        "moment",
                        {where, why.message})};
    return Error{ErrorKind::Io, tr("cannot reach the rights store %1 (%2); check the network and "
                                   "that the server is running",
                                   {where, why.message})};
}

// libpq's own messages, which its catalogue gives in the user's language, in
// UTF-8 like ours whatever the locale's character set (an ASCII one would
// turn every accent into "?"). Its catalogue is named after libpq's major
// version, as libpq5-15 for libpq 15.
void libpq_messages_in_utf8() {
    static const bool bound = [] {
        std::string domain = "libpq5-" + std::to_string(PQlibVersion() / 10000);
        bind_textdomain_codeset(domain.c_str(), "UTF-8");
        return true;
    }();
    (void)bound;
}

// What a store on a TCP host must prove before any password goes to it:
// TLS with the server's certificate checked against the office's CA
// (sslmode=verify-full, the CA in ~/.postgresql/root.crt or sslrootcert)
// and SCRAM bound to that channel (channel_binding=require), so that a
// server that cannot show the office's certificate, or one that asks for
// a password in clear, receives none. The URI (or PGSSLMODE,
// PGCHANNELBINDING) may ask for less; channel binding is asked for only
// where TLS is. A store on a Unix socket is this machine's and stays as it
// is.
struct ChannelDefaults {
    const char* sslmode = nullptr;
    const char* channel_binding = nullptr;
};

bool names_tcp_host(const char* hosts) {
    std::string_view rest = hosts ? hosts : "";
    while (!rest.empty()) {
        auto comma = rest.find(',');
        auto host = rest.substr(0, comma);
        if (!host.empty() && host.front() != '/' && host.front() != '@')
            return true;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return false;
}

ChannelDefaults channel_defaults(const std::string& uri) {
    char* parse_error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &parse_error);
    if (parse_error)
        PQfreemem(parse_error); // connecting reports it, without the URI's values
    if (!options)
        return {};
    const char* host = nullptr;
    const char* hostaddr = nullptr;
    std::string sslmode;
    bool sslmode_given = false, binding_given = false;
    for (auto* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        std::string_view key = o->keyword;
        if (key == "host")
            host = o->val;
        else if (key == "hostaddr")
            hostaddr = o->val;
        else if (key == "sslmode")
            sslmode_given = true, sslmode = o->val;
        else if (key == "channel_binding")
            binding_given = true;
    }
    const bool tcp = names_tcp_host(host ? host : std::getenv("PGHOST")) ||
                     (hostaddr && *hostaddr) || (!hostaddr && std::getenv("PGHOSTADDR"));
    PQconninfoFree(options);
    ChannelDefaults d;
    if (!tcp)
        return d;
    if (!sslmode_given && !std::getenv("PGSSLMODE"))
        d.sslmode = "verify-full";
    const bool tls =
        d.sslmode || sslmode == "require" || sslmode == "verify-ca" || sslmode == "verify-full";
    if (tls && !binding_given && !std::getenv("PGCHANNELBINDING"))
        d.channel_binding = "require";
    return d;
}

} // namespace

Result<std::unique_ptr<Connection>> Connection::connect(const std::string& uri,
                                                        const std::optional<Login>& login,
                                                        const ConnectOptions& options,
                                                        InFlight* watch) {
    libpq_messages_in_utf8();
    const std::string timeout = std::to_string(options.connect_timeout_s);
    // Sent data unacknowledged this long ends the connection, as does a
    // server silent through the keepalives: a cut network is noticed in
    // seconds, not when the kernel gives up after a quarter of an hour.
    const std::string user_timeout = std::to_string(options.connect_timeout_s * 1000);
    const std::string server_options =
        "-c statement_timeout=" + std::to_string(options.statement_timeout_ms) +
        " -c plan_cache_mode=force_generic_plan";
    // Keywords are taken in order and a later one wins: the URI may change
    // the defaults before it, never the settings after it.
    std::vector<const char*> keys{
        "connect_timeout",  "application_name", "keepalives_idle", "keepalives_interval",
        "keepalives_count", "tcp_user_timeout", "dbname",          "client_encoding",
        "options"};
    std::vector<const char*> values{
        timeout.c_str(),       "kesto", "10", "5", "3", user_timeout.c_str(), uri.c_str(), "UTF8",
        server_options.c_str()};
    // libpq's own words for a malformed URI quote the part it could not
    // read, which may be a password: ours name only the redacted URI.
    {
        char* parse_error = nullptr;
        PQconninfoOption* parsed = PQconninfoParse(uri.c_str(), &parse_error);
        if (parse_error)
            PQfreemem(parse_error);
        if (!parsed)
            return Error{ErrorKind::Io, tr("the address of the rights store %1 is not a valid "
                                           "connection URI; check it in the settings",
                                           {printable_uri(uri)})};
        PQconninfoFree(parsed);
    }
    const auto channel = channel_defaults(uri);
    if (channel.sslmode) {
        keys.insert(keys.begin(), "sslmode");
        values.insert(values.begin(), channel.sslmode);
    }
    if (channel.channel_binding) {
        keys.insert(keys.begin(), "channel_binding");
        values.insert(values.begin(), channel.channel_binding);
    }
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
    PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 1);
    platform::wipe_string(password); // libpq keeps its own copy in conn
    if (!conn)
        return Error{ErrorKind::Io, tr("not enough memory to connect to %1", {printable_uri(uri)})};
    // The server's refusal then carries its SQLSTATE, which tells a wrong
    // password from a full server.
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
    ConnectOptions effective = options;
    effective.connect_timeout_s = connect_timeout_of(conn, options.connect_timeout_s);
    InFlight unwatched;
    InFlight& in_flight = watch ? *watch : unwatched;
    bool in_time =
        PQstatus(conn) == CONNECTION_BAD ||
        finish_connecting(conn, false,
                          Clock::now() +
                              std::chrono::seconds(effective.connect_timeout_s) * host_count(conn),
                          in_flight);
    if (!in_time || PQstatus(conn) != CONNECTION_OK) {
        auto why = refusal(PQerrorMessage(conn));
        bool asked_password =
            PQconnectionUsedPassword(conn) != 0 || PQconnectionNeedsPassword(conn);
        PQfinish(conn);
        if (in_flight.abandoned())
            return Error{ErrorKind::Io,
                         tr("the session is ending: the rights store %1 is no longer waited for",
                            {printable_uri(uri)})};
        return connect_error(uri, login, in_time, why, asked_password, effective);
    }
    // A password given is a sign-in that the server must check: a server
    // that let the user in without asking for it (a "trust" line in
    // pg_hba.conf) would let in anyone who types the user's name.
    if (login && !login->password.empty() && !PQconnectionUsedPassword(conn)) {
        PQfinish(conn);
        return Error{ErrorKind::Invalid,
                     tr("the rights store %1 let %2 in without asking for the password; its "
                        "administrator makes pg_hba.conf ask for it (scram-sha-256)",
                        {printable_uri(uri), login->role})};
    }
    PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
    std::unique_ptr<Connection> made(new Connection(conn, uri, effective));
    PQsetNoticeReceiver(conn, on_notice, made.get());
    return made;
}

Connection::~Connection() {
    PQfinish(conn_);
}

// Server messages are for the server's log; the store reports its own. A
// fatal one outside a statement is the server ending the connection.
void Connection::on_notice(void* self, const pg_result* notice) {
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))
        static_cast<Connection*>(self)->ended_ = true;
}

bool Connection::notice_closed() {
    if (PQstatus(conn_) == CONNECTION_OK) {
        // An idle connection has nothing to read unless the server ended it
        // (a restart, a failover): it says so, or reading finds the end.
        pollfd p{PQsocket(conn_), POLLIN, 0};
        if (p.fd >= 0 && ::poll(&p, 1, 0) > 0)
            if (PQconsumeInput(conn_))
                (void)PQisBusy(conn_); // reads what came: a notice of the end
    }
    bool lost = ended_ || PQstatus(conn_) != CONNECTION_OK;
    if (lost && !was_lost_)
        retry_after_ = {}; // found lost now: made again at once
    was_lost_ = lost;
    return lost;
}

Status Connection::ensure_connected() {
    if (in_flight_.abandoned())
        return no_answer("");
    if (!notice_closed())
        return {};
    auto unreachable = [&] {
        return Error{ErrorKind::Io, tr("cannot reach the rights store %1 (%2)",
                                       {location_, first_line(PQerrorMessage(conn_))})};
    };
    // A server that did not answer is tried again only after a pause, so
    // that the checks of one opening do not each wait out connect_timeout.
    auto now = Clock::now();
    if (now < retry_after_)
        return unreachable();
    prepared_.clear(); // they went with the old connection
    bool in_time = PQresetStart(conn_) != 0 &&
                   finish_connecting(conn_, true,
                                     now + std::chrono::seconds(options_.connect_timeout_s) *
                                               host_count(conn_),
                                     in_flight_);
    if (!in_time || PQstatus(conn_) != CONNECTION_OK) {
        retry_after_ = Clock::now() + kRetryPause;
        if (in_flight_.abandoned())
            return no_answer("");
        if (!in_time)
            return Error{ErrorKind::TimedOut,
                         tr("the rights store %1 did not answer within %2 s; check the network "
                            "and that the server is running",
                            {location_, std::to_string(options_.connect_timeout_s)})};
        return unreachable();
    }
    PQsetNoticeReceiver(conn_, on_notice, this);
    ended_ = was_lost_ = false;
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
    // What happened, while doing what, the server's words, then what to do:
    // the advice comes last, so that "while ..." never reads as part of it.
    std::string message;
    const char* advice = nullptr;
    switch (kind) {
    case ErrorKind::Denied:
        message = tr("the rights store %1 refused it", {location_});
        advice = N_("this user may not do that");
        break;
    case ErrorKind::TimedOut:
        message = tr("the rights store %1 did not answer in time", {location_});
        break;
    case ErrorKind::NotAStore:
        message = tr("%1 holds no rights store", {location_});
        advice = N_("its owner makes it with kesto-admin init");
        break;
    case ErrorKind::Locked:
        message = tr("the rights store %1 is busy with another change", {location_});
        advice = N_("try again");
        break;
    default:
        message = PQstatus(conn_) != CONNECTION_OK
                      ? tr("the connection to the rights store %1 was lost", {location_})
                      : tr("the rights store %1 failed", {location_});
        break;
    }
    if (!doing.empty())
        message = tr("%1 while %2", {message, tr(std::string(doing).c_str())});
    message += " (" + detail + ")";
    if (advice)
        message += std::string("; ") + tr(advice);
    return Error{kind, message};
}

bool Connection::await(Clock::time_point deadline) {
    bool in_time = true;
    for (int f; in_time && (f = PQflush(conn_)) != 0;)
        in_time = f > 0 && wait_socket(conn_, POLLOUT, deadline, in_flight_);
    while (in_time && PQisBusy(conn_)) {
        in_time = wait_socket(conn_, POLLIN, deadline, in_flight_);
        if (in_time && !PQconsumeInput(conn_))
            break;
    }
    if (!in_time) {
        // Nothing more is waited for on this connection: it is ended, and
        // made again (after the pause) by a later statement. The server
        // ends the statement itself by its own timeout.
        ::shutdown(PQsocket(conn_), SHUT_RDWR);
        PQconsumeInput(conn_);
        while (pg_result* r = PQgetResult(conn_))
            PQclear(r);
        retry_after_ = Clock::now() + kRetryPause;
        was_lost_ = true; // no new connection before the pause
    }
    return in_time;
}

Error Connection::no_answer(std::string_view doing) const {
    if (in_flight_.abandoned())
        return Error{
            ErrorKind::Io,
            tr("the session is ending: the rights store %1 is no longer waited for", {location_})};
    std::string message =
        tr("the rights store %1 did not answer within %2 s",
           {location_, std::to_string((options_.statement_timeout_ms + 999) / 1000)});
    if (!doing.empty())
        message = tr("%1 while %2", {message, tr(std::string(doing).c_str())});
    return Error{ErrorKind::TimedOut,
                 message + "; " + tr("check the network and that the server is running")};
}

Result<PgResult> Connection::results(std::string_view doing, int statements) {
    // The server's statement_timeout answers first while the server is
    // there (for each statement of a script); this limit, a little later,
    // holds when it is not (a cut network, a stopped server process).
    if (!await(Clock::now() +
               std::chrono::milliseconds(options_.statement_timeout_ms) * statements +
               kAnswerGrace))
        return no_answer(doing);
    // Every result of what was sent is taken; the first failure decides.
    std::optional<Error> failed;
    pg_result* last = nullptr;
    while (pg_result* r = PQgetResult(conn_)) {
        auto status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !failed)
            failed = error(r, doing);
        PQclear(last);
        last = r;
    }
    if (failed) {
        PQclear(last);
        return *failed;
    }
    if (!last)
        return error(nullptr, doing);
    return PgResult(last);
}

Error Connection::unexpected(std::string_view doing) const {
    return Error{ErrorKind::Io,
                 tr("%1 while %2", {tr("unexpected answer from the rights store %1", {location_}),
                                    tr(std::string(doing).c_str())})};
}

Result<PgResult> Connection::run(const char* sql,
                                 const std::vector<std::optional<std::string>>& params,
                                 std::string_view doing) {
    std::lock_guard lock(mutex_);
    if (!transaction_open_)
        KESTO_TRY(ensure_connected());
    KESTO_TRY_ASSIGN(auto name, prepared(sql, doing));
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    if (!PQsendQueryPrepared(conn_, name->c_str(), static_cast<int>(values.size()), values.data(),
                             nullptr, nullptr, 0))
        return error(nullptr, doing);
    return results(doing);
}

Result<const std::string*> Connection::prepared(const char* sql, std::string_view doing) {
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
        std::string name = "k" + std::to_string(next_name_++);
        if (!PQsendPrepare(conn_, name.c_str(), sql, 0, nullptr))
            return error(nullptr, doing);
        KESTO_TRY(results(doing));
        it = prepared_.emplace(sql, std::move(name)).first;
    }
    return &it->second;
}

Result<std::vector<PgResult>> Connection::run_together(const std::vector<Query>& queries,
                                                       std::string_view doing) {
    std::lock_guard lock(mutex_);
    if (!transaction_open_)
        KESTO_TRY(ensure_connected());
    std::vector<const std::string*> names;
    names.reserve(queries.size());
    for (const auto& q : queries) {
        KESTO_TRY_ASSIGN(auto name, prepared(q.statement.sql_, doing));
        names.push_back(name);
    }
    if (PQenterPipelineMode(conn_) != 1)
        return error(nullptr, doing);
    bool sent = true;
    std::vector<const char*> values;
    for (std::size_t i = 0; i < queries.size() && sent; ++i) {
        values.clear();
        for (const auto& p : queries[i].statement.params_)
            values.push_back(p ? p->c_str() : nullptr);
        sent = PQsendQueryPrepared(conn_, names[i]->c_str(), static_cast<int>(values.size()),
                                   values.data(), nullptr, nullptr, 0) == 1;
    }
    sent = sent && PQpipelineSync(conn_) == 1;
    std::vector<PgResult> results;
    results.reserve(queries.size());
    std::optional<Error> failure;
    if (!sent)
        failure = error(nullptr, doing);
    // As for one statement: the server's statement_timeout first, this
    // limit when the server is not there.
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(options_.statement_timeout_ms) + kAnswerGrace;
    bool in_time = true;
    // Each query's result, then the null that ends it; a query after a
    // failed one is not run (PGRES_PIPELINE_ABORTED).
    for (std::size_t i = 0; i < queries.size() && !failure; ++i) {
        if (!(in_time = await(deadline)))
            break;
        pg_result* raw = PQgetResult(conn_);
        if (PQresultStatus(raw) == PGRES_TUPLES_OK) {
            PgResult r(raw);
            if (r.fits(queries[i].columns))
                results.push_back(std::move(r));
            else
                failure = unexpected(doing);
        } else {
            failure = error(raw, doing);
            PQclear(raw);
        }
        while (pg_result* rest = PQgetResult(conn_))
            PQclear(rest);
    }
    // What is left up to the sync (the queries skipped after a failure),
    // unless the connection went.
    for (std::size_t left = 2 * queries.size() + 2; sent && in_time && left > 0; --left) {
        if (!(in_time = await(deadline)))
            break;
        pg_result* r = PQgetResult(conn_);
        if (!r) {
            if (PQstatus(conn_) != CONNECTION_OK)
                break;
            continue;
        }
        bool synced = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (synced)
            break;
    }
    if (PQexitPipelineMode(conn_) != 1 && in_time) {
        // Results still owed on a live connection: it cannot serve as it
        // is, so it is ended and made again by a later statement.
        ::shutdown(PQsocket(conn_), SHUT_RDWR);
        PQconsumeInput(conn_);
        if (!failure)
            failure = error(nullptr, doing);
    }
    if (!in_time)
        return no_answer(doing);
    if (failure)
        return *failure;
    return results;
}

Status Connection::exec(const char* sql) {
    std::lock_guard lock(mutex_);
    if (!transaction_open_)
        if (auto s = ensure_connected(); !s)
            return s;
    if (!PQsendQuery(conn_, sql))
        return error(nullptr, "");
    // A script (the schema's) has its statements' limits one after another.
    KESTO_TRY(results("", 1 + static_cast<int>(std::count(sql, sql + std::strlen(sql), ';'))));
    return {};
}

Status Connection::transaction(const std::function<Status()>& body) {
    // Held until the transaction ends, so statements of other threads wait and cannot slip into
    // it. It has to be recursive, since body and exec lock it again on this thread.
    std::lock_guard lock(mutex_);
    // A nested call joins the open transaction: it neither commits nor rolls back, and its status
    // goes to the outer body, which decides.
    if (transaction_open_)
        return body();
    // Sent while the flag is still down, so a lost connection can be made again here, before
    // anything is written. The flag stays up through COMMIT and ROLLBACK, which would mean nothing
    // on a new connection.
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
    platform::wipe_string(clear);
    if (!made)
        return Error{ErrorKind::Io, tr("cannot make the password's verifier (%1)",
                                       {first_line(PQerrorMessage(conn_))})};
    std::string out(made);
    PQfreemem(made);
    return out;
}

} // namespace rights::detail
