// verify() (the access check behind O_VERIFI), the two setting lookups and
// an opening's checks on file stores of 10^2 to 10^5 users: U users in 100
// groups, U / 10 procedures, a rule of each group on every other procedure
// and five rules of each user's own (the last a refusal), so 10 U rules;
// and one more user, alone in a group of five rules. Beside each, its
// anchors on a SQLite connection of the benchmark's own to the same file,
// with the store's cache and mapping, each in a read transaction of its own
// as verify() has: the raw prepared SELECT that makes verify()'s lookups
// (the user's row, the user's and the group's rule, each by its primary
// key), and one rule's primary-key SELECT alone; for an opening the same
// lookups in one read transaction (the user once, then both rules of each
// of its eight procedures), and the eight group rules' SELECTs alone.
// Goals: one verify within 1.5x of its lookups raw at every size; an
// opening within 1.3x of its lookups raw.
//
// Opening the store of 10^4 users (a connection of its own, made and
// closed, with no other connection open) beside opening a store that holds
// one user and one rule. Goal: a median under 2 ms.
//
// The store of 10^4 users on a PostgreSQL server of the benchmark's own
// (started with tests/pg/pg_server, reached through its Unix socket), and one
// opening of the tree window (its eight access checks) on it through a
// clerk's own connection, under row-level security. Goals: an opening
// within 4x of the file's, and within 1.5x of eight raw prepared SELECTs of
// the clerk's sent in one pipeline (one round trip, the floor of an opening
// on the server). Beside them eight round trips of a prepared statement that
// reads no table, one after another (an opening as it was before), and one
// such round trip (the floor of any opening on the server).
//
// kesto-admin's commands, whole processes, on the file stores of 10^2 and
// 10^5 users, and on stores of the same sizes on two more servers of the
// benchmark's own. Goal: each at 10^5 users within 1.5x of itself at 10^2;
// the file's list of every user, whose output grows with them, within 1.5x
// of the sqlite3 program printing the same rows.

#include "suite/rights/rights_store.h"
#include "suite/rights/tests/test_server.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr int kGroups = 100;
constexpr int kUserRulesEach = 5;
constexpr int kServerUsers = 10000;

// The one user of a group whose rules are the same at every size.
constexpr const char* kFewUser = "V00000";
constexpr const char* kFewGroup = "GFEW";

int procedures_of(int users) {
    return users / 10;
}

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
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}
int user_procedure(int user, int k, int procedures) {
    return (user * 7 + k * 131) % procedures;
}

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using RawFile = std::unique_ptr<sqlite3, SqliteCloser>;

// A connection of the benchmark's own to the file, with the store's cache
// and mapping.
RawFile raw_open(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    RawFile file(db);
    sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    return file;
}

void raw_exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

struct Stmt {
    Stmt(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt& text(int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& integer(int i, int v) {
        sqlite3_bind_int(s, i, v);
        return *this;
    }
    void run() {
        if (sqlite3_step(s) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(s)));
        sqlite3_reset(s);
    }
    sqlite3_stmt* s = nullptr;
};

// A store of USERS users, made by the store and filled in bulk through a
// connection of the benchmark's own (granting 10^6 rules one by one would
// take minutes and measure nothing verify does), in a folder that goes with it.
class SizedStore {
  public:
    explicit SizedStore(int users) : users(users) {
        {
            auto made = rights::RightsStore::open_store(path(), rights::Mode::CreateIfMissing);
            if (!made)
                throw std::runtime_error(made.error().message);
        }
        fill();
        open();
    }

    void open() {
        auto opened = rights::RightsStore::open_store(path(), rights::Mode::MustExist);
        if (!opened)
            throw std::runtime_error(opened.error().message);
        store.emplace(std::move(opened).value());
    }

    std::string path() const { return dir_.file("rights.db"); }
    const int users;
    std::optional<rights::RightsStore> store;

