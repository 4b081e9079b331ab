// SearchTree over random captions, search texts, exact flags and selected
// rows, checked against a plain statement of the rule: from the row below the
// selected one, the first caption that equals the text (exact) or contains it,
// both without trailing blanks and in the platform's upper case; none found
// asks the question and changes no selection.

#include "platform/charset.h"
#include "platform/display.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "tree/controls.h"
#include "tree/search.h"
#include "tree/tree_list.h"
#include "window/tree_window_definition.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kesto;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "search: %s\n", what);
        std::abort();
    }
}

// A display that shows nothing and answers every question No.
class Answering : public platform::Display {
  public:
    void opened(const platform::WindowView&) override {}
    void changed(const platform::WindowView&) override {}
    void closed(platform::WindowId) override {}
    platform::Button message_box(const platform::WindowView*,
                                 const platform::MessageBox&) override {
        // Counts each question, so that a search can be held to exactly one on a miss and none
        // otherwise. The checks after a miss rely on the answer being No.
        ++boxes;
        return platform::ButtonNo;
    }
    std::atomic<int> boxes{0};
};

// Built on the first input and kept for the whole process: the calling thread is registered, then
// the display installed, before any window is created. Since one object serves all inputs, its
// count of boxes keeps growing.
std::shared_ptr<Answering> display() {
    static const auto d = [] {
        platform::register_current_thread();
        auto a = std::make_shared<Answering>();
        platform::install_display(a);
        return a;
    }();
    return d;
}

// Not every processor has all of these, so each use asks CaptionPattern::available first.
constexpr CaptionPattern::Scan kScans[] = {CaptionPattern::Scan::portable,
                                           CaptionPattern::Scan::sse2, CaptionPattern::Scan::avx2};

// The form in which the plain rule compares: trailing blanks go first, then upper case, so "regis
// " becomes "REGIS". Captions and search text must both pass through it.
std::string key(std::string_view field) {
    return platform::upper(platform::trim_right(field));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // Two leading bytes steer the run: bit 0 of the first picks the exact flag, the second picks
    // the selected row.
    if (size < 2)
        return 0;
    auto shown = display();
    const bool exact = bytes[0] & 1;
    // The first part is the search text and the others are captions, one row each. There are at
    // most 64 parts, so at most 63 rows; later newlines stay inside the last caption. After the
    // two leading bytes, "ab\ncd" searches for "ab" in the single row "cd".
    std::vector<std::string> parts{""};
    for (std::size_t i = 2; i < size; ++i) {
        if (bytes[i] == '\n' && parts.size() < 64)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(bytes[i]);
    }

    TreeAppData d;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        d.QPRC.TEXTO = parts[i];
        d.QPRC.LEVEL = 1;
        d.TreeQueue.append();
    }
    const std::int32_t n = d.TreeQueue.count();
    // Rows count from 1 and 0 means none selected, so the remainder by n + 1 covers 0 to n. With 3
    // rows, a byte of 7 selects row 3, which leaves nothing below to search.
    const std::int32_t selected = n == 0 ? 0 : bytes[1] % (n + 1);
    d.LOC.FIND = parts[0];
    d.LOC.EXACT = exact ? 1 : 0;
    auto window = platform::Window::create(TreeWindowResource);
    check(window != nullptr, "no tree window definition");
    TreeListSource rows(d.TreeQueue);
    window->bind(LIST1, rows);
    window->select(LIST1, selected);
    d.window = window.get();
    // A marker that shows whether a search wrote to the record buffer. It is set after the rows
    // are appended, because filling the queue uses the same buffer.
    d.QPRC.TEXTO = "\x01untouched";

    // The rule, plainly.
    const std::string t = key(d.LOC.FIND.view());
    // 0 stands for no match. The loop ends at the first hit, so the matchers are compared on the
    // rows from the one below the selection up to and including that hit.
    std::int32_t expected = 0;
    for (std::int32_t i = selected + 1; i <= n && !t.empty() && expected == 0; ++i) {
        const std::string c = key(d.TreeQueue.at(i).TEXTO.view());
        if (exact ? c == t : c.find(t) != std::string::npos)
            expected = i;
        auto p = c.find(t);
        // Positions count from 1, with 0 for none: "REGIS" in "MENU REGISTRO" is found at index 5
        // and gives 6.
        const std::int32_t position = p == std::string::npos ? 0 : std::int32_t(p + 1);
        // Trimmed or as the whole field, on every walk this processor has.
        const auto field = d.TreeQueue.at(i).TEXTO.view();
        const std::string_view trimmed = platform::trim_right(field);
        const CaptionPattern anywhere(t, false), whole(t, true);
        for (std::string_view caption : {trimmed, field}) {
            check(caption_match(caption, t, false) == position,
                  "caption_match gives another position");
            // An exact match can only begin at the first character, so its position is 1 or 0.
            check(caption_match(caption, t, true) == (c == t ? 1 : 0),
                  "caption_match exact differs");
            for (auto scan : kScans) {
                if (!CaptionPattern::available(scan))
                    continue;
                check(anywhere.match(caption, scan) == position, "a walk gives another position");
                check(whole.match(caption, scan) == (c == t ? 1 : 0),
                      "a walk's exact comparison differs");
            }
        }
    }
    // The walk over the rows below the selected one, on every walk.
    if (!t.empty() && selected < n) {
        const CaptionPattern pattern(t, exact);
        // The walk steps through the entries in memory from this field, sizeof(TreeEntry) bytes at
        // a time. The condition above guarantees that row selected + 1 exists.
        const auto& field = d.TreeQueue.at(selected + 1).TEXTO;
        const auto rows = static_cast<std::size_t>(n - selected);
        for (auto scan : kScans) {
            if (!CaptionPattern::available(scan))
                continue;
            std::int32_t match = -1;
            const std::size_t row = pattern.first_match(scan, field.data(), sizeof(TreeEntry), rows,
                                                        field.width, &match);
            // The walk returns an offset from its first row, or the number of rows when nothing
            // matches. With row 2 selected and row 5 expected, it must return 2.
            check(row == (expected == 0 ? rows : static_cast<std::size_t>(expected - selected - 1)),
                  "a walk over the rows stops at another row");
            check((match != 0) == (expected != 0), "a walk over the rows gives another match");
        }
    }

    const int boxes_before = shown->boxes;
    SearchTree(d);
    const int asked = shown->boxes - boxes_before;
    // The blank text is handled first, since it also leaves expected at 0 and would otherwise be
    // taken for a miss.
    if (t.empty()) {
        check(asked == 0, "a blank text asked the question");
        check(window->selected(LIST1) == selected, "a blank text changed the selection");
        check(d.QPRC.TEXTO == "\x01untouched", "a blank text touched the record buffer");
    } else if (expected != 0) {
        check(asked == 0, "a hit asked the question");
        check(window->selected(LIST1) == expected, "the hit is not the rule's first match");
        check(d.QPRC.TEXTO == d.TreeQueue.at(expected).TEXTO, "the buffer does not hold the hit");
    } else {
        check(asked == 1, "a miss did not ask the question");
        check(window->selected(LIST1) == selected, "a miss answered No changed the selection");
        // With the last row selected no row is walked, so the buffer is not checked in that case.
        if (selected < n)
            check(d.QPRC.TEXTO == d.TreeQueue.at(n).TEXTO,
                  "after a miss the buffer is not the last row");
    }
    // The window is declared after d and so is destroyed before it; clearing the pointer keeps d
    // from holding a dead window.
    d.window = nullptr;
    return 0;
}
