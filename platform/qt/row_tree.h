#pragma once
// RowTree: the parent/child index of rows in table order, built in one pass.
// In tree form a row's depth is its absolute level and its children are the
// deeper rows that follow it; flat, every row is a top-level item. Node 0 is
// the root, node i + 1 is row i.

#include <cstdlib>
#include <vector>

namespace platform::qt {

struct RowTree {
    // Node n's parent, its place among its parent's children, and its
    // children as a slice [child_begin, + child_count) of children.
    std::vector<int> parent, place, child_begin, child_count, children;

    // Indexes ROWS (anything with size() and operator[] giving a ListRow).
    template <class Rows> void build(const Rows& rows, bool tree) {
        const std::size_t n = rows.size();
        parent.assign(n + 1, 0);
        place.assign(n + 1, 0);
        child_count.assign(n + 1, 0);
        child_begin.assign(n + 1, 0);
        children.resize(n);
        // One pass finds each row's parent: the nearest earlier row that is
        // shallower. A stack holds the chain of open ancestors.
        std::vector<int> stack;
        for (std::size_t i = 0; i < n; ++i) {
            int me = static_cast<int>(i) + 1;
            if (tree) {
                int depth = std::abs(rows[i].level);
                while (!stack.empty() &&
                       std::abs(rows[static_cast<std::size_t>(stack.back() - 1)].level) >= depth)
                    stack.pop_back();
                parent[static_cast<std::size_t>(me)] = stack.empty() ? 0 : stack.back();
                stack.push_back(me);
            }
            auto p = static_cast<std::size_t>(parent[static_cast<std::size_t>(me)]);
            place[static_cast<std::size_t>(me)] = child_count[p]++;
        }
        // Children lie in table order, so each parent's slice fills in order.
        int start = 0;
        for (std::size_t p = 0; p <= n; ++p) {
            child_begin[p] = start;
            start += child_count[p];
        }
        for (std::size_t me = 1; me <= n; ++me) {
            auto p = static_cast<std::size_t>(parent[me]);
            children[static_cast<std::size_t>(child_begin[p] + place[me])] = static_cast<int>(me);
        }
    }
};

} // namespace platform::qt