  private:
    void fill() {
        // One real Argon2id hash shared by all users.
        char hash[crypto_pwhash_STRBYTES];
        if (sodium_init() < 0 ||
            crypto_pwhash_str(hash, "bench", 5, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
            throw std::runtime_error("hashing failed");
        const int procedures = procedures_of(users);
        auto db = raw_open(path());
        raw_exec(db.get(), "BEGIN");
        {
            Stmt user(db.get(), "INSERT INTO users (name_key, name, group_key, group_name, "
                                "company, password_hash) VALUES (?1, ?1, ?2, ?2, '', ?3)");
            for (int i = 0; i < users; ++i)
                user.text(1, user_name(i)).text(2, group_name(i % kGroups)).text(3, hash).run();
            Stmt rule(db.get(),
                      "INSERT OR REPLACE INTO rules (app_key, application, procedure_key, "
                      "procedure, subject_kind, subject_key, subject, may_run, may_add, "
                      "may_modify, may_delete, view_only) VALUES ('NOM', 'NOM', ?1, ?2, ?3, "
                      "?4, ?4, ?5, ?6, ?7, ?8, 0)");
            auto grant = [&](int p, int kind, const std::string& subject, int run, int add,
                             int modify, int remove) {
                rule.text(1, upper(procedure_name(p)))
                    .text(2, procedure_name(p))
                    .integer(3, kind)
                    .text(4, subject)
                    .integer(5, run)
                    .integer(6, add)
                    .integer(7, modify)
                    .integer(8, remove)
                    .run();
            };
            for (int g = 0; g < kGroups; ++g)
                for (int p = g % 2; p < procedures; p += 2)
                    grant(p, 1, group_name(g), 1, 1, 1, 0);
            for (int i = 0; i < users; ++i)
                for (int k = 0; k < kUserRulesEach; ++k)
                    grant(user_procedure(i, k, procedures), 0, user_name(i),
                          k != kUserRulesEach - 1, k == 0, 0, k == 1);
            // A small group of one user, with the same rules at every size.
            user.text(1, kFewUser).text(2, kFewGroup).text(3, hash).run();
            for (int p = 0; p < kUserRulesEach; ++p)
                grant(p, 1, kFewGroup, 1, 0, 0, 0);
            grant(kUserRulesEach, 0, kFewUser, 1, 1, 0, 0);
            Stmt setting(db.get(), "INSERT INTO procedure_settings (app_key, application, "
                                   "procedure_key, procedure, value) VALUES ('NOM', 'NOM', ?1, ?2, "
                                   "'1')");
            Stmt control(
                db.get(),
                "INSERT INTO control_settings (app_key, application, procedure_key, procedure, "
                "group_key, group_name, control_key, control, value) VALUES ('NOM', 'NOM', ?1, ?2, "
                "?3, ?3, '?BUTTON1', '?Button1', '1D')");
            for (int p = 0; p < procedures; ++p) {
                setting.text(1, upper(procedure_name(p))).text(2, procedure_name(p)).run();
                control.text(1, upper(procedure_name(p)))
                    .text(2, procedure_name(p))
                    .text(3, group_name(p % kGroups))
                    .run();
            }
        }
        raw_exec(db.get(), "COMMIT");
        raw_exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
    }

    test_support::TempDir dir_;
};

SizedStore& sized(int users) {
    static std::map<int, std::unique_ptr<SizedStore>> stores;
    auto& s = stores[users];
    if (!s)
        s = std::make_unique<SizedStore>(users);
    return *s;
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

  private:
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
    std::string group;
};

// Queries that a group rule answers: a procedure of the group's parity.
std::vector<Query> group_queries(int users) {
    const int procedures = procedures_of(users);
    std::mt19937 random(1);
    std::vector<Query> list;
    while (list.size() < 4096) {
        int u = int(random() % unsigned(users));
        int p = int(random() % unsigned(procedures / 2)) * 2 + (u % kGroups) % 2;
        bool own = false;
        for (int k = 0; k < kUserRulesEach; ++k)
            own = own || user_procedure(u, k, procedures) == p;
        if (!own)
            list.push_back({procedure_name(p), user_name(u), group_name(u % kGroups)});
    }
    return list;
}

std::vector<Query> user_queries(int users) {
    const int procedures = procedures_of(users);
    std::mt19937 random(2);
    std::vector<Query> list;
    for (int n = 0; n < 4096; ++n) {
        int u = int(random() % unsigned(users));
        list.push_back(
            {procedure_name(user_procedure(u, int(random() % kUserRulesEach), procedures)),
             user_name(u), group_name(u % kGroups)});
    }
    return list;
}

// Each kind of query per store size, made once.
enum class Queries { Group, User, NoRule, UnknownUser };
const std::vector<Query>& queries(Queries kind, int users) {
    static std::map<std::pair<Queries, int>, std::vector<Query>> made;
    auto& list = made[{kind, users}];
    if (list.empty()) {
        list = kind == Queries::User ? user_queries(users) : group_queries(users);
        for (auto& q : list) {
            if (kind == Queries::NoRule)
                q.procedure = "Mod:Missing";
            if (kind == Queries::UnknownUser)
                q.user = "X" + q.user;
        }
    }
    return list;
}

void run_verify(benchmark::State& state, rights::RightsStore& store, const std::vector<Query>& list,
                bool all_allowed) {
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& q = list[i++ % list.size()];
        auto v = store.verify(q.procedure, "NOM", q.user);
        if (all_allowed && !v.allowed) {
            state.SkipWithError(v.explanation().c_str());
            break;
        }
        benchmark::DoNotOptimize(v);
    }
}

void run_file_verify(benchmark::State& state, Queries kind, bool all_allowed) {
    int users = int(state.range(0));
    run_verify(state, *sized(users).store, queries(kind, users), all_allowed);
}

void BM_VerifyByGroupRule(benchmark::State& state) {
    run_file_verify(state, Queries::Group, true);
}
void BM_VerifyByUserRule(benchmark::State& state) {
    run_file_verify(state, Queries::User, false);
}
// Refusals look further to say what is unknown.
void BM_VerifyNoRule(benchmark::State& state) {
    run_file_verify(state, Queries::NoRule, false);
}
void BM_VerifyUnknownUser(benchmark::State& state) {
    run_file_verify(state, Queries::UnknownUser, false);
}

constexpr const char* kRawRule =
    "SELECT may_run, may_add, may_modify, may_delete, view_only FROM rules WHERE app_key = 'NOM' "
    "AND procedure_key = ?1 AND subject_kind = 1 AND subject_key = ?2";

// The anchor of one verify: the group's rule read by its primary key with a
// prepared statement, in a read transaction of its own.
void BM_RawRuleSelect(benchmark::State& state) {
    int users = int(state.range(0));
    auto& list = queries(Queries::Group, users);
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& q : list)
        keys.emplace_back(upper(q.procedure), q.group);
    auto db = raw_open(sized(users).path());
    Stmt select(db.get(), kRawRule);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& k = keys[i++ % keys.size()];
        select.text(1, k.first).text(2, k.second);
        if (sqlite3_step(select.s) != SQLITE_ROW) {
            state.SkipWithError("the rule is missing");
            break;
        }
        benchmark::DoNotOptimize(sqlite3_column_int(select.s, 0));
        sqlite3_reset(select.s);
    }
}

