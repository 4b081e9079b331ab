/*
 * Finds the next caption that matches the search text and moves the tree list to it. SearchTree
 * prepares a CaptionPattern once, then first_match walks the captions in place, by vectors where
 * the text and the field width allow it and one place at a time otherwise. A hit becomes the
 * selected row and is announced by a posted event. A miss asks the user, and a Yes posts another
 * run whose start is carried over in search_from_top.
 */
#include "tree/search.h"

#include "platform/charset.h"
#include "platform/events.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "tree/controls.h"

#include <algorithm>
#include <array>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kesto {

namespace {

// For each upper-case byte, the bytes whose upper case it is (count capped at
// three: more than two is all a walk needs to know).
struct Preimages {
    unsigned char n = 0;
    unsigned char b[2] = {0, 0};
};

// Inverts the upper-case table once, on first use: the entry for 'A' lists the bytes that fold to
// it, lowest first. The count stops at three, meaning too many for the two slots.
const std::array<Preimages, 256>& preimage_table() {
    static const auto table = [] {
        std::array<Preimages, 256> pre{};
        const auto& up = platform::upper_table();
        for (int b = 0; b < 256; ++b) {
            auto& e = pre[static_cast<unsigned char>(up[static_cast<std::size_t>(b)])];
            if (e.n < 2)
                e.b[e.n] = static_cast<unsigned char>(b);
            if (e.n < 3)
                ++e.n;
        }
        // A single byte is repeated in the second slot, so the code that compares against both
        // slots needs no special case and the two differ by no bits.
        for (auto& e : pre)
            if (e.n == 1)
                e.b[1] = e.b[0];
        return pre;
    }();
    return table;
}

bool has_avx2() {
#if defined(KESTO_SEARCH_AVX2)
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
#else
    return false;
#endif
}

} // namespace

bool CaptionPattern::available(Scan scan) {
    switch (scan) {
    case Scan::portable:
        return true;
    case Scan::sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case Scan::avx2:
        return has_avx2();
    }
    return false;
}

CaptionPattern::CaptionPattern(std::string_view t, bool exact) : exact_(exact) {
    // Only the pointer is kept, so the text behind t must outlive the pattern; SearchTree holds it
    // in a local string.
    p_.t = t.data();
    p_.m = t.size();
    p_.up = platform::upper_table().data();
    if (t.empty())
        return;
    const auto& pre = preimage_table();
    const auto& f = pre[static_cast<unsigned char>(t.front())];
    const auto& l = pre[static_cast<unsigned char>(t.back())];
    // The vector scan compares an end character with at most two bytes. With no such byte, or with
    // three or more, the walk falls back to the table.
    vector_ok_ = f.n >= 1 && f.n <= 2 && l.n >= 1 && l.n <= 2;
    std::copy_n(f.b, 2, p_.first);
    std::copy_n(l.b, 2, p_.last);
    for (const auto* e : {&f, &l}) {
        const unsigned diff = e->b[0] ^ e->b[1];
        // Clearing the lowest set bit leaves zero when the pair differs in one bit or none: 'A'
        // 0x41 and 'a' 0x61 differ by 0x20 alone. A pair such as 0x9F and 0xFF would differ by
        // 0x60 and set the flag.
        p_.two = p_.two || (diff & (diff - 1)) != 0;
    }
    fold_.resize(2 * t.size());
    for (std::size_t k = 0; k < t.size(); ++k) {
        const auto& e = pre[static_cast<unsigned char>(t[k])];
        const unsigned diff = e.b[0] ^ e.b[1];
        // One character that cannot fold by a single bit rules out the fold for the whole text, so
        // fold_or and fold_eq are not pointed at the half-filled buffer.
        if (e.n == 0 || e.n > 2 || (diff & (diff - 1)) != 0)
            return;
        fold_[k] = static_cast<char>(diff);
        // For 'A' the OR byte is 0x20 and the expected byte 0x61: both 0x41 and 0x61 become 0x61
        // once ORed, and no other byte does. A character with one form gets OR byte 0 and must be
        // equal as it stands.
        fold_[t.size() + k] = static_cast<char>(e.b[0] | diff);
    }
    p_.fold_or = fold_.data();
    p_.fold_eq = fold_.data() + t.size();
}

std::int32_t CaptionPattern::match_exact(std::string_view c) const {
    const std::size_t m = p_.m;
    if (m > c.size())
        return 0;
    if (m == 0)
        return platform::trim_right(c).empty() ? 1 : 0;
    const char* f = c.data();
    if (p_.up[static_cast<unsigned char>(f[0])] != p_.t[0] ||
        p_.up[static_cast<unsigned char>(f[m - 1])] != p_.t[m - 1])
        return 0;
    // After the text only blanks may follow: "REGISTRO" matches "Registro" padded to the field
    // width, but not "Registros".
    if (m < c.size() && (f[m] != ' ' || !platform::trim_right(c.substr(m + 1)).empty()))
        return 0;
    return search_scan::same_at(p_, f) ? 1 : 0;
}

