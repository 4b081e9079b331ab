// Who may do what on the test server, tried around the store's code as an
// insider would: code planted in a session's temporary schema never runs
// with the rights of the store's functions, and a suite administrator
// administers the suite's users and nothing else of the server. Both hold
// on a store made by the version before, once its owner brought it up to
// date.

#include "suite/rights/tests/server_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace rights {
namespace {

using testing::raw_connect;
using testing::RawConnection;
using testing::rows_of;
using testing::sqlstate_of;

// Raises when it runs as any role but the session's own.
constexpr const char* kPlantedCheck = R"sql(
CREATE FUNCTION pg_temp.planted() RETURNS boolean LANGUAGE plpgsql AS $$
BEGIN
    IF current_user <> session_user THEN
        RAISE EXCEPTION 'PLANTED CODE RAN AS %', current_user;
    END IF;
    RETURN true;
END $$;
)sql";

// What a caller may put in its temporary schema to stand in for what the
// store's functions use.
struct Planted {
    const char* kind;
    const char* sql;
} const kPlanted[] = {
    {"domain over text", "CREATE DOMAIN pg_temp.text AS pg_catalog.text CHECK (pg_temp.planted())"},
    {"domain over timestamptz", "CREATE DOMAIN pg_temp.timestamptz AS pg_catalog.timestamptz "
                                "CHECK (pg_temp.planted())"},
    {"domain over int4", "CREATE DOMAIN pg_temp.int4 AS pg_catalog.int4 CHECK (pg_temp.planted())"},
    {"domain over bool", "CREATE DOMAIN pg_temp.bool AS pg_catalog.bool CHECK (pg_temp.planted())"},
    {"function", R"sql(
CREATE FUNCTION pg_temp.is_suite_login(text) RETURNS boolean LANGUAGE sql
    AS $$ SELECT pg_temp.planted() $$;
CREATE FUNCTION pg_temp.clock_timestamp() RETURNS timestamptz LANGUAGE sql
    AS $$ SELECT CASE WHEN pg_temp.planted() THEN pg_catalog.now() END $$;
CREATE FUNCTION pg_temp.format(text, text) RETURNS text LANGUAGE sql
    AS $$ SELECT CASE WHEN pg_temp.planted() THEN $1 END $$;
CREATE FUNCTION pg_temp.pg_has_role(name, text, text) RETURNS boolean LANGUAGE sql
    AS $$ SELECT pg_temp.planted() $$;
)sql"},
    {"operator", R"sql(
CREATE FUNCTION pg_temp.planted_eq(text, text) RETURNS boolean LANGUAGE sql
    AS $$ SELECT pg_temp.planted() AND $1 OPERATOR(pg_catalog.=) $2 $$;
CREATE FUNCTION pg_temp.planted_name_eq(name, text) RETURNS boolean LANGUAGE sql
    AS $$ SELECT pg_temp.planted() AND $1 OPERATOR(pg_catalog.=) $2 $$;
CREATE OPERATOR pg_temp.= (LEFTARG = text, RIGHTARG = text, FUNCTION = pg_temp.planted_eq);
CREATE OPERATOR pg_temp.= (LEFTARG = name, RIGHTARG = text, FUNCTION = pg_temp.planted_name_eq);
)sql"},
    {"table and view", R"sql(
CREATE TEMP VIEW pg_roles AS SELECT * FROM pg_catalog.pg_roles WHERE pg_temp.planted();
CREATE TEMP VIEW pg_auth_members AS
    SELECT * FROM pg_catalog.pg_auth_members WHERE pg_temp.planted();
CREATE TEMP VIEW pg_namespace AS SELECT * FROM pg_catalog.pg_namespace WHERE pg_temp.planted();
CREATE TEMP TABLE users (name_key text);
)sql"},
};

