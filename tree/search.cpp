#include "tree/search.h"

#include "platform/charset.h"
#include "platform/events.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "tree/controls.h"

#include <array>
#include <utility>

namespace kesto {

namespace {

// The platform's upper case of every Windows-1252 byte, so that the walk over
// the captions looks each character up instead of calling out for it.
const std::array<char, 256>& upper_table() {
    static const auto table = [] {
        std::array<char, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[static_cast<std::size_t>(b)] = platform::upper_cp1252(static_cast<char>(b));
        return t;
    }();
    return table;
}

} // namespace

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
    const auto& up = upper_table();
    const bool exact = d.LOC.EXACT != 0;
    char caption[decltype(d.QPRC.TEXTO)::width];
    while (c.SEARCHI <= c.SEARCHN) {
        d.TreeQueue.fetch(c.SEARCHI);
        std::string_view text = d.QPRC.TEXTO.trim();
        for (std::size_t k = 0; k < text.size(); ++k)
            caption[k] = up[static_cast<unsigned char>(text[k])];
        c.MATCH = caption_match({caption, text.size()}, t, exact);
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
