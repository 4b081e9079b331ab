// One whole life of the module as the host gives it: dlopen of libkesto (its
// load builds its own objects and registers the window and images),
// KESTO_INIT (351 SetErrors and the eight modules' INIT), KESTO_KILL (their
// KILL), dlclose (its unload). Each iteration loads a fresh copy and checks
// that dlclose really unloaded it. Beside it, the load and unload alone.

#include "entries/loaded_module.h"
#include "platform/classes.h"
#include "platform/ini_class.h"
#include "platform/threads.h"
#include "suite/common/journal.h"
#include "suite/kd71/kd71.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The spread of the repetitions beside their median.
double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double slowest(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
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
    kesto::LoadedModule module(KESTO_LIBRARY);
    for (auto _ : state) {
        if (auto loaded = module.load(); !loaded) {
            state.SkipWithError(loaded.error().message.c_str());
            break;
        }
        module.init(&host_errors, &host_settings);
        module.kill();
        module.close();

        state.PauseTiming();
        bool gone = !kesto::LoadedModule::in_process(module.path());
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
    kesto::LoadedModule module(KESTO_LIBRARY);
    for (auto _ : state) {
        if (auto loaded = module.load(); !loaded) {
            state.SkipWithError(loaded.error().message.c_str());
            break;
        }
        module.close();
        state.PauseTiming();
        bool gone = !kesto::LoadedModule::in_process(module.path());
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
