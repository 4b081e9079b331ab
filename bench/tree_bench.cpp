// Collapse all, expand all and find by procedure on synthetic tree tables of
// 10^3 to 10^6 rows, beside two plain scans of the same rows in the same run:
// one that reads every byte of every row once, and one that reads only each
// row's LEVEL (the one field the walks change, one cache line per row, as the
// find's key comparison also touches). Compare each operation's time per row
// with the scans' at the same size.

#include "tree/tree_app_data.h"
#include "tree/tree_list.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace {

using kesto::TreeAppData;
using kesto::TreeEntry;

// Two-level branches under each top entry, as the menu has: depths 1, 2, 3, 2, 3.
// Every row has a key of its own; the one searched for is the last row's.
TreeAppData& table(std::int32_t rows) {
    static std::map<std::int32_t, std::unique_ptr<TreeAppData>> tables;
    auto& t = tables[rows];
    if (!t) {
        t = std::make_unique<TreeAppData>();
        static constexpr std::int32_t depths[] = {1, 2, 3, 2, 3};
        char text[32];
        for (std::int32_t i = 1; i <= rows; ++i) {
            auto& e = t->QPRC;
            std::snprintf(text, sizeof text, "Entrada %d", static_cast<int>(i));
            e.TEXTO = text;
            std::snprintf(text, sizeof text, "MULTI:PROC%07d", static_cast<int>(i));
            e.PROCEDIMIENTO = text;
            e.PROCESO = text;
            e.MODULO = "MultiImportacion";
            e.LEVEL = depths[(i - 1) % 5];
            e.NORMALBG = -1;
            e.SELECTEDFG = 0xFFFFFF;
            e.SELECTEDBG = 0x2FAAFB;
            e.ICONO = 99;
            t->TreeQueue.append();
        }
    }
    return *t;
}

std::uint64_t scan(const kesto::TreeQueue_t& q) {
    std::uint64_t sum = 0;
    for (std::int32_t i = 1; i <= q.count(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(&q.at(i));
        for (std::size_t k = 0; k + 8 <= sizeof(TreeEntry); k += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + k, 8);
            sum += w;
        }
    }
    return sum;
}

std::int64_t scan_levels(const kesto::TreeQueue_t& q) {
    std::int64_t sum = 0;
    for (std::int32_t i = 1; i <= q.count(); ++i)
        sum += q.at(i).LEVEL;
    return sum;
}

void rows_counter(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Scan(benchmark::State& state) {
    auto& d = table(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(scan(d.TreeQueue));
    rows_counter(state);
}

void BM_ScanLevels(benchmark::State& state) {
    auto& d = table(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(scan_levels(d.TreeQueue));
    rows_counter(state);
}

void BM_CollapseAll(benchmark::State& state) {
    auto& d = table(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        kesto::CollapseAll(d);
        benchmark::ClobberMemory();
    }
    rows_counter(state);
}

void BM_ExpandAll(benchmark::State& state) {
    auto& d = table(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        kesto::ExpandAll(d);
        benchmark::ClobberMemory();
    }
    rows_counter(state);
}

void BM_FindByProcedure(benchmark::State& state) {
    auto rows = static_cast<std::int32_t>(state.range(0));
    auto& d = table(rows);
    char key[32];
    std::snprintf(key, sizeof key, "MULTI:PROC%07d", static_cast<int>(rows));
    for (auto _ : state) {
        d.QPRC.PROCEDIMIENTO = key;
        bool found = kesto::FindByProcedure(d);
        benchmark::DoNotOptimize(found);
        if (!found || d.TreeQueue.position() != rows)
            state.SkipWithError("last row not found");
    }
    rows_counter(state);
}

#define TREE_SIZES RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Scan)->TREE_SIZES;
BENCHMARK(BM_ScanLevels)->TREE_SIZES;
BENCHMARK(BM_CollapseAll)->TREE_SIZES;
BENCHMARK(BM_ExpandAll)->TREE_SIZES;
BENCHMARK(BM_FindByProcedure)->TREE_SIZES;

} // namespace

BENCHMARK_MAIN();