// The same question asked raw: the user's row by its primary key and, beside
// it, the user's and the group's rule by theirs (three b-tree searches in one
// prepared SELECT, its own read transaction), as verify() must to answer it.
constexpr const char* kRawVerify = R"sql(
SELECT u.group_name,
       ur.may_run, ur.may_add, ur.may_modify, ur.may_delete, ur.view_only,
       gr.may_run, gr.may_add, gr.may_modify, gr.may_delete, gr.view_only
FROM users AS u
LEFT JOIN rules AS ur ON ur.app_key = 'NOM' AND ur.procedure_key = ?2
     AND ur.subject_kind = 0 AND ur.subject_key = u.name_key
LEFT JOIN rules AS gr ON gr.app_key = 'NOM' AND gr.procedure_key = ?2
     AND gr.subject_kind = 1 AND gr.subject_key = u.group_key
WHERE u.name_key = ?1
)sql";

void run_raw_verify(benchmark::State& state, Queries kind) {
    int users = int(state.range(0));
    auto& list = queries(kind, users);
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& q : list)
        keys.emplace_back(upper(q.user), upper(q.procedure));
    auto db = raw_open(sized(users).path());
    Stmt select(db.get(), kRawVerify);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& k = keys[i++ % keys.size()];
        select.text(1, k.first).text(2, k.second);
        if (sqlite3_step(select.s) != SQLITE_ROW) {
            state.SkipWithError("the user is missing");
            break;
        }
        benchmark::DoNotOptimize(sqlite3_column_int(select.s, 1) + sqlite3_column_int(select.s, 6));
        sqlite3_reset(select.s);
    }
}

