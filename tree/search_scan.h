#pragma once
// The search's walk over the rows, written once for every vector width: the
// SSE2 walk is built in search.cpp, the AVX2 walk in search_avx2.cpp (that
// file alone is compiled for AVX2 and runs only where the processor has it).
// The code here has internal linkage, so no function built for AVX2 can stand
// in for the one another file uses. Only built-in functions are used, no
// library templates, for the same reason.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kesto::search_scan {

// The search text as the walks need it.
struct Pattern {
    const char* t = nullptr; // upper case, no trailing blanks
    std::size_t m = 0;
    const char* up = nullptr; // the platform's upper-case table
    // The bytes whose upper case is t's first character, and its last (the
    // same byte twice when there is one).
    unsigned char first[2] = {0, 0}, last[2] = {0, 0};
    // Whether either pair differs in more than one bit.
    bool two = false;
    // When each character of t is the upper case of one byte, or of two that
    // differ in one bit: byte k of a caption matches t[k] exactly when
    // (byte | fold_or[k]) == fold_eq[k]. Null otherwise.
    const char* fold_or = nullptr;
    const char* fold_eq = nullptr;
};

// The walks with vector instructions (see CaptionPattern::first_match); each
// needs at least as many places in a caption as its vector has bytes.
std::size_t first_match_sse2(const Pattern& p, const char* caption, std::size_t stride,
                             std::size_t rows, std::size_t width, std::int32_t* match);
std::size_t first_match_avx2(const Pattern& p, const char* caption, std::size_t stride,
                             std::size_t rows, std::size_t width, std::int32_t* match);

namespace {

// Starts reading the caption some rows ahead of row r: large tables do not
// fit the caches.
inline void prefetch_ahead(const char* caption, std::size_t r, std::size_t rows, std::size_t stride,
                           std::size_t width) {
    constexpr std::size_t ahead = 8;
    if (r + ahead < rows) {
        const char* next = caption + (r + ahead) * stride;
        __builtin_prefetch(next);
        __builtin_prefetch(next + 64);
        __builtin_prefetch(next + width - 1);
    }
}

// Whether t matches at `at`, given that its first and last characters do.
inline bool same_at(const Pattern& p, const char* at) {
    const std::size_t m = p.m;
    if (p.fold_or != nullptr && m >= 8) {
        // Eight bytes a step, the last step ending at t's end.
        auto word = [](const char* s) {
            std::uint64_t w;
            std::memcpy(&w, s, 8);
            return w;
        };
        for (std::size_t k = 0; k + 8 < m; k += 8)
            if ((word(at + k) | word(p.fold_or + k)) != word(p.fold_eq + k))
                return false;
        return (word(at + m - 8) | word(p.fold_or + m - 8)) == word(p.fold_eq + m - 8);
    }
    for (std::size_t k = 1; k + 1 < m; ++k)
        if (p.up[static_cast<unsigned char>(at[k])] != p.t[k])
            return false;
    return true;
}

// Tests V::n places at once for the bytes whose upper case is a pattern
// character. Two such bytes that differ in one bit (a letter and its lower
// case) are one comparison with that bit set on both sides; two that differ
// in more (Two) are two comparisons.
template <class V, bool Two> struct ByteTest {
    typename V::type bit, a, b;

    explicit ByteTest(const unsigned char pre[2]) {
        const unsigned diff = pre[0] ^ pre[1];
        const unsigned one = (diff & (diff - 1)) == 0 ? diff : 0;
        bit = V::set(static_cast<char>(one));
        a = V::set(static_cast<char>(pre[0] | one));
        b = V::set(static_cast<char>(pre[1]));
    }
    typename V::type operator()(typename V::type v) const {
        if constexpr (Two)
            return V::or_(V::eq(V::or_(v, bit), a), V::eq(v, b));
        else
            return V::eq(V::or_(v, bit), a);
    }
};

// Place q of a caption is tested on the bytes at q and q + m - 1, V::n places
// a load (every load stays inside the caption: width - m + 1 >= V::n); each
// place that passes is compared exactly.
template <class V, bool Two>
std::size_t walk_with(const Pattern& p, const char* caption, std::size_t stride, std::size_t rows,
                      std::size_t width, std::int32_t* match) {
    const std::size_t m = p.m;
    const std::size_t places = width - m + 1;
    const std::size_t rest = places % V::n;
    const std::size_t tail = places - V::n;
    // The tail load's places not tested before it.
    const std::uint32_t tail_mask = rest == 0 ? 0 : ~std::uint32_t{0} << (V::n - rest);
    const ByteTest<V, Two> first(p.first), last(p.last);
    *match = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        prefetch_ahead(caption, r, rows, stride, width);
        const char* f = caption + r * stride;
        auto candidates_of = [&](std::size_t at) {
            return V::and_(first(V::load(f + at)), last(V::load(f + at + m - 1)));
        };
        auto candidates = [&](std::size_t at) { return V::mask(candidates_of(at)); };
        auto check = [&](std::size_t at, std::uint32_t mask) -> std::int32_t {
            for (; mask != 0; mask &= mask - 1) {
                const std::size_t q = at + static_cast<std::size_t>(__builtin_ctz(mask));
                if (same_at(p, f + q))
                    return static_cast<std::int32_t>(q + 1);
            }
            return 0;
        };
        // Most captions have no candidate at all: one test for the whole
        // caption first (the tail load may test some places twice).
        typename V::type any = candidates_of(tail);
        for (std::size_t at = 0; at + V::n <= places; at += V::n)
            any = V::or_(any, candidates_of(at));
        if (V::mask(any) == 0)
            continue;
        std::size_t at = 0;
        for (; at + V::n <= places; at += V::n)
            if (const std::uint32_t mask = candidates(at); mask != 0)
                if ((*match = check(at, mask)) != 0)
                    return r;
        if (rest != 0)
            if (const std::uint32_t mask = candidates(tail) & tail_mask; mask != 0)
                if ((*match = check(tail, mask)) != 0)
                    return r;
    }
    return rows;
}

template <class V>
std::size_t walk(const Pattern& p, const char* caption, std::size_t stride, std::size_t rows,
                 std::size_t width, std::int32_t* match) {
    return p.two ? walk_with<V, true>(p, caption, stride, rows, width, match)
                 : walk_with<V, false>(p, caption, stride, rows, width, match);
}

} // namespace
} // namespace kesto::search_scan
