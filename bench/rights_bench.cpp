// verify() (the access check behind O_VERIFI) and the two setting lookups on
// a store of 10^4 users in 100 groups and 10^5 rules: 5 * 10^4 group rules
// and 5 * 10^4 user rules over 1000 procedures. Goal: a median under 20 us
// per verify.
//
// Opening that store (a connection of its own, made and closed, with no
// other connection open) beside opening a store that holds one user and one
// rule. Goal: a median under 2 ms.
//
// The same store on a PostgreSQL server of the benchmark's own (started with
// tests/pg/pg_server, reached through its Unix socket) beside it in the same
// run, and one opening of the tree window (its eight access checks) on each:
// on the server through a clerk's own connection, under row-level security.
// Goal: an opening under 2 ms on the server, within 10x of the file's.
// Beside them the floor of an opening on the server: eight round trips of a
// prepared statement that reads no table, on a connection of the clerk's own.

#include "suite/rights/rights_store.h"
#include "suite/rights/tests/test_server.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr int kUsers = 10000;
constexpr int kGroups = 100;
constexpr int kProcedures = 1000;
constexpr int kUserRulesEach = 5;

std::string user_name(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "U%05d", i);
    return text;
}
std::string group_name(int g) {
    char text[8];
    std::snprintf(text, sizeof text, "G%03d", g);
    return text;
}
std::string procedure_name(int p) {
    char text[24];
    std::snprintf(text, sizeof text, "Mod:Proc%04d", p);
    return text;
}
int user_procedure(int user, int k) {
    return (user * 7 + k * 131) % kProcedures;
}

// The store, built once per run in a temporary folder that goes with it.
class Fixture {
  public:
    Fixture() {
        auto opened =
            rights::RightsStore::open_store(dir_.file("rights.db"), rights::Mode::CreateIfMissing);
        if (!opened)
            throw std::runtime_error(opened.error().message);
        store.emplace(std::move(opened).value());
        build();
    }
    ~Fixture() { store.reset(); }

    std::optional<rights::RightsStore> store;
    std::string path() const { return dir_.file("rights.db"); }

