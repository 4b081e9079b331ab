// One whole life of the module as the host gives it: dlopen of libkesto (its
// load builds its own objects and registers the window and images),
// KESTO_INIT (351 SetErrors and the eight modules' INIT), KESTO_KILL (their
// KILL), dlclose (its unload). Each iteration loads a fresh copy and checks
// that dlclose really unloaded it. Beside it, the load and unload alone.

#include "platform/classes.h"
#include "platform/ini_class.h"
#include "platform/threads.h"
#include "suite/common/journal.h"
#include "suite/kd71/kd71.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <dlfcn.h>

namespace {

// The spread of the repetitions beside their median.
double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double slowest(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

using InitEntry = void (*)(platform::ErrorClass*, platform::INIClass*);
using KillEntry = void (*)();

bool unloaded() {
    void* still = dlopen(KESTO_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (!still)
        return true;
    dlclose(still);
    return false;
}

void prepare() {
    platform::register_current_thread();
    kd71::file_managers(); // the host's thread has its file managers already
}

void BM_LoadInitKillUnload(benchmark::State& state) {
    prepare();
    platform::ErrorClass host_errors;
    platform::INIClass host_settings;
    host_settings.Init("HOST.INI");
    for (auto _ : state) {
        void* module = dlopen(KESTO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            state.SkipWithError(dlerror());
            break;
        }
        auto init = reinterpret_cast<InitEntry>(dlsym(module, "KESTO_INIT"));
        auto kill = reinterpret_cast<KillEntry>(dlsym(module, "KESTO_KILL"));
        init(&host_errors, &host_settings);
        kill();
        dlclose(module);

        state.PauseTiming();
        bool gone = unloaded();
        suite::journal().clear();
        state.ResumeTiming();
        if (!gone) {
            state.SkipWithError("dlclose left the module loaded");
            break;
        }
    }
}
BENCHMARK(BM_LoadInitKillUnload)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest)
    ->ComputeStatistics("max", slowest);

void BM_LoadUnload(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        void* module = dlopen(KESTO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            state.SkipWithError(dlerror());
            break;
        }
        dlclose(module);
        state.PauseTiming();
        bool gone = unloaded();
        suite::journal().clear();
        state.ResumeTiming();
        if (!gone) {
            state.SkipWithError("dlclose left the module loaded");
            break;
        }
    }
}
BENCHMARK(BM_LoadUnload)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest)
    ->ComputeStatistics("max", slowest);

} // namespace

BENCHMARK_MAIN();