// The anchors of BM_VerifyByGroupRule and BM_VerifyByUserRule.
void BM_RawVerifyByGroupRule(benchmark::State& state) {
    run_raw_verify(state, Queries::Group);
}
void BM_RawVerifyByUserRule(benchmark::State& state) {
    run_raw_verify(state, Queries::User);
}

void BM_ProcedureSetting(benchmark::State& state) {
    auto& store = *sized(kServerUsers).store;
    const int procedures = procedures_of(kServerUsers);
    int p = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.procedure_setting(procedure_name(p++ % procedures), "NOM"));
}

void BM_ControlSetting(benchmark::State& state) {
    auto& store = *sized(kServerUsers).store;
    const int procedures = procedures_of(kServerUsers);
    int p = 0;
    for (auto _ : state) {
        int q = p++ % procedures;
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
    auto& f = sized(kServerUsers);
    f.store.reset();
    run_open(state, f.path());
    f.open();
}

void BM_OpenSmallStore(benchmark::State& state) {
    static const std::string path = [] {
        auto p = std::filesystem::path(sized(kServerUsers).path()).parent_path() / "small.db";
        auto store = rights::RightsStore::open_store(p.string(), rights::Mode::CreateIfMissing);
        if (!store || !store->add_user("U1", "G1", "", "bench") ||
            !store->grant("NOM", "Mod:Proc0001", rights::SubjectKind::Group, "G1", {true}))
            throw std::runtime_error("cannot build the small store");
        return p.string();
    }();
    run_open(state, path);
}

void run_server_verify(benchmark::State& state, Queries kind, bool all_allowed) {
    if (!server().owner) {
        state.SkipWithError(server().error.c_str());
        return;
    }
    run_verify(state, *server().owner, queries(kind, kServerUsers), all_allowed);
}

void BM_ServerVerifyByGroupRule(benchmark::State& state) {
    run_server_verify(state, Queries::Group, true);
}
void BM_ServerVerifyByUserRule(benchmark::State& state) {
    run_server_verify(state, Queries::User, false);
}
void BM_ServerVerifyNoRule(benchmark::State& state) {
    run_server_verify(state, Queries::NoRule, false);
}

// One opening of the tree window: its eight access checks for the clerk
// U00000 (group G000), asked together as the window asks them.
constexpr int kOpeningChecks = 8;

std::vector<int> opening_procedures(int users) {
    std::vector<int> list;
    for (int i = 0; i < kOpeningChecks; ++i)
        list.push_back((2 * i) % procedures_of(users));
    return list;
}

void run_opening(benchmark::State& state, rights::RightsStore& store, int users) {
    std::vector<rights::Question> questions;
    for (int p : opening_procedures(users)) {
        rights::Question q;
        q.procedure = procedure_name(p);
        q.application = "NOM";
        q.user = kClerk;
        questions.push_back(std::move(q));
    }
    for (auto _ : state) {
        auto answers = store.answer(questions);
        if (!answers || !(*answers)[0].verify.allowed) {
            state.SkipWithError(answers ? (*answers)[0].verify.explanation().c_str()
                                        : answers.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(answers);
    }
}

void BM_FileOpening(benchmark::State& state) {
    int users = int(state.range(0));
    run_opening(state, *sized(users).store, users);
}

// The anchor of an opening on the file: its eight rules read by their
// primary keys with a prepared statement, in one read transaction.
void BM_RawOpening(benchmark::State& state) {
    int users = int(state.range(0));
    auto procedures = opening_procedures(users);
    auto db = raw_open(sized(users).path());
    Stmt select(db.get(), kRawRule);
    Stmt begin(db.get(), "BEGIN"), commit(db.get(), "COMMIT");
    for (auto _ : state) {
        begin.run();
        for (int p : procedures) {
            select.text(1, upper(procedure_name(p))).text(2, "G000");
            if (sqlite3_step(select.s) != SQLITE_ROW) {
                state.SkipWithError("the rule is missing");
                return;
            }
            benchmark::DoNotOptimize(sqlite3_column_int(select.s, 0));
            sqlite3_reset(select.s);
        }
        commit.run();
    }
}

// An opening's checks asked raw as a check must ask them: in one read
// transaction the user's row once, then for each of the eight procedures
// the user's and the group's rule by their primary keys, one prepared
// SELECT each.
void BM_RawOpeningBothRules(benchmark::State& state) {
    int users = int(state.range(0));
    std::vector<std::string> keys;
    for (int p : opening_procedures(users))
        keys.push_back(upper(procedure_name(p)));
    auto db = raw_open(sized(users).path());
    Stmt user(db.get(), "SELECT group_key, group_name FROM users WHERE name_key = ?1");
    Stmt select(db.get(), R"sql(
SELECT ur.may_run, ur.may_add, ur.may_modify, ur.may_delete, ur.view_only,
       gr.may_run, gr.may_add, gr.may_modify, gr.may_delete, gr.view_only
FROM (SELECT 1)
LEFT JOIN rules AS ur ON ur.app_key = 'NOM' AND ur.procedure_key = ?1
     AND ur.subject_kind = 0 AND ur.subject_key = ?2
LEFT JOIN rules AS gr ON gr.app_key = 'NOM' AND gr.procedure_key = ?1
     AND gr.subject_kind = 1 AND gr.subject_key = ?3
)sql");
    Stmt begin(db.get(), "BEGIN"), commit(db.get(), "COMMIT");
    const std::string clerk = kClerk;
    for (auto _ : state) {
        begin.run();
        user.text(1, clerk);
        if (sqlite3_step(user.s) != SQLITE_ROW) {
            state.SkipWithError("the user is missing");
            return;
        }
        std::string group(reinterpret_cast<const char*>(sqlite3_column_text(user.s, 0)));
        sqlite3_reset(user.s);
        for (const auto& key : keys) {
            select.text(1, key).text(2, clerk).text(3, group);
            if (sqlite3_step(select.s) != SQLITE_ROW || sqlite3_column_int(select.s, 5) != 1) {
                state.SkipWithError("the rule is missing");
                return;
            }
            benchmark::DoNotOptimize(sqlite3_column_int(select.s, 0));
            sqlite3_reset(select.s);
        }
        commit.run();
    }
}

void BM_ServerOpening(benchmark::State& state) {
    if (!server().clerk) {
        state.SkipWithError(server().error.c_str());
        return;
    }
    run_opening(state, *server().clerk, kServerUsers);
}

// The clerk's own connection with a statement prepared on it.
rights::testing::RawConnection clerk_connection(benchmark::State& state, const char* sql) {
    auto c =
        rights::testing::raw_connect(rights::testing::test_server_uri(), kClerk, kClerkPassword);
    PGresult* made = PQprepare(c.get(), "anchor", sql, 0, nullptr);
    bool prepared = PQresultStatus(made) == PGRES_COMMAND_OK;
    PQclear(made);
    if (!prepared) {
        state.SkipWithError(PQerrorMessage(c.get()));
        return nullptr;
    }
    return c;
}

// COUNT round trips that read nothing, one after another.
void run_round_trips(benchmark::State& state, int count) {
    if (!server().clerk) {
        state.SkipWithError(server().error.c_str());
        return;
    }
    auto c = clerk_connection(state, "SELECT $1::text");
    if (!c)
        return;
    std::vector<std::string> names;
    for (int p : opening_procedures(kServerUsers))
        names.push_back(procedure_name(p));
    names.resize(std::size_t(count));
    for (auto _ : state) {
        for (const auto& name : names) {
            const char* values[] = {name.c_str()};
            PGresult* r = PQexecPrepared(c.get(), "anchor", 1, values, nullptr, nullptr, 0);
            benchmark::DoNotOptimize(PQntuples(r));
            PQclear(r);
        }
    }
}

// Eight round trips: what an opening on the server cost before any check
// was made when each check was its own round trip.
void BM_ServerRoundTrips(benchmark::State& state) {
    run_round_trips(state, kOpeningChecks);
}

// One round trip: the floor of any opening on the server, beside the
// file's opening.
void BM_ServerOneRoundTrip(benchmark::State& state) {
    run_round_trips(state, 1);
}

// The anchor of an opening on the server: its eight rules read by their
// primary keys with a prepared statement as the clerk, sent in one pipeline
// with one sync, so in one round trip.
void BM_ServerRawPipeline(benchmark::State& state) {
    if (!server().clerk) {
        state.SkipWithError(server().error.c_str());
        return;
    }
    auto c =
        clerk_connection(state, "SELECT may_run, may_add, may_modify, may_delete, view_only FROM "
                                "kesto.rules WHERE app_key = 'NOM' AND procedure_key = $1 AND "
                                "subject_kind = 1 AND subject_key = $2");
    if (!c)
        return;
    std::vector<std::string> keys;
    for (int p : opening_procedures(kServerUsers))
        keys.push_back(upper(procedure_name(p)));
    for (auto _ : state) {
        if (PQenterPipelineMode(c.get()) != 1) {
            state.SkipWithError("no pipeline mode");
            return;
        }
        for (const auto& key : keys) {
            const char* values[] = {key.c_str(), "G000"};
            PQsendQueryPrepared(c.get(), "anchor", 2, values, nullptr, nullptr, 0);
        }
        PQpipelineSync(c.get());
        int rows = 0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            while (PGresult* r = PQgetResult(c.get())) {
                rows += PQntuples(r);
                PQclear(r);
            }
        }
        PGresult* sync = PQgetResult(c.get());
        bool synced = PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
        PQclear(sync);
        PQexitPipelineMode(c.get());
        if (!synced || rows != int(keys.size())) {
            state.SkipWithError("the pipeline did not answer");
            return;
        }
    }
}

// kesto-admin, whole processes, on the stores of 10^2 and 10^5 users: each
// command beside itself on the small store. Goal: within 1.5x.
int run_program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&files);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_admin(const std::vector<std::string>& words) {
    std::vector<std::string> args{KESTO_ADMIN};
    args.insert(args.end(), words.begin(), words.end());
    return run_program(std::move(args));
}

// The same stores on servers of the benchmark's own, one for each size,
// filled in bulk by the owner with the history's trigger off (10^6 rows of
// history would measure nothing kesto-admin does), reached through the
// server's Unix socket with its own password file named in the URI.
std::string server_bulk_load(int users) {
    const std::string n = std::to_string(users), p = std::to_string(procedures_of(users));
    return R"sql(
ALTER TABLE kesto.users DISABLE TRIGGER history;
ALTER TABLE kesto.rules DISABLE TRIGGER history;
INSERT INTO kesto.users (name_key, name, group_key, group_name, company)
SELECT 'U' || lpad(i::text, 5, '0'), 'U' || lpad(i::text, 5, '0'),
       'G' || lpad((i % 100)::text, 3, '0'), 'G' || lpad((i % 100)::text, 3, '0'), ''
FROM generate_series(0, )sql" + n + R"sql( - 1) AS i;
INSERT INTO kesto.users (name_key, name, group_key, group_name, company)
VALUES ('V00000', 'V00000', 'GFEW', 'GFEW', '');
INSERT INTO kesto.rules
SELECT 'NOM', 'NOM', 'MOD:PROC' || lpad(p::text, 4, '0'), 'Mod:Proc' || lpad(p::text, 4, '0'),
       1, 'G' || lpad(g::text, 3, '0'), 'G' || lpad(g::text, 3, '0'), true, true, true, false, false
FROM generate_series(0, 99) AS g, generate_series(0, )sql" + p + R"sql( - 1) AS p
WHERE p % 2 = g % 2;
INSERT INTO kesto.rules
SELECT 'NOM', 'NOM', 'MOD:PROC' || lpad(((i * 7 + k * 131) % )sql" + p + R"sql()::text, 4, '0'),
       'Mod:Proc' || lpad(((i * 7 + k * 131) % )sql" + p + R"sql()::text, 4, '0'),
       0, 'U' || lpad(i::text, 5, '0'), 'U' || lpad(i::text, 5, '0'),
       k <> 4, k = 0, false, k = 1, false
FROM generate_series(0, )sql" + n + R"sql( - 1) AS i, generate_series(0, 4) AS k;
INSERT INTO kesto.rules
SELECT 'NOM', 'NOM', 'MOD:PROC' || lpad(p::text, 4, '0'), 'Mod:Proc' || lpad(p::text, 4, '0'),
       1, 'GFEW', 'GFEW', true, false, false, false, false
FROM generate_series(0, 4) AS p;
INSERT INTO kesto.rules VALUES ('NOM', 'NOM', 'MOD:PROC0005', 'Mod:Proc0005', 0, 'V00000',
                                'V00000', true, true, false, false, false);
ALTER TABLE kesto.users ENABLE TRIGGER history;
ALTER TABLE kesto.rules ENABLE TRIGGER history;
ANALYZE kesto.users, kesto.rules;
)sql";
}

