// Memory over a working day: a real kesto-host on Qt's offscreen platform,
// signed in as the administrator, opens its tree window and closes it again
// 10,000 times, one after another, as a user would (the main window's
// command, the window's first paint, its close button, its thread's end;
// tests/support/host_openings.h). Counters, in KiB: the host's resident
// set (VmRSS) after 100 openings and after 10,000, and the growth between
// them. Each repetition is a new host.
//
// `memory_bench --openings_profile=DIR [N]` runs no benchmark: the host runs
// under valgrind's massif instead, and a detailed snapshot of its heap is
// written through vgdb after 100 openings (DIR/massif.100) and after N more
// (default 1,000: DIR/massif.1100); massif's own profile goes to
// DIR/massif.out. Compare the two snapshots to see what grew.
#include "tests/support/child_process.h"
#include "tests/support/host_openings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>

namespace {

constexpr long kFirst = 100;
constexpr long kDay = 10000;

std::string host_program() {
    return test_support::program_beside_self("kesto-host");
}

void BM_HostMemoryOverOpenings(benchmark::State& state) {
    try {
        for (auto _ : state) {
            test_support::HostOpenings host(host_program());
            auto first = host.open(kFirst);
            auto day = host.open(kDay - kFirst);
            if (host.stop() != 0)
                throw std::runtime_error("the host did not end cleanly");
            state.counters["rss_100_kb"] = static_cast<double>(first.rss_kb);
            state.counters["rss_10000_kb"] = static_cast<double>(day.rss_kb);
            state.counters["growth_kb"] = static_cast<double>(day.rss_kb - first.rss_kb);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
BENCHMARK(BM_HostMemoryOverOpenings)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

} // namespace

// Asks massif in process PID for a detailed snapshot into FILE.
bool snapshot(pid_t pid, const std::string& file) {
    pid_t child = test_support::start_child(
        {"vgdb", "--pid=" + std::to_string(pid), "detailed_snapshot", file},
        test_support::environment_with({}));
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int profile(const std::string& dir, long openings) {
    test_support::HostOpenings host(host_program(), {},
                                    {"valgrind", "--tool=massif", "--threshold=0.2",
                                     "--massif-out-file=" + dir + "/massif.out"});
    auto first = host.open(kFirst, std::chrono::minutes(30));
    bool ok = snapshot(host.pid(), dir + "/massif." + std::to_string(first.openings));
    auto last = host.open(openings, std::chrono::minutes(120));
    ok = snapshot(host.pid(), dir + "/massif." + std::to_string(last.openings)) && ok;
    std::printf("under massif: %ld KiB resident after %ld openings, %ld KiB after %ld\n",
                first.rss_kb, first.openings, last.rss_kb, last.openings);
    return host.stop() == 0 && ok ? 0 : 1;
}

int main(int argc, char** argv) {
    // The heap profile: not a benchmark, run by hand (bench/README.md).
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--openings_profile=", 19) == 0)
            return profile(argv[i] + 19, i + 1 < argc ? std::atol(argv[i + 1]) : 1000);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
