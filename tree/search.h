#pragma once
// The search of the tree's captions for the text of the search field.

#include "tree/search_scan.h"
#include "tree/tree_app_data.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kesto {

// Looks for LOC:FIND in the captions, starting below the row selected in the
// tree list (or at row 1 after the user chose to search again from the
// beginning): the whole caption when LOC:EXACT is set, any part otherwise,
// without regard to case. A hit is selected and scrolled to the top; when
// nothing matches, the user is asked whether to search from the beginning.
void SearchTree(TreeAppData& d);

// Where t (upper case, no trailing blanks) matches caption c (as stored,
// with or without its trailing blanks) without regard to case: 1 for an exact
// match, else the 1-based position of t in c; 0 for none. Exact means c
// without its trailing blanks equals t; an empty t is found at 1.
std::int32_t caption_match(std::string_view c, std::string_view t, bool exact);

// The search text prepared once for a walk over many captions.
//
// A caption is scanned as the whole field, trailing blanks included: since t
// ends in a character that is not a blank, no place that reaches into the
// blanks can match, so the first place found is the same. Many places at a
// time are tested on the bytes whose upper case is t's first and last
// character (32 with AVX2 where the processor has it, 16 with SSE2 on other
// x86-64 processors, one at a time elsewhere); each place that passes is
// compared exactly, eight bytes at a time when every character of t folds by
// one bit, otherwise through the platform's upper-case table.
class CaptionPattern {
  public:
    // The ways to walk the captions; every one gives the same answers.
    enum class Scan { portable, sse2, avx2 };
    // Whether this build and this processor can walk with `scan`.
    static bool available(Scan scan);

    CaptionPattern(std::string_view t, bool exact);
    std::int32_t match(std::string_view c) const;
    std::int32_t match(std::string_view c, Scan scan) const;

    // The first of `rows` captions of `width` bytes, each `stride` bytes after
    // the one before, that matches: its index from 0 (rows when none), with
    // its match in *match. The widest available scan, or `scan` (a caption
    // too short for its vectors takes the next narrower one).
    std::size_t first_match(const char* caption, std::size_t stride, std::size_t rows,
                            std::size_t width, std::int32_t* match) const;
    std::size_t first_match(Scan scan, const char* caption, std::size_t stride, std::size_t rows,
                            std::size_t width, std::int32_t* match) const;

  private:
    std::int32_t match_portable(std::string_view c) const;
    std::int32_t match_exact(std::string_view c) const;

    search_scan::Pattern p_;
    bool exact_;
    bool vector_ok_ = false;
    std::string fold_; // the pattern's fold_or, then its fold_eq
};

} // namespace kesto