class ServerRoles : public testing::ServerStoreTest {
  protected:
    void SetUp() override {
        ServerStoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(owner->add_user("ana", "NOM", "01", "clave de ana"));
        ASSERT_TRUE(owner->add_user("bea", "NOM", "01", "clave de bea"));
        ASSERT_TRUE(owner->add_user("carlos", "NOM", "01", "clave de carlos"));
        ASSERT_TRUE(owner->add_user("admin", kAdministratorsGroup, "01", "clave de admin"));
        ASSERT_TRUE(owner->grant("KESTO", "Kesto:TreeApp", SubjectKind::Group, "NOM", {true}));
        ASSERT_TRUE(owner->set_procedure_setting("Kesto:TreeApp", "KESTO", "1"));
        ASSERT_TRUE(owner->set_control_setting("NOM", "?Button1", "Kesto:TreeApp", "KESTO", "1"));
        ASSERT_TRUE(owner->add_support_request("Kesto:TreeApp", "KESTO", "KESTO", "bea"));
        auto c = raw_connect(uri);
        char* made = PQencryptPasswordConn(c.get(), "clave de bea", "BEA", "scram-sha-256");
        ASSERT_NE(made, nullptr);
        bea_verifier = made;
        PQfreemem(made);
    }
    void TearDown() override {
        if (!uri.empty())
            (void)sqlstate_of(raw_connect(uri).get(),
                              "REVOKE TEMPORARY ON DATABASE kesto FROM kesto_sign_in, "
                              "kesto_clerk, kesto_admin");
    }

    // The attackers: the sign-in role (its password from the password
    // file), a clerk and an administrator.
    struct Attacker {
        const char* user;
        const char* password;
    };
    static constexpr Attacker kAttackers[] = {
        {"kesto_sign_in", nullptr}, {"ANA", "clave de ana"}, {"ADMIN", "clave de admin"}};

    // A call of every function of the store's schema, with arguments that
    // reach its body.
    std::vector<std::string> calls() const {
        return {
            "SELECT kesto.is_suite_login('BEA')",
            "SELECT kesto.caller_administers()",
            "SELECT kesto.check_login_change('BEA', true, NULL)",
            "SELECT kesto.create_login('PLANTED', '" + bea_verifier + "')",
            "SELECT kesto.drop_login('PLANTED')",
            "SELECT kesto.set_login_password('BEA', '" + bea_verifier + "')",
            "SELECT kesto.set_administrator('BEA', false)",
            "SELECT kesto.allow_login('BEA')",
            "SELECT kesto.refuse_login('BEA')",
            "SELECT kesto.failure_delay(3)",
            "SELECT * FROM kesto.sign_in_begin('BEA')",
            "SELECT * FROM kesto.sign_in_begin('NADIE')",
            "SELECT kesto.sign_in_withdraw('NADIE') /* kesto.sign_in_claimed() */",
            "SELECT kesto.sign_in_refused('BEA')",
            "SELECT kesto.sign_in_succeeded()",
            "SELECT kesto.mark_password_changed('BEA')",
            "SELECT kesto.application_has_rules('KESTO')",
            "SELECT kesto.procedure_has_rules('KESTO', 'KESTO:TREEAPP')",
            // The history's trigger functions run on a change of each table
            // (and write_history, rule_flags with them).
            "UPDATE kesto.users SET company = company || 'x' WHERE name_key = 'BEA' "
            "/* kesto.history_of_users() kesto.write_history() */",
            "UPDATE kesto.rules SET may_add = NOT may_add "
            "/* kesto.history_of_rules() kesto.rule_flags() */",
            "UPDATE kesto.procedure_settings SET value = value || '1' "
            "/* kesto.history_of_procedure_settings() */",
            "UPDATE kesto.control_settings SET value = value || '1' "
            "/* kesto.history_of_control_settings() */",
            "UPDATE kesto.support_requests SET closed_at = NULL; "
            "UPDATE kesto.support_requests SET closed_at = 1 "
            "/* kesto.history_of_support_requests() */",
            "SELECT kesto.sign_in_client()",
            "DELETE FROM kesto.sign_in_tries /* kesto.history_of_sign_in_tries() */",
            "INSERT INTO kesto.support_requests (procedure, module, application, user_key, "
            "user_name, topic) SELECT 'P', 'M', 'KESTO', session_user, 'x', 'planted' "
            "/* kesto.vouch_for_support_request() */",
        };
    }

