// A whole office at nine o'clock: SIMULATED workstations (200 by default)
// against one PostgreSQL server of the benchmark's own (tests/pg/pg_server,
// max_connections 300). Each signs in as the host does (the try claimed
// through the sign-in role, then the user's own connection, kept for the
// session), all of them within the first seconds, and then opens the tree
// window (its checks, answered together) again every few seconds, while an
// administrator grants and revokes a right of their group every half
// second. It prints the sign-in and opening latencies (median, p99), the
// server's connections in use, and the wrong answers: an opening that began
// after a revoke returned and still found the right granted (or the other
// way round), of which there must be none.
//
// usage: office_bench [WORKSTATIONS [SECONDS]]

#include "suite/rights/rights_store.h"
#include "suite/rights/sign_in.h"
#include "tests/support/temp_dir.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

} // namespace

int main(int argc, char** argv) {
    const int workstations = argc > 1 ? std::atoi(argv[1]) : 200;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    test_support::TempDir dir;
    const std::string state = dir.file("pg");
    setenv("KESTO_PG_MAX_CONNECTIONS", "300", 0); // unless the caller sets another
    if (!pg_server("start", state)) {
        std::fprintf(stderr, "office_bench: the server did not start\n");
        return 1;
    }
    struct Stop {
        std::string state;
        ~Stop() { pg_server("stop", state); }
    } stop{state};
    setenv("PGPASSFILE", (state + "/pgpass").c_str(), 1);
    setenv("PGSSLROOTCERT", (state + "/root.crt").c_str(), 1);
    // Through the Unix socket, as the other server benchmarks: the figures
    // are the store's and the server's, not TLS's.
    const std::string uri = first_line(state + "/socket_uri");

    auto made = RightsStore::open_store(uri, rights::Mode::CreateIfMissing);
    if (!made) {
        std::fprintf(stderr, "office_bench: %s\n", made.error().message.c_str());
        return 1;
    }
    RightsStore& admin = *made;
    for (const char* p : kChecked)
        if (std::string(p) != kToggled)
            (void)admin.grant(kApp, p, rights::SubjectKind::Group, "NOM", {true});
    for (int i = 0; i < workstations; ++i)
        if (auto s = admin.add_user("clerk" + std::to_string(i), "NOM", "01",
                                    "clave del puesto " + std::to_string(i));
            !s) {
            std::fprintf(stderr, "office_bench: %s\n", s.error().message.c_str());
            return 1;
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
    const double all_in = ms(Clock::now() - start);
    std::this_thread::sleep_until(start + std::chrono::seconds(std::max(seconds, 12)));
    done = true;
    for (auto& t : threads)
        t.join();
    administrator.join();

    std::printf("workstations: %d, signed in: %d, all within %.1f s of the start\n", workstations,
                signed_in.load(), all_in / 1000);
    std::printf("sign-in (claim through the sign-in role, then the user's connection): "
                "median %.1f ms, p99 %.1f ms\n",
                sign_ins.at(0.5), sign_ins.at(0.99));
    std::printf("opening (the tree window's %zu checks answered together): %zu openings, "
                "median %.2f ms, p99 %.2f ms\n",
                std::size(kChecked) + 2, openings.values.size(), openings.at(0.5),
                openings.at(0.99));
    std::printf("server connections in use (most seen): %ld; failures: %d; wrong answers: %d\n",
                busiest.load(), failed.load(), wrong.load());
    return wrong == 0 && failed == 0 ? 0 : 1;
}
