// A whole office at nine o'clock: WORKSTATIONS simulated workstations (200
// by default) against one PostgreSQL server of the benchmark's own
// (tests/pg/pg_server, max_connections 300 unless KESTO_PG_MAX_CONNECTIONS
// says otherwise). Each signs in as the host does (the try claimed through
// the sign-in role, then the user's own connection, kept for the session),
// all of them within the first 10 s, and then opens the tree window (its
// checks, answered together) again every few seconds until SECONDS have
// passed, while an administrator grants and revokes a right of their group
// every half second. A wrong answer is an opening that began after a grant
// or revoke returned (and ended before the next began) and found the other
// state; there must be none.
//
// A Google Benchmark program of one run (BM_Office/WORKSTATIONS, its time
// the whole run): the figures are its counters, sign-in and opening
// latencies (median, p99) in microseconds, the server's connections in use
// (most seen), failures and wrong answers; the server's settings are in the
// context ("office_server").
//
// usage: office_bench [--workstations=N] [--seconds=S] [benchmark options]

#include "suite/rights/rights_store.h"
#include "suite/rights/sign_in.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using rights::Question;
using rights::RightsStore;

constexpr const char* kApp = "KESTO";
constexpr const char* kToggled = "GUA045";
// The procedures of the tree window's checks, as one opening asks them.
constexpr const char* kChecked[] = {"Kesto:TreeApp",       "GUA045",        "TOVAK",
                                    "Multi:Transacciones", "Brok:TagPSAD",  "Multi:Registro",
                                    "Brok:BrwPSAD",        "TILVEX:TREEAPP"};

