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

// The URI of the owner's database on the test server, on 127.0.0.1 with
// TLS as an office's ("uri") or on its Unix socket ("socket_uri"); "" when
// the tests run without one ($KESTO_TEST_PG names the fixture's state
// folder). The owner's
// password comes from the fixture's password file, as libpq finds it.
inline std::string test_server_uri(const char* file = "uri") {
    const char* state = std::getenv("KESTO_TEST_PG");
    if (!state || !*state)
        return "";
    std::ifstream in(std::string(state) + "/" + file);
    std::string uri;
    std::getline(in, uri);
    if (!uri.empty()) {
        setenv("PGPASSFILE", (std::string(state) + "/pgpass").c_str(), 0);
        // The CA that signed the server's certificate, as each workstation keeps it.
        setenv("PGSSLROOTCERT", (std::string(state) + "/root.crt").c_str(), 0);
    }
    return uri;
}

// The test server's port on 127.0.0.1; 0 without one.
inline int test_server_port() {
    auto port = test_server_uri("port");
    return port.empty() ? 0 : std::stoi(port);
}

// URI (the test server's "uri", or a URI of the same shape) through PORT of
// 127.0.0.1 instead, as through a relay (tests/support/tcp_relay.h).
inline std::string through_port(const std::string& uri, int port) {
    const std::string host = "@127.0.0.1:";
    auto at = uri.find(host) + host.size();
    return uri.substr(0, at) + std::to_string(port) + uri.substr(uri.find('/', at));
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

// Runs sql on the test server as its superuser; "" or the failure's message.
inline std::string as_superuser(const std::string& uri, const char* sql) {
    auto c = raw_connect(uri, "kesto_super"); // its password from the password file
    if (PQstatus(c.get()) != CONNECTION_OK)
        return PQerrorMessage(c.get());
    PGresult* r = PQexec(c.get(), sql);
    auto status = PQresultStatus(r);
    std::string message =
        status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ? "" : PQresultErrorMessage(r);
    PQclear(r);
    return message;
}

// Turns the store into one of version 10: no functions for what a refusal
// without a rule says.
inline constexpr const char* kBackToVersion10 = R"sql(
DROP FUNCTION kesto.application_has_rules(text), kesto.procedure_has_rules(text, text);
UPDATE kesto.store_info SET version = 10;
)sql";

// Turns the store into one of version 9: claimed tries cannot be withdrawn.
inline constexpr const char* kBackToVersion9 = R"sql(
DROP FUNCTION kesto.sign_in_withdraw(text);
DROP TRIGGER claimed ON kesto.sign_in_tries;
DROP FUNCTION kesto.sign_in_claimed();
ALTER TABLE kesto.sign_in_tries DROP COLUMN claimed_by, DROP COLUMN failure_before;
UPDATE kesto.store_info SET version = 9;
)sql";

// Turns the store into one of version 7: no index of users by group,
// support requests as clerks wrote them.
inline constexpr const char* kBackToVersion7 = R"sql(
DROP INDEX kesto.users_by_group;
DROP TRIGGER vouch ON kesto.support_requests;
DROP FUNCTION kesto.vouch_for_support_request();
ALTER TABLE kesto.support_requests DROP CONSTRAINT support_topic,
    DROP CONSTRAINT support_comment;
DROP POLICY clerk_comments_own_requests ON kesto.support_requests;
CREATE POLICY clerk_comments_own_requests ON kesto.support_requests FOR UPDATE TO kesto_clerk
    USING (user_key = session_user::text AND closed_at IS NULL)
    WITH CHECK (user_key = session_user::text AND closed_at IS NULL);
UPDATE kesto.store_info SET version = 7;
)sql";

// Takes a store of the current schema back to version 6 (as a superuser):
// no scripts with support requests.
inline constexpr const char* kBackToVersion6 = R"sql(
REVOKE UPDATE (script) ON kesto.support_requests FROM kesto_clerk;
ALTER TABLE kesto.support_requests DROP COLUMN script;
UPDATE kesto.store_info SET version = 6;
)sql";

