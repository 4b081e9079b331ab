#pragma once
// The search of the tree's captions for the text of the search field.

#include "tree/tree_app_data.h"

#include <cstddef>
#include <cstdint>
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
// blanks can match, so the first place found is the same. Sixteen places at
// a time are tested on the bytes whose upper case is t's first and last
// character (SSE2 on x86-64, one place at a time elsewhere); each place that
// passes is compared exactly through the platform's upper-case table.
class CaptionPattern {
  public:
    CaptionPattern(std::string_view t, bool exact);
    std::int32_t match(std::string_view c) const;
    // The same answer without vector instructions (what other processors run).
    std::int32_t match_portable(std::string_view c) const;

    // The first of `rows` captions of `width` bytes, each `stride` bytes after
    // the one before, that matches: its index from 0 (rows when none), with
    // its match in *match.
    std::size_t first_match(const char* caption, std::size_t stride, std::size_t rows,
                            std::size_t width, std::int32_t* match) const;

  private:
    std::int32_t match_exact(std::string_view c) const;
    bool same_from(const char* at, std::size_t from, std::size_t to) const;

    std::string_view t_;
    bool exact_;
    const char* up_;
    // The bytes whose upper case is t's first character, and its last (one
    // or two each; the same byte twice when there is one).
    unsigned char first_[2] = {0, 0}, last_[2] = {0, 0};
    bool vector_ok_ = false;
};

} // namespace kesto
