#include "tree/search.h"

#include "platform/charset.h"
#include "platform/events.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "tree/controls.h"

#include <array>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kesto {

namespace {

// The (one or two) bytes whose upper case is `upper`; false when there are more.
bool preimages(const std::array<char, 256>& up, char upper, unsigned char out[2]) {
    int n = 0;
    for (int b = 0; b < 256; ++b)
        if (up[static_cast<std::size_t>(b)] == upper) {
            if (n == 2)
                return false;
            out[n++] = static_cast<unsigned char>(b);
        }
    if (n == 1)
        out[1] = out[0];
    return n > 0;
}

} // namespace

CaptionPattern::CaptionPattern(std::string_view t, bool exact)
    : t_(t), exact_(exact), up_(platform::upper_table().data()) {
    if (!t.empty()) {
        const auto& up = platform::upper_table();
        vector_ok_ = preimages(up, t.front(), first_) && preimages(up, t.back(), last_);
    }
}

bool CaptionPattern::same_from(const char* at, std::size_t from, std::size_t to) const {
    for (std::size_t k = from; k < to; ++k)
        if (up_[static_cast<unsigned char>(at[k])] != t_[k])
            return false;
    return true;
}

std::int32_t CaptionPattern::match_exact(std::string_view c) const {
    const std::size_t m = t_.size();
    if (m > c.size())
        return 0;
    if (m == 0)
        return platform::trim_right(c).empty() ? 1 : 0;
    const char* f = c.data();
    if (up_[static_cast<unsigned char>(f[0])] != t_[0] ||
        up_[static_cast<unsigned char>(f[m - 1])] != t_[m - 1])
        return 0;
    if (m < c.size() && (f[m] != ' ' || !platform::trim_right(c.substr(m + 1)).empty()))
        return 0;
    return same_from(f, 1, m - 1) ? 1 : 0;
}

std::int32_t CaptionPattern::match_portable(std::string_view c) const {
    if (exact_)
        return match_exact(c);
    const std::size_t m = t_.size();
    if (m == 0)
        return 1;
    if (m > c.size())
        return 0;
    const char* f = c.data();
    const char first = t_[0], last = t_[m - 1];
    for (std::size_t p = 0; p + m <= c.size(); ++p)
        if (up_[static_cast<unsigned char>(f[p])] == first &&
            up_[static_cast<unsigned char>(f[p + m - 1])] == last && same_from(f + p, 1, m - 1))
            return static_cast<std::int32_t>(p + 1);
    return 0;
}

#if defined(__SSE2__)
namespace {

// Tests sixteen places at once for the bytes whose upper case is a pattern
// character. Two such bytes that differ in one bit (a letter and its lower
// case) are one comparison with that bit set on both sides.
struct ByteTest {
    __m128i bit, a, b;
    bool two;

    explicit ByteTest(const unsigned char pre[2]) {
        const unsigned diff = pre[0] ^ pre[1];
        two = diff != 0 && (diff & (diff - 1)) != 0;
        bit = _mm_set1_epi8(static_cast<char>(two ? 0 : diff));
        a = _mm_set1_epi8(static_cast<char>(pre[0] | (two ? 0 : diff)));
        b = _mm_set1_epi8(static_cast<char>(pre[1]));
    }
    __m128i operator()(__m128i v) const {
        if (two)
            return _mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b));
        return _mm_cmpeq_epi8(_mm_or_si128(v, bit), a);
    }
};

} // namespace
#endif

std::size_t CaptionPattern::first_match(const char* caption, std::size_t stride, std::size_t rows,
                                        std::size_t width, std::int32_t* match) const {
    constexpr std::size_t ahead = 8; // rows: large tables do not fit the caches
    auto prefetch = [&](std::size_t r) {
        if (r + ahead < rows) {
            const char* next = caption + (r + ahead) * stride;
            __builtin_prefetch(next);
            __builtin_prefetch(next + 64);
            __builtin_prefetch(next + width - 1);
        }
    };
    *match = 0;
#if defined(__SSE2__)
    const std::size_t m = t_.size();
    if (!exact_ && vector_ok_ && m <= width && width - m + 1 >= 16) {
        // Place p is tested on the bytes at p and p + m - 1, sixteen places a
        // load; every load stays inside the caption.
        const std::size_t places = width - m + 1;
        const bool has_tail = places % 16 != 0;
        const std::size_t tail = places - 16;
        const unsigned tail_mask = (0xFFFFu << (16 - places % 16)) & 0xFFFFu;
        const ByteTest first(first_), last(last_);
        auto candidates_of = [&](const char* f, std::size_t at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + at));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + at + m - 1));
            return _mm_and_si128(first(x), last(y));
        };
        for (std::size_t r = 0; r < rows; ++r) {
            prefetch(r);
            const char* f = caption + r * stride;
            auto candidates = [&](std::size_t at) {
                return static_cast<unsigned>(_mm_movemask_epi8(candidates_of(f, at)));
            };
            auto check = [&](std::size_t at, unsigned mask) -> std::int32_t {
                for (; mask != 0; mask &= mask - 1) {
                    const std::size_t p = at + static_cast<std::size_t>(__builtin_ctz(mask));
                    if (same_from(f + p, 1, m - 1))
                        return static_cast<std::int32_t>(p + 1);
                }
                return 0;
            };
            // Most captions have no candidate at all: one test for the whole
            // caption first (the tail block may test some places twice).
            __m128i any = _mm_setzero_si128();
            for (std::size_t p = 0; p + 16 <= places; p += 16)
                any = _mm_or_si128(any, candidates_of(f, p));
            if (has_tail)
                any = _mm_or_si128(any, candidates_of(f, tail));
            if (_mm_movemask_epi8(any) == 0)
                continue;
            std::size_t p = 0;
            for (; p + 16 <= places; p += 16)
                if (unsigned mask = candidates(p); mask != 0)
                    if ((*match = check(p, mask)) != 0)
                        return r;
            // The last places, less those already tested.
            if (has_tail)
                if (unsigned mask = candidates(tail) & tail_mask; mask != 0)
                    if ((*match = check(tail, mask)) != 0)
                        return r;
        }
        return rows;
    }
#endif
    for (std::size_t r = 0; r < rows; ++r) {
        prefetch(r);
        if ((*match = match_portable({caption + r * stride, width})) != 0)
            return r;
    }
    return rows;
}

std::int32_t CaptionPattern::match(std::string_view c) const {
    std::int32_t found = 0;
    first_match(c.data(), c.size(), 1, c.size(), &found);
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
    if (first <= last) {
        const auto& field = d.TreeQueue.at(first).TEXTO;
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
        d.search_from_top = true;
        w->post(platform::Event::Accepted, LOC_FIND);
    }
}

} // namespace kesto
