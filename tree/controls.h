#pragma once
// The controls of the tree window, in tab order. The tree routines address
// the lists, the search field and the check box by these numbers too.

namespace kesto {

enum Control : int {
    BUTTON1 = 1, // "Definidos por Usuario"
    BUTTON7,     // "&Expandir Todo"
    BUTTON8,     // "Contraer Todo"
    LIST1,       // the tree list
    SHEET1,
    TAB1,
    LOC_EXACT, // exact search check box
    BUTTON4,   // hides the window
    LOC_FIND,  // search text
    LIST2,     // drop-down of every caption
};

} // namespace kesto