// Takes a store of version 5 back to version 4 (as a superuser): no history.
inline constexpr const char* kBackToVersion4 = R"sql(
DROP FUNCTION kesto.history_of_users(), kesto.history_of_rules(),
    kesto.history_of_procedure_settings(), kesto.history_of_control_settings(),
    kesto.history_of_support_requests() CASCADE;
DROP FUNCTION kesto.write_history(text, text, text, text, text, text, smallint, text, text, text,
    text, text, text, text), kesto.rule_flags(kesto.rules), kesto.mark_password_changed(text);
DROP TABLE kesto.history;
ALTER TABLE kesto.users DROP COLUMN password_changed_at;
REVOKE SELECT (name) ON kesto.users FROM kesto_functions;
UPDATE kesto.store_info SET version = 4;
)sql";

// Turns the store into one of version 5: failed sign-ins counted in the
// users' rows, with version 4's functions.
inline constexpr const char* kBackToVersion5 = R"sql(
DROP TABLE kesto.sign_in_tries;
DROP FUNCTION kesto.sign_in_client(), kesto.history_of_sign_in_tries();
ALTER ROLE kesto_sign_in RESET ALL;
ALTER TABLE kesto.users ADD COLUMN failed_sign_ins integer NOT NULL DEFAULT 0,
                        ADD COLUMN last_failed_sign_in timestamptz;