class AdminServer {
  public:
    explicit AdminServer(int users) {
        state_ = (dir_.path() / "server").string();
        if (!ServerFixture::run_server("start", state_)) {
            error = "a PostgreSQL server of the benchmark did not start";
            return;
        }
        started_ = true;
        std::string socket;
        std::ifstream(state_ + "/socket_uri") >> socket;
        uri = socket + "&passfile=" + state_ + "/pgpass";
        auto made = rights::RightsStore::open_store(uri, rights::Mode::CreateIfMissing);
        if (!made) {
            error = made.error().message;
            return;
        }
        auto raw = rights::testing::raw_connect(uri);
        if (!rights::testing::sqlstate_of(raw.get(), server_bulk_load(users).c_str()).empty())
            error = PQerrorMessage(raw.get());
    }
    ~AdminServer() {
        if (started_)
            ServerFixture::run_server("stop", state_);
    }

    std::string uri;
    std::string error;

  private:
    test_support::TempDir dir_;
    std::string state_;
    bool started_ = false;
};

AdminServer& admin_server(int users) {
    static std::map<int, std::unique_ptr<AdminServer>> servers;
    auto& s = servers[users];
    if (!s)
        s = std::make_unique<AdminServer>(users);
    return *s;
}

// Where an admin benchmark's command runs: the file or the server of its size.
using Location = std::string (*)(benchmark::State&);
std::string file_store(benchmark::State& state) {
    return sized(int(state.range(0))).path();
}
std::string server_store(benchmark::State& state) {
    auto& server = admin_server(int(state.range(0)));
    if (!server.error.empty())
        state.SkipWithError(server.error.c_str());
    return server.error.empty() ? server.uri : std::string();
}