  private:
    void build() {
        // One real Argon2id hash shared by all users: hashing 10^4 passwords
        // would take minutes and measure nothing that verify does.
        char hash[crypto_pwhash_STRBYTES];
        if (sodium_init() < 0 ||
            crypto_pwhash_str(hash, "bench", 5, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
            throw std::runtime_error("hashing failed");
        auto s = store->transaction([&]() -> platform::Status {
            for (int i = 0; i < kUsers; ++i)
                if (auto r =
                        store->add_user_with_hash(user_name(i), group_name(i % kGroups), "", hash);
                    !r)
                    return r;
            for (int g = 0; g < kGroups; ++g)
                for (int p = g % 2; p < kProcedures; p += 2)
                    if (auto r = store->grant("NOM", procedure_name(p), rights::SubjectKind::Group,
                                              group_name(g), {true, true, true, false, false});
                        !r)
                        return r;
            for (int i = 0; i < kUsers; ++i)
                for (int k = 0; k < kUserRulesEach; ++k) {
                    // The last rule of each user is a refusal.
                    rights::Rights r{k != kUserRulesEach - 1, k == 0, false, k == 1, false};
                    if (auto st = store->grant("NOM", procedure_name(user_procedure(i, k)),
                                               rights::SubjectKind::User, user_name(i), r);
                        !st)
                        return st;
                }
            for (int p = 0; p < kProcedures; ++p) {
                if (auto r = store->set_procedure_setting(procedure_name(p), "NOM", "1"); !r)
                    return r;
                if (auto r = store->set_control_setting(group_name(p % kGroups), "?Button1",
                                                        procedure_name(p), "NOM", "1D");
                    !r)
                    return r;
            }
            return {};
        });
        if (!s)
            throw std::runtime_error(s.error().message);
    }

    test_support::TempDir dir_;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The same users, rules and settings on a server of the benchmark's own,
// loaded in bulk by the owner (signing 10^4 login roles in would take
// minutes and measure nothing verify does); one of the users, U00000, has a
// login role and serves the clerk's opening.
constexpr const char* kBulkLoad = R"sql(
INSERT INTO kesto.users (name_key, name, group_key, group_name, company)
SELECT 'U' || lpad(i::text, 5, '0'), 'U' || lpad(i::text, 5, '0'),
       'G' || lpad((i % 100)::text, 3, '0'), 'G' || lpad((i % 100)::text, 3, '0'), ''
FROM generate_series(1, 9999) AS i;
INSERT INTO kesto.rules
SELECT 'NOM', 'NOM', 'MOD:PROC' || lpad(p::text, 4, '0'), 'Mod:Proc' || lpad(p::text, 4, '0'),
       1, 'G' || lpad(g::text, 3, '0'), 'G' || lpad(g::text, 3, '0'), true, true, true, false, false
FROM generate_series(0, 99) AS g, generate_series(0, 999) AS p WHERE p % 2 = g % 2;
INSERT INTO kesto.rules
SELECT 'NOM', 'NOM', 'MOD:PROC' || lpad(((i * 7 + k * 131) % 1000)::text, 4, '0'),
       'Mod:Proc' || lpad(((i * 7 + k * 131) % 1000)::text, 4, '0'),
       0, 'U' || lpad(i::text, 5, '0'), 'U' || lpad(i::text, 5, '0'),
       k <> 4, k = 0, false, k = 1, false
FROM generate_series(0, 9999) AS i, generate_series(0, 4) AS k;
INSERT INTO kesto.procedure_settings
SELECT 'NOM', 'NOM', 'MOD:PROC' || lpad(p::text, 4, '0'), 'Mod:Proc' || lpad(p::text, 4, '0'), '1'
FROM generate_series(0, 999) AS p;
INSERT INTO kesto.control_settings
SELECT 'NOM', 'NOM', 'MOD:PROC' || lpad(p::text, 4, '0'), 'Mod:Proc' || lpad(p::text, 4, '0'),
       'G' || lpad((p % 100)::text, 3, '0'), 'G' || lpad((p % 100)::text, 3, '0'),
       '?BUTTON1', '?Button1', '1D'
FROM generate_series(0, 999) AS p;
ANALYZE kesto.users, kesto.rules, kesto.procedure_settings, kesto.control_settings;
)sql";

constexpr const char* kClerk = "U00000";
constexpr const char* kClerkPassword = "clave del banco de pruebas";

class ServerFixture {
  public:
    ServerFixture() {
        std::string state = (state_.path() / "server").string();
        setenv("KESTO_TEST_PG", state.c_str(), 1);
        if (!run_server("start", state)) {
            error = "the benchmark's PostgreSQL server did not start";
            return;
        }
        started_ = true;
        auto uri = rights::testing::test_server_uri();
        auto opened = rights::RightsStore::open_store(uri, rights::Mode::CreateIfMissing);
        if (!opened) {
            error = opened.error().message;
            return;
        }
        owner.emplace(std::move(opened).value());
        auto raw = rights::testing::raw_connect(uri);
        if (!rights::testing::sqlstate_of(raw.get(), kBulkLoad).empty()) {
            error = PQerrorMessage(raw.get());
            return;
        }
        if (auto s = owner->add_user(kClerk, "G000", "", kClerkPassword); !s) {
            error = s.error().message;
            return;
        }
        auto signed_in = rights::RightsStore::sign_in(uri, kClerk, kClerkPassword);
        if (!signed_in) {
            error = signed_in.error().message;
            return;
        }
        clerk.emplace(std::move(signed_in).value());
    }
    ~ServerFixture() {
        clerk.reset();
        owner.reset();
        if (started_)
            run_server("stop", (state_.path() / "server").string());
    }

    std::optional<rights::RightsStore> owner, clerk;
    std::string error;

  private:
    static bool run_server(const char* action, const std::string& state) {
        std::string program = KESTO_PG_SERVER;
        std::string state_arg = state;
        char* argv[] = {program.data(), const_cast<char*>(action), state_arg.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            return false;
        int status = 0;
        return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    test_support::TempDir state_;
    bool started_ = false;
};

ServerFixture& server() {
    static ServerFixture f;
    return f;
}

struct Query {
    std::string procedure;
    std::string user;
};

// Queries that a group rule answers: a procedure of the group's parity.
std::vector<Query> group_queries() {
    std::mt19937 random(1);
    std::vector<Query> list;
    while (list.size() < 4096) {
        int u = int(random() % kUsers);
        int p = int(random() % (kProcedures / 2)) * 2 + (u % kGroups) % 2;
        bool own = false;
        for (int k = 0; k < kUserRulesEach; ++k)
            own = own || user_procedure(u, k) == p;
        if (!own)
            list.push_back({procedure_name(p), user_name(u)});
    }
    return list;
}

std::vector<Query> user_queries() {
    std::mt19937 random(2);
    std::vector<Query> list;
    for (int n = 0; n < 4096; ++n) {
        int u = int(random() % kUsers);
        list.push_back(
            {procedure_name(user_procedure(u, int(random() % kUserRulesEach))), user_name(u)});
    }
    return list;
}

void run_verify(benchmark::State& state, const std::vector<Query>& queries, bool all_allowed,
                bool on_server = false) {
    if (on_server && !server().owner) {
        state.SkipWithError(server().error.c_str());
        return;
    }
    auto& store = on_server ? *server().owner : *fixture().store;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& q = queries[i++ % queries.size()];
        auto v = store.verify(q.procedure, "NOM", q.user);
        if (all_allowed && !v.allowed) {
            state.SkipWithError(v.explanation.c_str());
            break;
        }
        benchmark::DoNotOptimize(v);
    }
}

void BM_VerifyByGroupRule(benchmark::State& state) {
    static const auto queries = group_queries();
    run_verify(state, queries, true);
}

void BM_VerifyByUserRule(benchmark::State& state) {
    static const auto queries = user_queries();
    run_verify(state, queries, false);
}

// Refusals look further to say what is unknown.
void BM_VerifyNoRule(benchmark::State& state) {
    static const auto queries = [] {
        auto list = group_queries();
        for (auto& q : list)
            q.procedure = "Mod:Missing";
        return list;
    }();
    run_verify(state, queries, false);
}

void BM_VerifyUnknownUser(benchmark::State& state) {
    static const auto queries = [] {
        auto list = group_queries();
        for (auto& q : list)
            q.user = "X" + q.user;
        return list;
    }();
    run_verify(state, queries, false);
}

void BM_ProcedureSetting(benchmark::State& state) {
    auto& store = *fixture().store;
    int p = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.procedure_setting(procedure_name(p++ % kProcedures), "NOM"));
}

void BM_ControlSetting(benchmark::State& state) {
    auto& store = *fixture().store;
    int p = 0;
    for (auto _ : state) {
        int q = p++ % kProcedures;
        benchmark::DoNotOptimize(
            store.control_setting(group_name(q % kGroups), "?Button1", procedure_name(q), "NOM"));
    }
}

// Opens and closes the store at path while nothing else holds it open.
void run_open(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        auto opened = rights::RightsStore::open_store(path, rights::Mode::MustExist);
        if (!opened) {
            state.SkipWithError(opened.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(opened->path());
    }
}

void BM_OpenLargeStore(benchmark::State& state) {
    auto& f = fixture();
    f.store.reset();
    run_open(state, f.path());
    auto reopened = rights::RightsStore::open_store(f.path(), rights::Mode::MustExist);
    if (!reopened)
        throw std::runtime_error(reopened.error().message);
    f.store.emplace(std::move(reopened).value());
}

void BM_OpenSmallStore(benchmark::State& state) {
    static const std::string path = [] {
        auto p = std::filesystem::path(fixture().path()).parent_path() / "small.db";
        auto store = rights::RightsStore::open_store(p.string(), rights::Mode::CreateIfMissing);
        if (!store || !store->add_user("U1", "G1", "", "bench") ||
            !store->grant("NOM", "Mod:Proc0001", rights::SubjectKind::Group, "G1", {true}))
            throw std::runtime_error("cannot build the small store");
        return p.string();
    }();
    run_open(state, path);
}

void BM_ServerVerifyByGroupRule(benchmark::State& state) {
    static const auto queries = group_queries();
    run_verify(state, queries, true, true);
}

void BM_ServerVerifyByUserRule(benchmark::State& state) {
    static const auto queries = user_queries();
    run_verify(state, queries, false, true);
}

void BM_ServerVerifyNoRule(benchmark::State& state) {
    static const auto queries = [] {
        auto list = group_queries();
        for (auto& q : list)
            q.procedure = "Mod:Missing";
        return list;
    }();
    run_verify(state, queries, false, true);
}

// One opening of the tree window: its eight access checks, for the clerk
// U00000 (group G000), on the file and through the clerk's own connection.
void run_opening(benchmark::State& state, rights::RightsStore& store) {
    for (auto _ : state) {
        for (int p = 0; p < 16; p += 2) {
            auto v = store.verify(procedure_name(p), "NOM", kClerk);
            if (v.reason == rights::Reason::StoreError || v.reason == rights::Reason::UnknownUser) {
                state.SkipWithError(v.explanation.c_str());
                return;
            }
            benchmark::DoNotOptimize(v);
        }
    }
}

void BM_FileOpening(benchmark::State& state) {
    run_opening(state, *fixture().store);
}

void BM_ServerOpening(benchmark::State& state) {
    if (!server().clerk) {
        state.SkipWithError(server().error.c_str());
        return;
    }
    run_opening(state, *server().clerk);
}

// Eight round trips that read nothing: what an opening on the server costs
// before any check is made.
void BM_ServerRoundTrips(benchmark::State& state) {
    if (!server().clerk) {
        state.SkipWithError(server().error.c_str());
        return;
    }
    auto c =
        rights::testing::raw_connect(rights::testing::test_server_uri(), kClerk, kClerkPassword);
    PGresult* made = PQprepare(c.get(), "floor", "SELECT $1::text", 1, nullptr);
    bool prepared = PQresultStatus(made) == PGRES_COMMAND_OK;
    PQclear(made);
    if (!prepared) {
        state.SkipWithError(PQerrorMessage(c.get()));
        return;
    }
    for (auto _ : state) {
        for (int p = 0; p < 16; p += 2) {
            std::string name = procedure_name(p);
            const char* values[] = {name.c_str()};
            PGresult* r = PQexecPrepared(c.get(), "floor", 1, values, nullptr, nullptr, 0);
            benchmark::DoNotOptimize(PQntuples(r));
            PQclear(r);
        }
    }
}

#define RIGHTS_BENCH(fn) BENCHMARK(fn)->Repetitions(5)->ReportAggregatesOnly(true)
RIGHTS_BENCH(BM_VerifyByGroupRule);
RIGHTS_BENCH(BM_VerifyByUserRule);
RIGHTS_BENCH(BM_VerifyNoRule);
RIGHTS_BENCH(BM_VerifyUnknownUser);
RIGHTS_BENCH(BM_ProcedureSetting);
RIGHTS_BENCH(BM_ControlSetting);
RIGHTS_BENCH(BM_OpenLargeStore)->Unit(benchmark::kMicrosecond);
RIGHTS_BENCH(BM_OpenSmallStore)->Unit(benchmark::kMicrosecond);
RIGHTS_BENCH(BM_ServerVerifyByGroupRule);
RIGHTS_BENCH(BM_ServerVerifyByUserRule);
RIGHTS_BENCH(BM_ServerVerifyNoRule);
RIGHTS_BENCH(BM_FileOpening);
RIGHTS_BENCH(BM_ServerOpening);
RIGHTS_BENCH(BM_ServerRoundTrips);

} // namespace

BENCHMARK_MAIN();
