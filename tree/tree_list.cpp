#include "tree/tree_list.h"

#include "platform/wipe.h"

#include <cstdlib>

namespace kesto {

TreeAppData::~TreeAppData() {
    for (auto* field : {&LOC.ADMINPARAMS, &LOC.COMMAND})
        platform::wipe_memory(&(*field)[0], decltype(LOC.ADMINPARAMS)::width);
}

void redisplay(TreeAppData& d) {
    if (d.window)
        d.window->display();
}

// Both walks change only the sign of LEVEL, so they write it in the rows
// directly rather than copying each whole row into the record buffer and back.
// They leave the buffer and the row last fetched as a row-by-row walk through
// the buffer would: CollapseAll ends on row 1, ExpandAll on the last row.

// A row's LEVEL lies in one cache line of its own row: on a table larger
// than the caches each row is a miss, so the walks ask for the line a few
// rows ahead while they work on this one. They count in a local (which the
// rows they write cannot alias) and leave the counter where the loop ends.
constexpr std::int32_t kRowsAhead = 32;

void CollapseAll(TreeAppData& d) {
    auto& q = d.TreeQueue;
    auto& c = d.counters;
    const std::int32_t n = c.N = q.count();
    std::int32_t i = 1;
    for (; i <= n; ++i) {
        if (i + kRowsAhead <= n)
            __builtin_prefetch(&q.at(i + kRowsAhead).LEVEL, 1);
        // The row after the last does not exist: its depth counts as 0, so the
        // last row always ends positive.
        std::int32_t next = i < n ? std::abs(q.at(i + 1).LEVEL) : 0;
        auto& row = q.row(i);
        std::int32_t depth = std::abs(row.LEVEL);
        row.LEVEL = depth >= next ? depth : -depth;
    }
    c.I = i;
    d.LOC.ROW = 1;
    q.fetch(1); // fails on an empty table and changes nothing
    redisplay(d);
}

void ExpandAll(TreeAppData& d) {
    auto& q = d.TreeQueue;
    auto& c = d.counters;
    const std::int32_t n = c.N = q.count();
    std::int32_t i = 1;
    for (; i <= n; ++i) {
        if (i + kRowsAhead <= n)
            __builtin_prefetch(&q.at(i + kRowsAhead).LEVEL, 1);
        auto& row = q.row(i);
        row.LEVEL = std::abs(row.LEVEL);
    }
    c.I = i;
    q.fetch(n);
}

bool FindByProcedure(TreeAppData& d) {
    return d.TreeQueue.find(&TreeEntry::PROCEDIMIENTO);
}

platform::ListRow TreeListSource::row(std::int32_t n) const {
    platform::ListRow r;
    read_row(n, r);
    return r;
}

void TreeListSource::read_row(std::int32_t n, platform::ListRow& out) const {
    const TreeEntry& e = queue_->at(n);
    out.text.assign(e.TEXTO.trim());
    out.normal_fg = e.NORMALFG;
    out.normal_bg = e.NORMALBG;
    out.selected_fg = e.SELECTEDFG;
    out.selected_bg = e.SELECTEDBG;
    out.icon = e.ICONO;
    out.level = e.LEVEL;
}

void TreeListSource::set_level(std::int32_t n, std::int32_t level) {
    if (n >= 1 && n <= queue_->count())
        queue_->row(n).LEVEL = level;
}

} // namespace kesto