void run_admin_command(benchmark::State& state, Location where, std::vector<std::string> words,
                       std::vector<std::string> before = {}) {
    const std::string location = where(state);
    if (location.empty())
        return;
    std::vector<std::string> args{"--store", location};
    auto with_store = [&](std::vector<std::string> w) {
        w.insert(w.begin(), args.begin(), args.end());
        return w;
    };
    words = with_store(std::move(words));
    for (auto _ : state) {
        if (!before.empty()) {
            state.PauseTiming();
            int rc = run_admin(with_store(before));
            state.ResumeTiming();
            if (rc != 0) {
                state.SkipWithError("the command before failed");
                return;
            }
        }
        if (int rc = run_admin(words); rc != 0) {
            state.SkipWithError(("kesto-admin exited with " + std::to_string(rc)).c_str());
            return;
        }
    }
}

// Each command on the file (BM_AdminNAME) and on the server
// (BM_AdminServerNAME), with the command run before it, untimed, if any.
#define ADMIN_BENCH(name, ...)                                                                     \
    void BM_Admin##name(benchmark::State& state) {                                                 \
        run_admin_command(state, file_store, __VA_ARGS__);                                         \
    }                                                                                              \
    void BM_AdminServer##name(benchmark::State& state) {                                           \
        run_admin_command(state, server_store, __VA_ARGS__);                                       \
    }

