#include "tree/search.h"

#include "platform/charset.h"
#include "platform/events.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "tree/controls.h"

#include <utility>

namespace kesto {

std::int32_t caption_match(std::string_view c, std::string_view t, bool exact) {
    if (exact)
        return c == t ? 1 : 0;
    auto p = c.find(t);
    return p == std::string_view::npos ? 0 : static_cast<std::int32_t>(p + 1);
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
    while (c.SEARCHI <= c.SEARCHN) {
        d.TreeQueue.fetch(c.SEARCHI);
        std::string caption = d.QPRC.TEXTO.upper_trim();
        c.MATCH = caption_match(caption, t, d.LOC.EXACT != 0);
        if (c.MATCH != 0) {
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
