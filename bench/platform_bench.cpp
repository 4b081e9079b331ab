// The platform's hot paths.
//
// Queue: fetch + write back of every row, and appending every row, at 10^3 to
// 10^6 rows of a 450-byte record, each beside a plain memcpy of the same
// bytes in the same run. Goal: within 2x of memcpy, and linear in rows; a new
// table within 1.3x of a plain copy into freshly reserved memory.
//
// Events: one posted to a window and handled by its manager on the same
// thread (goal: median under 1 us), and one posted from another thread to a
// window whose loop is waiting, timed from the post to the start of its
// handler (goal: median under 20 us).

#include "platform/fixed_string.h"
#include "platform/headless/headless_display.h"
#include "platform/queue.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "platform/window_manager.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace platform;

// A table row the size of the module's widest: 450 bytes.
struct Record {
    FixedString<100> name;
    FixedString<250> text;
    FixedString<96> path;
    std::int16_t level;
    std::int16_t icon;
};
static_assert(sizeof(Record) == 450);

void row_counts(benchmark::internal::Benchmark* b) {
    for (std::int64_t rows : {1000, 10000, 100000, 1000000})
        b->Arg(rows);
    b->Unit(benchmark::kMicrosecond);
}

void fill(Queue<Record>& q, std::int32_t rows) {
    for (std::int32_t i = 1; i <= rows; ++i) {
        q.buffer.level = static_cast<std::int16_t>(i % 7);
        q.append();
    }
}

void count_bytes(benchmark::State& state, std::int64_t copies_per_row) {
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0) * copies_per_row *
                            static_cast<std::int64_t>(sizeof(Record)));
}

// Every row into the buffer, one field changed, and back.
void BM_QueueFetchPut(benchmark::State& state) {
    auto rows = static_cast<std::int32_t>(state.range(0));
    Queue<Record> q;
    fill(q, rows);
    for (auto _ : state) {
        for (std::int32_t n = 1; n <= rows; ++n) {
            q.fetch(n);
            ++q.buffer.icon;
            q.put();
        }
        benchmark::ClobberMemory();
    }
    count_bytes(state, 2);
}
BENCHMARK(BM_QueueFetchPut)->Apply(row_counts);

// The same bytes by hand: row to buffer, buffer to row.
void BM_MemcpyFetchPut(benchmark::State& state) {
    auto rows = static_cast<std::size_t>(state.range(0));
    std::vector<Record> table(rows);
    Record buffer{};
    for (auto _ : state) {
        for (std::size_t i = 0; i < rows; ++i) {
            std::memcpy(&buffer, &table[i], sizeof(Record));
            ++buffer.icon;
            std::memcpy(&table[i], &buffer, sizeof(Record));
        }
        benchmark::ClobberMemory();
    }
    count_bytes(state, 2);
}
BENCHMARK(BM_MemcpyFetchPut)->Apply(row_counts);

// Appending every row to a table that was cleared (a list being reloaded:
// its storage is already there).
void BM_QueueAppendReload(benchmark::State& state) {
    auto rows = static_cast<std::int32_t>(state.range(0));
    Queue<Record> q;
    fill(q, rows);
    for (auto _ : state) {
        q.clear();
        fill(q, rows);
        benchmark::ClobberMemory();
    }
    count_bytes(state, 1);
}
BENCHMARK(BM_QueueAppendReload)->Apply(row_counts);

// Appending every row to a new table: includes growing and freeing its storage.
void BM_QueueAppendNew(benchmark::State& state) {
    auto rows = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        Queue<Record> q;
        fill(q, rows);
        benchmark::DoNotOptimize(q.count());
        benchmark::ClobberMemory();
    }
    count_bytes(state, 1);
}
BENCHMARK(BM_QueueAppendNew)->Apply(row_counts);

// The same bytes by hand: the buffer into each row of storage already there.
void BM_MemcpyAppend(benchmark::State& state) {
    auto rows = static_cast<std::size_t>(state.range(0));
    std::vector<Record> table(rows);
    Record buffer{};
    for (auto _ : state) {
        for (std::size_t i = 0; i < rows; ++i) {
            buffer.level = static_cast<std::int16_t>(i % 7);
            std::memcpy(&table[i], &buffer, sizeof(Record));
        }
        benchmark::ClobberMemory();
    }
    count_bytes(state, 1);
}
BENCHMARK(BM_MemcpyAppend)->Apply(row_counts);