// The commands that change the store name a procedure of its own, so the
// other benchmarks' rules stay as they were; it is no entry of the tree
// window's menu, so no tree is drawn.
ADMIN_BENCH(GrantGroup, {"grant", "--group", "G001", "--app", "NOM", "Mod:Admin"})
ADMIN_BENCH(GrantUser, {"grant", "--user", "U00001", "--app", "NOM", "Mod:Admin"})
ADMIN_BENCH(Revoke, {"revoke", "--group", "G001", "--app", "NOM", "Mod:Admin"},
            {"grant", "--group", "G001", "--app", "NOM", "Mod:Admin"})
ADMIN_BENCH(Explain, {"explain", "U00001", "Mod:Proc0003", "--app", "NOM"})
// A group's grant of an entry of the tree window's menu, for a group that
// may open the window (granted before, untimed): whose tree the grant
// changes is read from the members' own rules on the menu's procedures.
// With its branches it moves the entry in nobody's tree, so nothing is
// said; without them the warning names each of the group's users (one at
// 10^2 users, 1000 at 10^5).
ADMIN_BENCH(GrantMenuEntry,
            {"grant", "--group", "G002", "--app", "NOM", "--with-branches", "Brok:BrwPSAD"},
            {"grant", "--group", "G002", "--app", "NOM", "Kesto:TreeApp"})
