#pragma once
// The PostgreSQL server the tests share (tests/pg/pg_server, started by the
// CTest fixture pg_server): its URI, a way to empty its store between tests,
// and raw libpq connections for tests that go around the store's own code.

#include <libpq-fe.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace rights::testing {

// Where a store test keeps its store.
enum class Backend { File, Server };

inline std::string backend_name(Backend b) {
    return b == Backend::File ? "File" : "Server";
}
inline void PrintTo(Backend b, std::ostream* out) {
    *out << backend_name(b);
}

// The URI of the owner's database on the test server, "" when the tests run
// without one ($KESTO_TEST_PG names the fixture's state folder). The owner's
// password comes from the fixture's password file, as libpq finds it.
inline std::string test_server_uri() {
    const char* state = std::getenv("KESTO_TEST_PG");
    if (!state || !*state)
        return "";
    std::ifstream in(std::string(state) + "/uri");
    std::string uri;
    std::getline(in, uri);
    if (!uri.empty())
        setenv("PGPASSFILE", (std::string(state) + "/pgpass").c_str(), 0);
    return uri;
}

struct ConnectionDeleter {
    void operator()(PGconn* c) const { PQfinish(c); }
};
using RawConnection = std::unique_ptr<PGconn, ConnectionDeleter>;

// A connection of our own to uri, as user (with password) when given.
inline RawConnection raw_connect(const std::string& uri, const char* user = nullptr,
                                 const char* password = nullptr) {
    const char* keys[] = {"dbname", "user", "password", nullptr};
    const char* values[] = {uri.c_str(), user, password, nullptr};
    return RawConnection(PQconnectdbParams(keys, values, 1));
}

// Runs sql on c; the SQLSTATE of its failure, or "" when it succeeded.
inline std::string sqlstate_of(PGconn* c, const char* sql) {
    PGresult* r = PQexec(c, sql);
    auto status = PQresultStatus(r);
    std::string state;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        state = s ? s : "?";
    }
    PQclear(r);
    return state;
}

// Number of rows sql returns on c, -1 when it fails.
inline int rows_of(PGconn* c, const char* sql) {
    PGresult* r = PQexec(c, sql);
    int n = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : -1;
    PQclear(r);
    return n;
}

// Stops ("halt") or starts again ("resume") the test server, as a server
// that goes away and comes back; true when it did.
inline bool server_control(const char* action) {
    const char* state = std::getenv("KESTO_TEST_PG");
    if (!state)
        return false;
    std::ifstream in(std::string(state) + "/control");
    std::string program;
    std::getline(in, program);
    if (program.empty())
        return false;
    std::string state_dir = state;
    char* argv[] = {program.data(), const_cast<char*>(action), state_dir.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Empties the server for the next test: the store's schema and every login
// of a suite user go.
inline bool reset_server_store(const std::string& uri) {
    auto c = raw_connect(uri);
    if (PQstatus(c.get()) != CONNECTION_OK)
        return false;
    return sqlstate_of(c.get(), "DROP SCHEMA IF EXISTS kesto CASCADE").empty() &&
           sqlstate_of(c.get(), R"sql(
DO $$
DECLARE r record;
BEGIN
    FOR r IN SELECT m.rolname FROM pg_roles m
             JOIN pg_auth_members a ON a.member = m.oid
             JOIN pg_roles g ON g.oid = a.roleid
             WHERE g.rolname = 'kesto_clerk' LOOP
        EXECUTE format('DROP ROLE %I', r.rolname);
    END LOOP;
END
$$)sql")
               .empty();
}

} // namespace rights::testing
