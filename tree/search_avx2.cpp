// The search's walk with AVX2, thirty-two places a load. This file alone is
// compiled for AVX2; CaptionPattern calls it only where the processor has it.

#include "tree/search_scan.h"

#include <immintrin.h>

namespace kesto::search_scan {

namespace {

struct Avx2 {
    using type = __m256i;
    static constexpr std::size_t n = 32;
    static type set(char c) { return _mm256_set1_epi8(c); }
    static type load(const char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static type eq(type a, type b) { return _mm256_cmpeq_epi8(a, b); }
    static type or_(type a, type b) { return _mm256_or_si256(a, b); }
    static type and_(type a, type b) { return _mm256_and_si256(a, b); }
    static std::uint32_t mask(type v) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    }
};

} // namespace

std::size_t first_match_avx2(const Pattern& p, const char* caption, std::size_t stride,
                             std::size_t rows, std::size_t width, std::int32_t* match) {
    return walk<Avx2>(p, caption, stride, rows, width, match);
}

} // namespace kesto::search_scan
