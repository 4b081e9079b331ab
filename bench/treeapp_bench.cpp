// One run of TreeApp on the headless display with the scripted rights
// provider answering "1" to both procedure settings (every entry and all five
// controls are asked): the time from the call to the window's notification
// code 1 to the main thread (set-up done), and the whole run, opened and
// closed at once by the scripted user (Kill saves the placement).
//
// The session's recording (what a support request attaches): the same run
// with and without the recorder, opened and closed at once (/0 without, /1
// with), and opened, given 50 selections of rows and closed. Goal: within 5%.
//
// Closing many windows at once: 100 tree windows open on 100 threads, each
// asked to close at the same moment, until every thread has ended (each close
// saves its placement to the one settings file). Beside it, the same number
// of platform threads released at once and waited for. Goal: under 20 ms.

#include "entries/kesto_entries.h"
#include "lifecycle/module.h"
#include "platform/headless/headless_display.h"
#include "platform/observer.h"
#include "platform/threads.h"
#include "suite/common/journal.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "tests/support/temp_dir.h"
#include "tools/kesto_scenario/recorder.h"
#include "tree/controls.h"
#include "window/tree_window.h"
#include "window/tree_window_definition.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// The spread of the repetitions beside their median.
double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double slowest(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

using Clock = std::chrono::steady_clock;

// The moment the set-up notified the main thread.
class SetUpDone : public platform::Observer {
  public:
    void notified(int thread, std::int32_t code, std::int32_t) override {
        if (thread == 1 && code == 1)
            at = Clock::now();
    }
    Clock::time_point at{};
};

class Session {
  public:
    Session() {
        setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
        kesto::DefaultSettings().Init("KESTO.INI");
        platform::register_current_thread();
        display = platform::install_headless();
        provider = std::make_shared<gua71::ScriptedProvider>();
        provider->set_verify(kesto::TreeProcedure, true, 1, 0, 0, 0);
        provider->set_procedure_setting("1", "1");
        gua71::install_provider(provider);
        kd71::reset_globals();
        kd71::GUA.APLICACION = "KESTO";
        kd71::GUA.USUARIO = "ana";
        kd71::GLO.USUARIO = "ana";
        kd71::GLO.PASSWORD = "secreto";
        observing_ = platform::add_observer(done);
    }

    // One run, closed by the user as soon as it waits for input.
    void run() {
        display->script(kesto::TreeWindowResource, {platform::UserAction::close()});
        KESTO_TREEAPP();
    }
    // What a run leaves that the next must not pile up.
    void tidy() {
        while (platform::take_notification(0)) {
        }
        suite::journal().clear();
        provider->restart_procedure_settings();
    }

    std::shared_ptr<platform::HeadlessDisplay> display;
    std::shared_ptr<gua71::ScriptedProvider> provider;
    SetUpDone done;
    platform::Registration observing_;

  private:
    test_support::TempDir dir_;
};

void BM_TreeAppToSetUpNotification(benchmark::State& state) {
    Session s;
    for (auto _ : state) {
        s.done.at = {};
        auto start = Clock::now();
        s.run();
        if (s.done.at == Clock::time_point{}) {
            state.SkipWithError("no notification code 1");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(s.done.at - start).count());
        s.tidy();
    }
}
BENCHMARK(BM_TreeAppToSetUpNotification)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest)
    ->ComputeStatistics("max", slowest);

void BM_TreeAppOpenAndClose(benchmark::State& state) {
    Session s;
    for (auto _ : state) {
        s.run();
        state.PauseTiming();
        s.tidy();
        state.ResumeTiming();
    }
    if (kd71::GlobalResponse != 2)
        state.SkipWithError("the window did not run");
}
BENCHMARK(BM_TreeAppOpenAndClose)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest)
    ->ComputeStatistics("max", slowest);

// The run with its session recorded (state.range(0) 1) or not (0), given
// `selections` selections of rows before it closes.
void recorded_runs(benchmark::State& state, int selections) {
    Session s;
    const bool recorded = state.range(0) == 1;
    std::vector<platform::UserAction> user;
    for (int i = 0; i < selections; ++i)
        user.push_back(platform::UserAction::select(kesto::LIST1, 1 + i % 2));
    user.push_back(platform::UserAction::close());
    auto run = [&](std::optional<scenario::SessionRecorder>& recording) {
        s.display->script(kesto::TreeWindowResource, user);
        if (recorded)
            recording.emplace("bench");
        KESTO_TREEAPP();
    };
    for (auto _ : state) {
        {
            std::optional<scenario::SessionRecorder> recording;
            run(recording);
        }
        state.PauseTiming();
        s.tidy();
        state.ResumeTiming();
    }
    if (kd71::GlobalResponse != 2)
        state.SkipWithError("the window did not run");
    // The script is made only when a support request asks for it: once,
    // after the timed runs, for its size.
    std::size_t script_bytes = 0;
    {
        std::optional<scenario::SessionRecorder> recording;
        run(recording);
        if (recording)
            script_bytes = recording->script().size();
    }
    s.tidy();
    state.counters["script_bytes"] = static_cast<double>(script_bytes);
}

void BM_TreeAppRecorded(benchmark::State& state) {
    recorded_runs(state, 0);
}
BENCHMARK(BM_TreeAppRecorded)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TreeAppSelectionsRecorded(benchmark::State& state) {
    recorded_runs(state, 50);
}
BENCHMARK(BM_TreeAppSelectionsRecorded)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

constexpr int kManyWindows = 100;

void BM_CloseManyWindows(benchmark::State& state) {
    Session s;
    s.display->clear_scripts();
    for (auto _ : state) {
        for (int i = 0; i < kManyWindows; ++i)
            if (platform::start([] { KESTO_TREEAPP(); }, 1 << 20, "KESTO:TREEAPP") == 0) {
                state.SkipWithError("a thread did not start");
                return;
            }
        // Every window open and waiting for input.
        std::vector<platform::WindowId> ids;
        for (auto until = Clock::now() + std::chrono::seconds(30);
             static_cast<int>(ids.size()) < kManyWindows && Clock::now() < until;)
            ids = s.display->open_ids();
        if (static_cast<int>(ids.size()) != kManyWindows) {
            state.SkipWithError("the windows did not open");
            return;
        }
        for (auto id : ids)
            s.display->wait_idle(id, std::chrono::seconds(30));
        auto start = Clock::now();
        for (auto id : ids)
            platform::post(id, platform::Event::CloseWindow);
        if (!platform::wait_threads(30000)) {
            state.SkipWithError("the windows did not close");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        s.tidy();
    }
}
BENCHMARK(BM_CloseManyWindows)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same number of platform threads, each waiting, released at once and
// waited for: what closing the windows costs at the least.
void BM_JoinManyThreads(benchmark::State& state) {
    for (auto _ : state) {
        std::mutex m;
        std::condition_variable cv;
        bool go = false;
        std::atomic<int> waiting{0};
        for (int i = 0; i < kManyWindows; ++i)
            platform::start(
                [&] {
                    std::unique_lock lock(m);
                    ++waiting;
                    cv.wait(lock, [&] { return go; });
                },
                64 * 1024, "waiter");
        while (waiting < kManyWindows)
            std::this_thread::yield();
        auto start = Clock::now();
        {
            std::lock_guard lock(m);
            go = true;
        }
        cv.notify_all();
        platform::wait_threads(-1);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_JoinManyThreads)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
