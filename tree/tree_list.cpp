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

void CollapseAll(TreeAppData& d) {
    auto& q = d.TreeQueue;
    auto& c = d.counters;
    c.N = q.count();
    for (c.I = 1; c.I <= c.N; ++c.I) {
        // The row after the last does not exist: its depth counts as 0, so the
        // last row always ends positive.
        std::int32_t next = c.I < c.N ? std::abs(q.at(c.I + 1).LEVEL) : 0;
        auto& row = q.row(c.I);
        std::int32_t depth = std::abs(row.LEVEL);
        row.LEVEL = depth >= next ? depth : -depth;
    }
    d.LOC.ROW = 1;
    q.fetch(1); // fails on an empty table and changes nothing
    redisplay(d);
}

void ExpandAll(TreeAppData& d) {
    auto& q = d.TreeQueue;
    auto& c = d.counters;
    c.N = q.count();
    for (c.I = 1; c.I <= c.N; ++c.I) {
        auto& row = q.row(c.I);
        row.LEVEL = std::abs(row.LEVEL);
    }
    q.fetch(c.N);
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