CREATE FUNCTION kesto.refuse_login(role_name text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF kesto.is_suite_login(role_name)
       AND (SELECT u.failed_sign_ins FROM kesto.users AS u WHERE u.name_key = role_name) >= 100
       AND (SELECT r.rolcanlogin FROM pg_catalog.pg_roles AS r WHERE r.rolname = role_name) THEN
        EXECUTE pg_catalog.format('ALTER ROLE %I NOLOGIN', role_name);
    END IF;
END $$;
CREATE FUNCTION kesto.sign_in_refused(role_name text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM kesto.refuse_login(role_name);
END $$;
CREATE OR REPLACE FUNCTION kesto.sign_in_succeeded() RETURNS void
    LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
    AS $$ UPDATE kesto.users SET failed_sign_ins = 0, last_failed_sign_in = NULL
          WHERE name_key = CAST(session_user AS pg_catalog.text) $$;
ALTER FUNCTION kesto.refuse_login(text) OWNER TO kesto_logins;
ALTER FUNCTION kesto.sign_in_refused(text) OWNER TO kesto_functions;
REVOKE ALL ON FUNCTION kesto.refuse_login(text), kesto.sign_in_refused(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kesto.refuse_login(text) TO kesto_functions;
GRANT EXECUTE ON FUNCTION kesto.sign_in_refused(text) TO kesto_sign_in;
GRANT SELECT (name_key, failed_sign_ins, last_failed_sign_in),
    UPDATE (failed_sign_ins, last_failed_sign_in) ON kesto.users TO kesto_functions;
GRANT SELECT (name_key, failed_sign_ins) ON kesto.users TO kesto_logins;
UPDATE kesto.store_info SET version = 5;
)sql";

// Turns the store on the test server into one as the version before made it
// in everything that version did differently: its functions the owner's,
// those that run with other rights fixing only pg_catalog in their path
// (which leaves the caller's temporary schema first), its administrators
// with CREATEROLE and TEMP on the database for everyone. The claim of a
// sign-in is that version's own.
inline constexpr const char* kBackToVersion3 = R"sql(
CREATE OR REPLACE FUNCTION kesto.sign_in_begin(role_name text, OUT state text, OUT failures integer,
                                               OUT wait_ms bigint)
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
    counted integer;
    last_failure timestamptz;
    due timestamptz;
BEGIN
    failures := 0;
    wait_ms := 0;
    SELECT u.failed_sign_ins, u.last_failed_sign_in INTO counted, last_failure
        FROM kesto.users AS u WHERE u.name_key = role_name FOR UPDATE;
    IF NOT FOUND OR NOT kesto.is_suite_login(role_name) THEN
        state := 'unknown';
        RETURN;
    END IF;
    failures := counted;
    IF counted >= 100 THEN
        PERFORM kesto.refuse_login(role_name);
        state := 'locked';
        RETURN;
    END IF;
    due := last_failure + make_interval(secs => kesto.failure_delay(counted));
    IF due > clock_timestamp() THEN
        state := 'wait';
        wait_ms := ceil(extract(epoch FROM due - clock_timestamp()) * 1000)::bigint;
        RETURN;
    END IF;
    UPDATE kesto.users SET failed_sign_ins = counted + 1, last_failed_sign_in = clock_timestamp()
        WHERE name_key = role_name;
    failures := counted + 1;
    state := 'claimed';
END $$;
ALTER FUNCTION kesto.create_login(text, text) OWNER TO kesto_owner;
ALTER FUNCTION kesto.set_login_password(text, text) OWNER TO kesto_owner;
ALTER FUNCTION kesto.set_administrator(text, boolean) OWNER TO kesto_owner;
ALTER FUNCTION kesto.drop_login(text) OWNER TO kesto_owner;
ALTER FUNCTION kesto.allow_login(text) OWNER TO kesto_owner;
ALTER FUNCTION kesto.refuse_login(text) OWNER TO kesto_owner;
ALTER FUNCTION kesto.sign_in_begin(text) OWNER TO kesto_owner;
ALTER FUNCTION kesto.sign_in_refused(text) OWNER TO kesto_owner;
ALTER FUNCTION kesto.sign_in_succeeded() OWNER TO kesto_owner;
ALTER FUNCTION kesto.create_login(text, text) SECURITY INVOKER;
ALTER FUNCTION kesto.set_login_password(text, text) SECURITY INVOKER;
ALTER FUNCTION kesto.set_administrator(text, boolean) SECURITY INVOKER;
ALTER FUNCTION kesto.drop_login(text) SECURITY INVOKER;
ALTER FUNCTION kesto.allow_login(text) SECURITY INVOKER;
ALTER FUNCTION kesto.refuse_login(text) SECURITY INVOKER;
ALTER FUNCTION kesto.sign_in_begin(text) SET search_path = pg_catalog;
ALTER FUNCTION kesto.sign_in_refused(text) SET search_path = pg_catalog;
ALTER FUNCTION kesto.sign_in_succeeded() SET search_path = pg_catalog;
ALTER FUNCTION kesto.refuse_login(text) SET search_path = pg_catalog;
ALTER FUNCTION kesto.is_suite_login(text) SET search_path = pg_catalog;
GRANT EXECUTE ON FUNCTION kesto.create_login(text, text), kesto.set_login_password(text, text),
    kesto.set_administrator(text, boolean), kesto.drop_login(text), kesto.allow_login(text)
    TO PUBLIC;
GRANT EXECUTE ON FUNCTION kesto.sign_in_begin(text), kesto.sign_in_refused(text) TO kesto_clerk;
GRANT EXECUTE ON FUNCTION kesto.sign_in_succeeded() TO kesto_clerk;
DROP POLICY store_functions ON kesto.users;
REVOKE ALL ON kesto.users FROM kesto_functions, kesto_logins;
REVOKE ALL ON SCHEMA kesto FROM kesto_functions, kesto_logins;
GRANT TEMPORARY ON DATABASE kesto TO PUBLIC;
DO $$
DECLARE r record;
BEGIN
    FOR r IN SELECT m.rolname FROM pg_roles m JOIN pg_auth_members a ON a.member = m.oid
             JOIN pg_roles g ON g.oid = a.roleid WHERE g.rolname = 'kesto_admin' LOOP
        EXECUTE format('ALTER ROLE %I CREATEROLE', r.rolname);
    END LOOP;
END
$$;
UPDATE kesto.store_info SET version = 3;
)sql";

// Stops ("halt") or starts again ("resume") the test server, as a server
// that goes away and comes back, begins a shutdown that lets the open
// sessions go on ("shutdown", ended by "halt"), or puts a line first in its pg_hba.conf
// ("hba", LINE; without LINE the file is as it was); true when it did.
inline bool server_control(const char* action, const char* line = nullptr) {
    const char* state = std::getenv("KESTO_TEST_PG");
    if (!state)
        return false;
    std::ifstream in(std::string(state) + "/control");
    std::string program;
    std::getline(in, program);
    if (program.empty())
        return false;
    std::string state_dir = state;
    char* argv[] = {program.data(), const_cast<char*>(action), state_dir.data(),
                    const_cast<char*>(line), nullptr};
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
