// Two paths of the tree window on the headless display.
//
// Launch: an accepted event on ?LIST1, taken as the window's loop takes it
// (next_event, TakeEvent), through TakeAccepted and LaunchEntry to the started
// thread. The clock stops on that thread, in a thread-start hook: it runs
// after the module's own start hook and immediately before the procedure's
// body. Manual time per launch; the counters give the median and the 90th
// percentile in microseconds. The started stand-in closes its window at once
// and is waited for outside the timed part. Argument: 0 without a driver on
// VSY, 1 with "ORACLE" (the session statement before each launch).
//
// Search miss: SearchTree over N synthetic captions of which none matches,
// the not-found question answered No, beside two walks over the same caption
// bytes in the same run: ReadCaptions, a plain scan that reads every byte of
// every caption once, and FoldAndFind, the question asked the straightforward
// way (trim, an upper-cased copy of each caption, find; no record buffer, no
// question). Compare the time per row at the same size.

#include "platform/charset.h"
#include "platform/events.h"
#include "platform/headless/headless_display.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "suite/common/journal.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "tests/support/temp_dir.h"
#include "tree/controls.h"
#include "tree/search.h"
#include "tree/tree_list.h"
#include "window/tree_window.h"
#include "window/tree_window_definition.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using kesto::TreeAppData;

std::atomic<Clock::rep> g_started{0};

// The tree window's set-up needs a signed-in user the rights allow, and a
// settings folder of its own.
void sign_in() {
    static bool done = false;
    if (done)
        return;
    done = true;
    platform::register_current_thread();
    static test_support::TempDir dir; // removed at exit
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    kd71::reset_globals();
    kd71::GUA.APLICACION = "KESTO";
    kd71::GUA.USUARIO = "ana";
    auto provider = std::make_shared<gua71::ScriptedProvider>();
    provider->set_verify(kesto::TreeProcedure, true, 1, 0, 0, 0);
    provider->set_procedure_setting("1", "1");
    gua71::install_provider(provider);
}

void BM_LaunchAcceptedEntry(benchmark::State& state) {
    sign_in();
    kd71::set_vsy_driver(state.range(0) ? "ORACLE" : "");
    auto display = platform::install_headless();
    auto data = std::make_unique<TreeAppData>();
    auto window = platform::Window::create(kesto::TreeWindowResource);
    kesto::TreeListSource rows(data->TreeQueue);
    window->bind(kesto::LIST1, rows);
    window->bind(kesto::LIST2, rows);
    window->bind(kesto::LOC_EXACT, data->LOC.EXACT);
    window->bind(kesto::LOC_FIND, data->LOC.FIND);
    data->window = window.get();
    kesto::TreeWindow controller(*window, *data);
    if (controller.Init() != 0) {
        state.SkipWithError("the tree window did not open");
        return;
    }
    constexpr std::int32_t MultiImportacion = 5; // starts BROK:TAGPSAD
    window->select(kesto::LIST1, MultiImportacion);
    auto hook =
        platform::on_thread_start([] { g_started = Clock::now().time_since_epoch().count(); });

    std::vector<double> samples;
    for (auto _ : state) {
        display->script("STANDIN$BROK:TAGPSAD", {platform::UserAction::close()});
        g_started = 0;
        auto t0 = Clock::now();
        window->post(platform::Event::Accepted, kesto::LIST1);
        window->next_event();
        controller.TakeEvent();
        Clock::rep started;
        while ((started = g_started.load()) == 0)
            std::this_thread::yield();
        double seconds =
            std::chrono::duration<double>(Clock::duration(started) - t0.time_since_epoch()).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1e6);
        platform::wait_threads(-1);
        if (samples.size() % 1024 == 0)
            suite::journal().clear();
    }
    hook.reset();
    if (data->LOC.THREAD == 0)
        state.SkipWithError("no thread was started");
    controller.Kill();
    data->window = nullptr;
    suite::journal().clear();
    kd71::set_vsy_driver("");

    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_us"] = samples[samples.size() / 2];
        state.counters["p90_us"] = samples[samples.size() * 9 / 10];
    }
}
BENCHMARK(BM_LaunchAcceptedEntry)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