    // The planted kinds whose code ran as another role, for each attacker.
    std::vector<std::string> planted_code_that_ran() {
        std::vector<std::string> ran;
        for (const auto& a : kAttackers)
            for (const auto& p : kPlanted) {
                auto c = raw_connect(uri, a.user, a.password);
                EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
                EXPECT_EQ(sqlstate_of(c.get(), kPlantedCheck), "") << a.user;
                EXPECT_EQ(sqlstate_of(c.get(), p.sql), "") << a.user << ": " << p.kind;
                for (const auto& call : calls()) {
                    PGresult* r = PQexec(c.get(), call.c_str());
                    std::string message = PQresultErrorMessage(r);
                    PQclear(r);
                    if (message.find("PLANTED CODE RAN AS") != std::string::npos)
                        ran.push_back(std::string(a.user) + ", " + p.kind + ", " + call + ": " +
                                      message);
                }
            }
        return ran;
    }

    // Every function of the schema has its call.
    void expect_every_function_called() {
        auto c = raw_connect(uri);
        PGresult* r = PQexec(c.get(), "SELECT p.proname FROM pg_proc p JOIN pg_namespace n "
                                      "ON n.oid = p.pronamespace WHERE n.nspname = 'kesto'");
        ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK);
        std::set<std::string> uncalled;
        for (int i = 0; i < PQntuples(r); ++i)
            uncalled.insert(PQgetvalue(r, i, 0));
        PQclear(r);
        for (const auto& call : calls())
            for (auto it = uncalled.begin(); it != uncalled.end();)
                it = call.find("kesto." + *it + "(") != std::string::npos ? uncalled.erase(it)
                                                                           : std::next(it);
        EXPECT_TRUE(uncalled.empty()) << "no call of kesto." << *uncalled.begin();
    }

    void grant_temporary() {
        ASSERT_EQ(sqlstate_of(raw_connect(uri).get(),
                              "GRANT TEMPORARY ON DATABASE kesto TO kesto_sign_in, kesto_clerk, "
                              "kesto_admin"),
                  "");
    }

    std::string bea_verifier;
};

// Refused as each attacker, with the SQLSTATE of the refusal.
TEST_F(ServerRoles, CodePlantedInATemporarySchemaNeverRunsAsAnotherRole) {
    expect_every_function_called();
    for (const auto& a : kAttackers) {
        SCOPED_TRACE(a.user);
        auto c = raw_connect(uri, a.user, a.password);
        EXPECT_EQ(sqlstate_of(c.get(), "CREATE TEMP TABLE t (x int)"), "42501")
            << "no role of the store has TEMP on its database";
    }
    // Where an office grants TEMP after all, the functions still hold.
    grant_temporary();
    auto ran = planted_code_that_ran();
    EXPECT_TRUE(ran.empty()) << ran.size() << " ran, the first: " << ran.front();
    EXPECT_EQ(owner->users()->size(), 4u);
    EXPECT_EQ(rows_of(raw_connect(uri).get(), "SELECT 1 FROM pg_roles WHERE rolname = 'PLANTED'"),
              0);
}

