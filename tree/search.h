#pragma once
// The search of the tree's captions for the text of the search field.

#include "tree/tree_app_data.h"

namespace kesto {

// Looks for LOC:FIND in the captions, starting below the row selected in the
// tree list (or at row 1 after the user chose to search again from the
// beginning): the whole caption when LOC:EXACT is set, any part otherwise,
// without regard to case. A hit is selected and scrolled to the top; when
// nothing matches, the user is asked whether to search from the beginning.
void SearchTree(TreeAppData& d);

// Where t (upper case, no trailing blanks) matches caption c (as stored, no
// trailing blanks) without regard to case: 1 for an exact match, else the
// 1-based position of t in c; 0 for none.
std::int32_t caption_match(std::string_view c, std::string_view t, bool exact);

} // namespace kesto