std::int32_t CaptionPattern::match_portable(std::string_view c) const {
    if (exact_)
        return match_exact(c);
    const std::size_t m = p_.m;
    if (m == 0)
        return 1;
    if (m > c.size())
        return 0;
    const char* f = c.data();
    const char first = p_.t[0], last = p_.t[m - 1];
    // Both ends are tested before the full comparison. Searching "IMPORT" in "Sistema de
    // MultiImportacion", the 'i' at offset 15 fails because its sixth byte is 'r'; offset 16
    // passes and gives position 17.
    for (std::size_t p = 0; p + m <= c.size(); ++p)
        if (p_.up[static_cast<unsigned char>(f[p])] == first &&
            p_.up[static_cast<unsigned char>(f[p + m - 1])] == last &&
            search_scan::same_at(p_, f + p))
            return static_cast<std::int32_t>(p + 1);
    return 0;
}

#if defined(__SSE2__)
namespace search_scan {

namespace {

struct Sse2 {
    using type = __m128i;
    static constexpr std::size_t n = 16;
    static type set(char c) { return _mm_set1_epi8(c); }
    // An unaligned load, because a scan starts at whatever address the caption has inside its row.
    static type load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static type eq(type a, type b) { return _mm_cmpeq_epi8(a, b); }
    static type or_(type a, type b) { return _mm_or_si128(a, b); }
    static type and_(type a, type b) { return _mm_and_si128(a, b); }
    static std::uint32_t mask(type v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
};

} // namespace

std::size_t first_match_sse2(const Pattern& p, const char* caption, std::size_t stride,
                             std::size_t rows, std::size_t width, std::int32_t* match) {
    return walk<Sse2>(p, caption, stride, rows, width, match);
}

} // namespace search_scan
#endif

std::size_t CaptionPattern::first_match(const char* caption, std::size_t stride, std::size_t rows,
                                        std::size_t width, std::int32_t* match) const {
    return first_match(has_avx2()              ? Scan::avx2
                       : available(Scan::sse2) ? Scan::sse2
                                               : Scan::portable,
                       caption, stride, rows, width, match);
}

std::size_t CaptionPattern::first_match(Scan scan, const char* caption, std::size_t stride,
                                        std::size_t rows, std::size_t width,
                                        std::int32_t* match) const {
    const std::size_t m = p_.m;
    // Start positions within the field, 0 when the text is longer, which also keeps the unsigned
    // subtraction from wrapping. In a field of 40 bytes, 6 characters leave 35 places, enough for
    // AVX2; 20 leave 21, enough for SSE2; 30 leave 11, tested singly.
    const std::size_t places = m <= width ? width - m + 1 : 0;
    if (!exact_ && vector_ok_) {
#if defined(KESTO_SEARCH_AVX2)
        if (scan == Scan::avx2 && places >= 32)
            return search_scan::first_match_avx2(p_, caption, stride, rows, width, match);
#endif
#if defined(__SSE2__)
        if (scan != Scan::portable && places >= 16)
            return search_scan::first_match_sse2(p_, caption, stride, rows, width, match);
#endif
    }
    for (std::size_t r = 0; r < rows; ++r) {
        search_scan::prefetch_ahead(caption, r, rows, stride, width);
        if ((*match = match_portable({caption + r * stride, width})) != 0)
            return r;
    }
    *match = 0;
    return rows;
}

std::int32_t CaptionPattern::match(std::string_view c) const {
    std::int32_t found = 0;
    first_match(c.data(), c.size(), 1, c.size(), &found);
    return found;
}

std::int32_t CaptionPattern::match(std::string_view c, Scan scan) const {
    std::int32_t found = 0;
    first_match(scan, c.data(), c.size(), 1, c.size(), &found);
    return found;
}

std::int32_t caption_match(std::string_view c, std::string_view t, bool exact) {
    return CaptionPattern(t, exact).match(c);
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
    // With row 3 selected the walk starts at row 4. With the last row selected it starts past the
    // end, examines nothing and goes straight to the question.
    c.SEARCHI = from_top ? 1 : (w ? w->selected(LIST1) : 0) + 1;
    const CaptionPattern pattern(t, d.LOC.EXACT != 0);
    const std::int32_t first = c.SEARCHI;
    const std::int32_t last = c.SEARCHN;
    // Each caption is read where its row lies (rows lie one after another);
    // only the row that ends the walk (the hit, or the last row examined) is
    // fetched into the record buffer, which leaves the buffer as fetching
    // every row in turn would, without copying each whole row through it.
    std::int32_t i = first;
    std::int32_t match = 0;
    // Without this test the row count below would turn a negative difference into a huge unsigned
    // number.
    if (first <= last) {
        const auto& field = d.TreeQueue.at(first).TEXTO;
        // Adds the index from 0 to the first row: starting at row 3 of 7, index 1 is row 4, while
        // a miss returns 5 and leaves i at 8, one past the last row.
        i += static_cast<std::int32_t>(
            pattern.first_match(field.data(), sizeof(TreeEntry),
                                static_cast<std::size_t>(last - first + 1), field.width, &match));
    }
    c.SEARCHI = i;
    c.MATCH = match;
    if (match != 0) {
        d.TreeQueue.fetch(i);
        if (w) {
            // Selecting while the list is one unit high makes the hit its
            // first visible row; then the list reaches down to the bottom.
            w->set_height(LIST1, 1);
            w->select(LIST1, i);
            w->set_height(LIST1, w->height() - w->y(LIST1) - 1);
            w->post(platform::Event::NewSelection, LIST1);
        }
        return;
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
        // Row 1 is now selected, so without this flag the posted run would start at row 2 and skip
        // it.
        d.search_from_top = true;
        w->post(platform::Event::Accepted, LOC_FIND);
    }
}

} // namespace kesto
