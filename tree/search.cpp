#include "tree/search.h"

#include "platform/charset.h"
#include "platform/events.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "tree/controls.h"

#include <array>
#include <utility>

namespace kesto {

std::int32_t caption_match(std::string_view c, std::string_view t, bool exact) {
    if (t.size() > c.size() || (exact && t.size() != c.size()))
        return 0;
    const auto& up = platform::upper_table();
    auto same = [&](std::size_t p, std::size_t k) {
        return up[static_cast<unsigned char>(c[p + k])] == t[k];
    };
    // The first and the last character turn most places down at once.
    auto matches_at = [&](std::size_t p) {
        if (t.empty())
            return true;
        if (!same(p, 0) || !same(p, t.size() - 1))
            return false;
        for (std::size_t k = 1; k + 1 < t.size(); ++k)
            if (!same(p, k))
                return false;
        return true;
    };
    if (exact)
        return matches_at(0) ? 1 : 0;
    for (std::size_t p = 0; p + t.size() <= c.size(); ++p)
        if (matches_at(p))
            return static_cast<std::int32_t>(p + 1);
    return 0;
}

void SearchTree(TreeAppData& d) {
    // A Yes to the last question applies to the run it posted, and only to
    // that one, blank text or not.
    const bool from_top = std::exchange(d.search_from_top, false);
    std::string t = d.LOC.FIND.upper_trim();
    if (t.empty())
        return;
    auto* w = d.window;
    auto& c = d.counters;
    c.MATCH = 0;
    c.SEARCHN = d.TreeQueue.count();
    c.SEARCHI = from_top ? 1 : (w ? w->selected(LIST1) : 0) + 1;
    const bool exact = d.LOC.EXACT != 0;
    const std::int32_t first = c.SEARCHI;
    // Each caption is read where its row lies; only the row that ends the walk
    // (the hit, or the last row examined) is fetched into the record buffer,
    // which leaves the buffer as fetching every row in turn would, without
    // copying each whole row through it.
    constexpr std::int32_t ahead = 8; // rows: large tables do not fit the caches
    while (c.SEARCHI <= c.SEARCHN) {
        if (c.SEARCHI + ahead <= c.SEARCHN) {
            const char* next = d.TreeQueue.at(c.SEARCHI + ahead).TEXTO.data();
            __builtin_prefetch(next);
            __builtin_prefetch(next + 64);
        }
        const auto& field = d.TreeQueue.at(c.SEARCHI).TEXTO;
        std::string_view caption = platform::trim_right(field.view());
        c.MATCH = caption_match(caption, t, exact);
        if (c.MATCH != 0) {
            d.TreeQueue.fetch(c.SEARCHI);
            if (w) {
                // Selecting while the list is one unit high makes the hit its
                // first visible row; then the list reaches down to the bottom.
                w->set_height(LIST1, 1);
                w->select(LIST1, c.SEARCHI);
                w->set_height(LIST1, w->height() - w->y(LIST1) - 1);
                w->post(platform::Event::NewSelection, LIST1);
            }
            return;
        }
        ++c.SEARCHI;
    }
    if (first <= c.SEARCHN)
        d.TreeQueue.fetch(c.SEARCHN);
    platform::MessageBox box;
    box.text = "'" + std::string(d.LOC.FIND.trim()) + "' not found.\r\n\r\n" +
               "Continue search from beginning?";
    box.caption = "Search results";
    box.icon = platform::Icon::Question;
    box.buttons = platform::ButtonYes | platform::ButtonNo;
    box.default_button = platform::ButtonNone;
    box.extra = 0;
    if (platform::message(box) == platform::ButtonYes && w) {
        w->select(LIST1, 1);
        d.search_from_top = true;
        w->post(platform::Event::Accepted, LOC_FIND);
    }
}

} // namespace kesto