ADMIN_BENCH(GrantMenuEntryWarned, {"grant", "--group", "G003", "--app", "NOM", "Brok:BrwPSAD"},
            {"grant", "--group", "G003", "--app", "NOM", "Kesto:TreeApp"})
// What the user may run: one line per rule of the user's or the group's
// (5 at 10^2 users, 5000 at 10^5: the output grows with the store).
ADMIN_BENCH(Can, {"can", "U00001", "--app", "NOM"})
// The same command for a user whose group has as many rules at both
// sizes: the same output, from a store a thousand times larger.
ADMIN_BENCH(CanFewRules, {"can", kFewUser, "--app", "NOM"})
// Lists every user: its output grows with them.
ADMIN_BENCH(UserList, {"user", "list"})

// The anchor of a list of every user: the sqlite3 program printing the same
// columns of the same rows, in columns, as a whole process.
void BM_SqliteUserList(benchmark::State& state) {
    auto& store = sized(int(state.range(0)));
    for (auto _ : state) {
        int rc = run_program({"sqlite3", "-readonly", "-column", store.path(),
                              "SELECT name, group_name, company, failed_sign_ins FROM users "
                              "ORDER BY name_key"});
        if (rc != 0) {
            state.SkipWithError(("sqlite3 exited with " + std::to_string(rc)).c_str());
            return;
        }
    }
}

void admin_sizes(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int users : {100, 1000, 10000, 100000})
        b->Arg(users);
}

// Repetitions as the command line asks (scripts/bench: 10).
#define RIGHTS_BENCH(fn) BENCHMARK(fn)->ReportAggregatesOnly(true)
RIGHTS_BENCH(BM_VerifyByGroupRule)->Apply(sizes);
RIGHTS_BENCH(BM_VerifyByUserRule)->Apply(sizes);
RIGHTS_BENCH(BM_VerifyNoRule)->Apply(sizes);
RIGHTS_BENCH(BM_VerifyUnknownUser)->Apply(sizes);
RIGHTS_BENCH(BM_RawRuleSelect)->Apply(sizes);
RIGHTS_BENCH(BM_RawVerifyByGroupRule)->Apply(sizes);
RIGHTS_BENCH(BM_RawVerifyByUserRule)->Apply(sizes);
RIGHTS_BENCH(BM_FileOpening)->Apply(sizes);
RIGHTS_BENCH(BM_RawOpening)->Apply(sizes);
RIGHTS_BENCH(BM_RawOpeningBothRules)->Apply(sizes);
RIGHTS_BENCH(BM_ProcedureSetting);
RIGHTS_BENCH(BM_ControlSetting);
RIGHTS_BENCH(BM_OpenLargeStore)->Unit(benchmark::kMicrosecond);
RIGHTS_BENCH(BM_OpenSmallStore)->Unit(benchmark::kMicrosecond);
// On the server the client mostly waits: each repetition's length is its
// wall time, not the client's CPU time (a fifth of it), or it would run five
// times as long for the same figures.
RIGHTS_BENCH(BM_ServerVerifyByGroupRule)->UseRealTime();
RIGHTS_BENCH(BM_ServerVerifyByUserRule)->UseRealTime();
RIGHTS_BENCH(BM_ServerVerifyNoRule)->UseRealTime();
RIGHTS_BENCH(BM_ServerOpening)->UseRealTime();
RIGHTS_BENCH(BM_ServerRawPipeline)->UseRealTime();
RIGHTS_BENCH(BM_ServerRoundTrips)->UseRealTime();
RIGHTS_BENCH(BM_ServerOneRoundTrip)->UseRealTime();
RIGHTS_BENCH(BM_AdminServerGrantGroup)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminServerGrantUser)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminServerRevoke)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminServerGrantMenuEntry)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminServerGrantMenuEntryWarned)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminServerExplain)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminServerCan)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminServerCanFewRules)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminServerUserList)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminGrantGroup)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminGrantUser)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminRevoke)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminGrantMenuEntry)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminGrantMenuEntryWarned)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminExplain)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminCan)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminCanFewRules)->Apply(admin_sizes);
RIGHTS_BENCH(BM_AdminUserList)->Apply(admin_sizes);
RIGHTS_BENCH(BM_SqliteUserList)->Apply(admin_sizes);

} // namespace

BENCHMARK_MAIN();