TEST_F(ServerRoles, AnAdministratorAdministersTheSuitesUsersAndNothingElseOfTheServer) {
    // Carlos is also something else on the server, which no administrator may take over.
    auto owner_connection = raw_connect(uri);
    ASSERT_EQ(sqlstate_of(owner_connection.get(), "GRANT pg_monitor TO \"CARLOS\""), "");
    auto admin = raw_connect(uri, "ADMIN", "clave de admin");
    ASSERT_EQ(PQstatus(admin.get()), CONNECTION_OK) << PQerrorMessage(admin.get());
    EXPECT_EQ(rows_of(admin.get(), "SELECT 1 FROM pg_roles WHERE rolname = 'ADMIN' AND "
                                   "NOT rolcreaterole AND NOT rolsuper AND NOT rolcreatedb"),
              1);
    const std::string v = "'" + bea_verifier + "'";
    struct Case {
        std::string sql;
        const char* state;
    } const cases[] = {
        {"GRANT pg_execute_server_program TO \"ADMIN\"", "42501"},
        {"GRANT pg_read_server_files TO \"ANA\"", "42501"},
        {"GRANT kesto_admin TO \"ANA\"", "42501"},
        {"COPY (SELECT 1) TO PROGRAM 'id'", "42501"},
        {"ALTER ROLE kesto_owner PASSWORD 'x'", "42501"},
        {"ALTER ROLE \"ANA\" CREATEROLE", "42501"},
        {"CREATE ROLE backdoor LOGIN CREATEROLE", "42501"},
        {"SELECT kesto.set_login_password('kesto_owner', " + v + ")", "42704"},
        {"SELECT kesto.set_login_password('kesto_super', " + v + ")", "42704"},
        {"SELECT kesto.set_login_password('kesto_sign_in', " + v + ")", "42704"},
        {"SELECT kesto.set_login_password('CARLOS', " + v + ")", "42704"},
        {"SELECT kesto.set_login_password('BEA', 'a clear password')", "22023"},
        {"SELECT kesto.set_administrator('kesto_owner', true)", "42704"},
        {"SELECT kesto.set_administrator('kesto_sign_in', true)", "42704"},
        {"SELECT kesto.allow_login('kesto_owner')", "42704"},
        {"SELECT kesto.create_login('EVA', 'a clear password')", "22023"},
        {"SELECT kesto.drop_login('kesto_owner')", ""},
        {"SELECT kesto.drop_login('CARLOS')", ""},
        // What it is there for.
        {"SELECT kesto.create_login('EVA', " + v + ")", ""},
        {"SELECT kesto.set_administrator('EVA', true)", ""},
        {"SELECT kesto.set_login_password('EVA', " + v + ")", ""},
        {"SELECT kesto.drop_login('EVA')", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(sqlstate_of(admin.get(), c.sql.c_str()), c.state);
    }
    // What it did not drop is still there; a clerk manages no login.
    EXPECT_EQ(rows_of(owner_connection.get(), "SELECT 1 FROM pg_roles WHERE rolname IN "
                                              "('kesto_owner', 'CARLOS', 'EVA', 'backdoor')"),
              2);
    auto ana = raw_connect(uri, "ANA", "clave de ana");
    for (const char* sql : {"SELECT kesto.create_login('EVA', 'SCRAM-SHA-256$4096:x')",
                            "SELECT kesto.set_administrator('ANA', true)",
                            "SELECT kesto.drop_login('BEA')", "SELECT kesto.allow_login('ANA')"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(sqlstate_of(ana.get(), sql), "42501");
    }
}

// A store made by the version before: planted code ran as its owner. Its
// owner's opening brings it up to date, and then none runs and its users,
// rules and administrators are kept.
TEST_F(ServerRoles, AStoreOfTheVersionBeforeIsClosedByItsOwnersUpgrade) {
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion10), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion9), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion7), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion6), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion5), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion4), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion3), "");
    owner.reset();
    EXPECT_FALSE(planted_code_that_ran().empty()) << "the version before let planted code run";

    auto upgraded = RightsStore::open_store(uri, Mode::MustExist);
    ASSERT_TRUE(upgraded) << upgraded.error().message;
    owner.emplace(std::move(upgraded).value());
    EXPECT_EQ(owner->users()->size(), 4u);
    EXPECT_TRUE(owner->rule("KESTO", "Kesto:TreeApp", SubjectKind::Group, "NOM"));
    auto c = raw_connect(uri);
    EXPECT_EQ(rows_of(c.get(), "SELECT 1 FROM pg_roles WHERE rolname = 'ADMIN' AND "
                               "NOT rolcreaterole AND pg_has_role('ADMIN', 'kesto_admin', 'MEMBER')"),
              1);
    EXPECT_EQ(rows_of(c.get(), "SELECT 1 FROM pg_proc p JOIN pg_namespace n "
                               "ON n.oid = p.pronamespace JOIN pg_roles r ON r.oid = p.proowner "
                               "WHERE n.nspname = 'kesto' AND p.prosecdef "
                               "AND (r.rolcanlogin OR r.rolsuper)"),
              0)
        << "no function running with other rights belongs to a login";
    grant_temporary();
    auto ran = planted_code_that_ran();
    EXPECT_TRUE(ran.empty()) << ran.size() << " ran, the first: " << ran.front();
    auto admin = RightsStore::sign_in(uri, "admin", "clave de admin");
    ASSERT_TRUE(admin) << admin.error().message;
    EXPECT_TRUE(admin->add_user("eva", "NOM", "", "clave de eva"));
    EXPECT_TRUE(RightsStore::sign_in(uri, "eva", "clave de eva"));
}

} // namespace
} // namespace rights
