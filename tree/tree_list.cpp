#include "tree/tree_list.h"

#include <cstdlib>

namespace kesto {

void redisplay(TreeAppData& d) {
    if (d.window)
        d.window->display();
}

void CollapseAll(TreeAppData& d) {
    auto& q = d.TreeQueue;
    auto& c = d.counters;
    c.N = q.count();
    for (c.I = 1; c.I <= c.N; ++c.I) {
        // The row after the last cannot be fetched: its depth counts as 0.
        std::int32_t next = q.fetch(c.I + 1) ? std::abs(d.QPRC.LEVEL) : 0;
        q.fetch(c.I);
        std::int32_t depth = std::abs(d.QPRC.LEVEL);
        d.QPRC.LEVEL = depth >= next ? depth : -depth;
        q.put();
    }
    d.LOC.ROW = 1;
    q.fetch(1);
    redisplay(d);
}

void ExpandAll(TreeAppData& d) {
    auto& q = d.TreeQueue;
    auto& c = d.counters;
    c.N = q.count();
    for (c.I = 1; c.I <= c.N; ++c.I) {
        q.fetch(c.I);
        d.QPRC.LEVEL = std::abs(d.QPRC.LEVEL);
        q.put();
    }
}

bool FindByProcedure(TreeAppData& d) {
    return d.TreeQueue.find(&TreeEntry::PROCEDIMIENTO);
}

platform::ListRow TreeListSource::row(std::int32_t n) const {
    const TreeEntry& e = queue_->at(n);
    platform::ListRow r;
    r.text = std::string(e.TEXTO.trim());
    r.normal_fg = e.NORMALFG;
    r.normal_bg = e.NORMALBG;
    r.selected_fg = e.SELECTEDFG;
    r.selected_bg = e.SELECTEDBG;
    r.icon = e.ICONO;
    r.level = e.LEVEL;
    return r;
}

void TreeListSource::set_level(std::int32_t n, std::int32_t level) {
    if (n >= 1 && n <= queue_->count())
        queue_->row(n).LEVEL = level;
}

} // namespace kesto