bool pg_server(const char* action, const std::string& state) {
    std::string program = KESTO_PG_SERVER, state_arg = state;
    char* argv[] = {program.data(), const_cast<char*>(action), state_arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Latencies {
    std::mutex mutex;
    std::vector<double> values;
    void add(double v) {
        std::lock_guard lock(mutex);
        values.push_back(v);
    }
    double at(double q) {
        std::lock_guard lock(mutex);
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
    }
};

// The right as the administrator last left it: the change's number is odd
// while a change is under way, so an opening that saw the same even number
// before and after knows what it must have found.
struct Toggle {
    std::atomic<long> change{0};
    std::atomic<bool> granted{false};
};

// What one run of the office found.
struct Figures {
    std::string error; // the run could not be made
    double elapsed_s = 0, all_in_ms = 0;
    double sign_in_median_ms = 0, sign_in_p99_ms = 0;
    double opening_median_ms = 0, opening_p99_ms = 0;
    std::size_t openings = 0;
    long busiest = 0;
    int signed_in = 0, failed = 0, wrong = 0;
};

int g_workstations = 200;
int g_seconds = 30;

// The server of the run, started before the benchmarks and stopped after.
struct Server {
    test_support::TempDir dir;
    std::string state = dir.file("pg");
    std::string uri;
    bool started = false;
    ~Server() {
        if (started)
            pg_server("stop", state);
    }
};

// The settings of the server that bear on the figures, as it reports them.
std::string server_settings(const std::string& uri) {
    PGconn* c = PQconnectdb(uri.c_str());
    std::string text;
    for (const char* name : {"server_version", "max_connections", "shared_buffers", "fsync",
                             "synchronous_commit"}) {
        std::string sql = std::string("SHOW ") + name;
        PGresult* r = PQexec(c, sql.c_str());
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
            text += (text.empty() ? "" : ", ") + std::string(name) + " " + PQgetvalue(r, 0, 0);
        PQclear(r);
    }
    PQfinish(c);
    return text + ", Unix socket";
}

Figures run_office(const std::string& uri, int workstations, int seconds) {
    Figures f;
    auto made = RightsStore::open_store(uri, rights::Mode::CreateIfMissing);
    if (!made) {
        f.error = made.error().message;
        return f;
    }
    RightsStore& admin = *made;
    for (const char* p : kChecked)
        if (std::string(p) != kToggled)
            (void)admin.grant(kApp, p, rights::SubjectKind::Group, "NOM", {true});
    for (int i = 0; i < workstations; ++i)
        if (auto s = admin.add_user("clerk" + std::to_string(i), "NOM", "01",
                                    "clave del puesto " + std::to_string(i));
            !s) {
            f.error = s.error().message;
            return f;
        }

    Latencies sign_ins, openings;
    Toggle toggle;
    std::atomic<int> wrong{0}, failed{0}, signed_in{0};
    std::atomic<bool> done{false};
    std::atomic<long> busiest{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < workstations; ++i)
        threads.emplace_back([&, i] {
            std::mt19937 random(static_cast<unsigned>(i));
            // Everybody arrives within the first 10 s.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(random() % 10000));
            const std::string user = "clerk" + std::to_string(i);
            auto began = Clock::now();
            auto gate = RightsStore::open_for_sign_in(uri);
            if (!gate) {
                ++failed;
                return;
            }
            auto a = rights::sign_in_user(*gate, user, "clave del puesto " + std::to_string(i),
                                          rights::SignInClock{{}, {}});
            if (a.result != rights::SignInResult::Accepted || !a.own) {
                ++failed;
                return;
            }
            gate = platform::Error{platform::ErrorKind::Io, {}}; // the host keeps only its own
            sign_ins.add(ms(Clock::now() - began));
            ++signed_in;
            RightsStore& session = *a.own;
            std::vector<Question> questions;
            for (const char* p : kChecked)
                questions.push_back({Question::Kind::Verify, p, kApp, user, "", ""});
            questions.push_back(
                {Question::Kind::ProcedureSetting, "Kesto:TreeApp", kApp, "", "", ""});
            questions.push_back(
                {Question::Kind::ControlSetting, "Kesto:TreeApp", kApp, "", "NOM", "?Button1"});
            while (!done) {
                long before = toggle.change;
                bool expected = toggle.granted;
                auto opened = Clock::now();
                auto answers = session.answer(questions);
                auto took = Clock::now() - opened;
                if (!answers) {
                    ++failed;
                } else {
                    openings.add(ms(took));
                    if (before % 2 == 0 && toggle.change == before &&
                        (*answers)[1].verify.allowed != expected)
                        ++wrong;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2000 + random() % 2000));
            }
        });
    // The administrator, and the server's connections counted meanwhile.
    std::thread administrator([&] {
        auto c = PQconnectdb(uri.c_str());
        while (!done) {
            ++toggle.change;
            bool grant = !toggle.granted;
            auto s = grant ? admin.grant(kApp, kToggled, rights::SubjectKind::Group, "NOM", {true})
                           : admin.revoke(kApp, kToggled, rights::SubjectKind::Group, "NOM");
            if (s)
                toggle.granted = grant;
            ++toggle.change;
            PGresult* r =
                PQexec(c, "SELECT count(*) FROM pg_stat_activity WHERE datname = 'kesto'");
            if (PQresultStatus(r) == PGRES_TUPLES_OK)
                busiest = std::max(busiest.load(), std::atol(PQgetvalue(r, 0, 0)));
            PQclear(r);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        PQfinish(c);
    });
    while (signed_in + failed < workstations && Clock::now() < start + std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    f.all_in_ms = ms(Clock::now() - start);
    std::this_thread::sleep_until(start + std::chrono::seconds(std::max(seconds, 12)));
    done = true;
    for (auto& t : threads)
        t.join();
    administrator.join();

    f.elapsed_s = std::chrono::duration<double>(Clock::now() - start).count();
    f.sign_in_median_ms = sign_ins.at(0.5);
    f.sign_in_p99_ms = sign_ins.at(0.99);
    f.opening_median_ms = openings.at(0.5);
    f.opening_p99_ms = openings.at(0.99);
    f.openings = openings.values.size();
    f.busiest = busiest;
    f.signed_in = signed_in;
    f.failed = failed;
    f.wrong = wrong;
    return f;
}

Server* g_server = nullptr;

void BM_Office(benchmark::State& state) {
    for (auto _ : state) {
        Figures f = run_office(g_server->uri, int(state.range(0)), g_seconds);
        if (!f.error.empty()) {
            state.SkipWithError(f.error.c_str());
            return;
        }
        state.SetIterationTime(f.elapsed_s);
        auto& c = state.counters;
        c["sign_in_median_us"] = f.sign_in_median_ms * 1e3;
        c["sign_in_p99_us"] = f.sign_in_p99_ms * 1e3;
        c["opening_median_us"] = f.opening_median_ms * 1e3;
        c["opening_p99_us"] = f.opening_p99_ms * 1e3;
        c["all_signed_in_us"] = f.all_in_ms * 1e3;
        c["openings"] = double(f.openings);
        c["signed_in"] = f.signed_in;
        c["connections"] = double(f.busiest);
        c["failures"] = f.failed;
        c["wrong_answers"] = f.wrong;
    }
}

// Takes --workstations=N and --seconds=S out of the arguments.
void take_options(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--workstations=", 15) == 0)
            g_workstations = std::max(1, std::atoi(argv[i] + 15));
        else if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            g_seconds = std::max(1, std::atoi(argv[i] + 10));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
}

} // namespace

int main(int argc, char** argv) {
    take_options(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    setenv("KESTO_PG_MAX_CONNECTIONS", "300", 0); // unless the caller sets another
    Server server;
    if (!(server.started = pg_server("start", server.state))) {
        std::fprintf(stderr, "office_bench: the server did not start\n");
        return 1;
    }
    setenv("PGPASSFILE", (server.state + "/pgpass").c_str(), 1);
    setenv("PGSSLROOTCERT", (server.state + "/root.crt").c_str(), 1);
    // Through the Unix socket, as the other server benchmarks: the figures
    // are the store's and the server's, not TLS's.
    server.uri = first_line(server.state + "/socket_uri");
    g_server = &server;
    benchmark::AddCustomContext("office_server", server_settings(server.uri));
    // One run: its figures are the medians and p99 of every sign-in and
    // opening in it, not of repetitions.
    benchmark::RegisterBenchmark("BM_Office", BM_Office)
        ->Arg(g_workstations)
        ->Iterations(1)
        ->Repetitions(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