// N synthetic captions, a window over them, no row selected.
struct SearchTable {
    TreeAppData data;
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<kesto::TreeListSource> rows;
};

// Released before the program's end, while the platform's windows still exist.
std::map<std::int32_t, std::unique_ptr<SearchTable>> g_tables;

SearchTable& table(std::int32_t n) {
    auto& t = g_tables[n];
    if (!t) {
        sign_in();
        t = std::make_unique<SearchTable>();
        char text[64];
        static constexpr std::int32_t depths[] = {1, 2, 3, 2, 3};
        for (std::int32_t i = 1; i <= n; ++i) {
            std::snprintf(text, sizeof text, "Procedimiento %07d de la n\xF3mina mensual",
                          static_cast<int>(i));
            t->data.QPRC.TEXTO = text;
            t->data.QPRC.LEVEL = depths[(i - 1) % 5];
            t->data.QPRC.MODULO = "MultiImportacion";
            t->data.TreeQueue.append();
        }
        t->window = platform::Window::create(kesto::TreeWindowResource);
        t->rows = std::make_unique<kesto::TreeListSource>(t->data.TreeQueue);
        t->window->bind(kesto::LIST1, *t->rows);
        t->window->bind(kesto::LOC_FIND, t->data.LOC.FIND);
        t->data.window = t->window.get();
    }
    return *t;
}

// Not in any caption, though its first letters are in every one.
constexpr const char* kMissing = "procedimiento 0000000";

// Reads every byte of every caption once.
std::uint64_t read_captions(const kesto::TreeQueue_t& q) {
    std::uint64_t sum = 0;
    for (std::int32_t i = 1; i <= q.count(); ++i) {
        const char* p = q.at(i).TEXTO.data();
        for (std::size_t k = 0; k + 8 <= kesto::TreeEntry{}.TEXTO.width; k += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + k, 8);
            sum += w;
        }
    }
    return sum;
}

// The same question asked the straightforward way: each caption without its
// trailing blanks, copied upper-cased, searched for the text.
std::int32_t fold_and_find(const kesto::TreeQueue_t& q, std::string_view t) {
    const auto& up = platform::upper_table();
    char caption[100];
    for (std::int32_t i = 1; i <= q.count(); ++i) {
        std::string_view c = q.at(i).TEXTO.trim();
        for (std::size_t k = 0; k < c.size(); ++k)
            caption[k] = up[static_cast<unsigned char>(c[k])];
        if (std::string_view(caption, c.size()).find(t) != std::string_view::npos)
            return i;
    }
    return 0;
}

void BM_ReadCaptions(benchmark::State& state) {
    auto& t = table(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(read_captions(t.data.TreeQueue));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

void BM_FoldAndFind(benchmark::State& state) {
    auto& t = table(static_cast<std::int32_t>(state.range(0)));
    const std::string text = platform::upper(kMissing);
    for (auto _ : state) {
        std::int32_t hit = fold_and_find(t.data.TreeQueue, text);
        benchmark::DoNotOptimize(hit);
        if (hit != 0)
            state.SkipWithError("the text was found");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

void BM_SearchMiss(benchmark::State& state) {
    auto& t = table(static_cast<std::int32_t>(state.range(0)));
    auto display = platform::install_headless();
    std::int64_t searches = 0;
    for (auto _ : state) {
        // The display keeps a record of every question: start a fresh one now and then.
        if (++searches % 4096 == 0) {
            state.PauseTiming();
            display = platform::install_headless();
            state.ResumeTiming();
        }
        t.data.LOC.FIND = kMissing;
        display->answer(platform::ButtonNo);
        kesto::SearchTree(t.data);
        benchmark::DoNotOptimize(t.data.counters.MATCH);
    }
    if (t.data.counters.MATCH != 0 || display->boxes().empty())
        state.SkipWithError("the search did not miss");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

#define SEARCH_SIZES RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_ReadCaptions)->SEARCH_SIZES->Complexity(benchmark::oN);
BENCHMARK(BM_FoldAndFind)->SEARCH_SIZES->Complexity(benchmark::oN);
BENCHMARK(BM_SearchMiss)->SEARCH_SIZES->Complexity(benchmark::oN);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_tables.clear();
    return 0;
}