// The same bytes into freshly reserved memory each time, as a new table
// gets: one allocation of every row, nothing written before the copy, each
// row copied by the library's memcpy (as Queue copies it).
void BM_MemcpyAppendNew(benchmark::State& state) {
    auto rows = static_cast<std::size_t>(state.range(0));
    Record buffer{};
    std::size_t row_bytes = sizeof(Record);
    benchmark::DoNotOptimize(row_bytes); // a size the compiler cannot fold into the copy
    for (auto _ : state) {
        std::unique_ptr<void, decltype(&std::free)> table(std::malloc(rows * sizeof(Record)),
                                                          &std::free);
        auto* bytes = static_cast<unsigned char*>(table.get());
        for (std::size_t i = 0; i < rows; ++i) {
            buffer.level = static_cast<std::int16_t>(i % 7);
            std::memcpy(bytes + i * sizeof(Record), &buffer, row_bytes);
        }
        benchmark::DoNotOptimize(table.get());
        benchmark::ClobberMemory();
    }
    count_bytes(state, 1);
}
BENCHMARK(BM_MemcpyAppendNew)->Apply(row_counts);

// --- Events -------------------------------------------------------------

constexpr std::int32_t kPing = 0x400;

// A small window like a procedure's: three buttons, an entry and a list.
const char* event_window() {
    static const char* name = [] {
        WindowDef def;
        def.resource = "BENCH_EVENTS";
        def.width = 200;
        def.height = 120;
        for (int id = 1; id <= 5; ++id) {
            ControlDef c;
            c.id = id;
            c.kind = id <= 3   ? ControlKind::Button
                     : id == 4 ? ControlKind::Entry
                               : ControlKind::List;
            c.text = "&Aceptar";
            def.controls.push_back(c);
        }
        register_window_resource(def);
        return "BENCH_EVENTS";
    }();
    return name;
}

class CountingManager : public WindowManager {
  public:
    using WindowManager::WindowManager;
    std::uint8_t Init() override {
        WindowManager::Init();
        Open();
        return Level::Benign;
    }
    std::uint8_t TakeWindowEvent() override {
        if (window().event() != kPing)
            return WindowManager::TakeWindowEvent();
        if (on_ping)
            on_ping();
        ++handled;
        return Level::Notify;
    }
    std::function<void()> on_ping;
    std::uint64_t handled = 0;
};

// Posted and handled on the same thread: the queue, the event, the dispatch.
void BM_EventSameThread(benchmark::State& state) {
    install_headless();
    auto window = Window::create(event_window());
    CountingManager m(*window);
    m.Init();
    for (auto _ : state) {
        window->post(kPing);
        window->next_event();
        m.TakeEvent();
    }
    if (m.handled != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("events lost");
    m.Kill();
}
BENCHMARK(BM_EventSameThread);

// The same, with the redisplay the loop sends after every event.
void BM_EventSameThreadWithRefresh(benchmark::State& state) {
    install_headless();
    auto window = Window::create(event_window());
    CountingManager m(*window);
    m.Init();
    for (auto _ : state) {
        window->post(kPing);
        window->next_event();
        m.TakeEvent();
        window->refresh();
    }
    m.Kill();
}
BENCHMARK(BM_EventSameThreadWithRefresh);

// Posted from this thread to a window whose own thread waits in its loop;
// timed from the post until its handler starts.
void BM_EventAcrossThreads(benchmark::State& state) {
    auto display = install_headless();
    using Clock = std::chrono::steady_clock;
    std::atomic<std::int64_t> handled_at{0};
    std::atomic<std::uint64_t> handled{0};
    int thread = start(
        [&] {
            auto window = Window::create(event_window());
            CountingManager m(*window);
            m.on_ping = [&] {
                handled_at.store(Clock::now().time_since_epoch().count());
                handled.fetch_add(1);
                handled.notify_one();
            };
            m.Run();
        },
        256 * 1024, "bench window");
    auto id = thread ? display->wait_window(event_window(), std::chrono::seconds(5)) : std::nullopt;
    if (!id) {
        state.SkipWithError("window thread did not start");
        return;
    }
    for (auto _ : state) {
        display->wait_idle(*id, std::chrono::seconds(5));
        auto before = handled.load();
        auto posted = Clock::now();
        post(*id, kPing);
        handled.wait(before);
        auto took = std::chrono::duration<double>(
            Clock::time_point(Clock::duration(handled_at.load())) - posted);
        state.SetIterationTime(took.count());
    }
    display->act(*id, UserAction::close());
    wait_threads(5000);
}
BENCHMARK(BM_EventAcrossThreads)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
